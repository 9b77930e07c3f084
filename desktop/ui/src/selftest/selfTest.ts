// The in-page self-test: when the program runs in self-test mode, the page drives a fixed
// sequence of commands against a prepared archive, checks what came back, and reports it with
// finish_smoke_e2e. A failing step ends the run with a failing report; nothing waits forever.
import type { TimelineFrameSummary } from "../bridge/records";
import { errorText } from "../bridge/transport";
import { appIconUrl, mediaUrl } from "../shell/media";
import type { Shell } from "../shell/shell";

/** The passcode the self-test sets and removes again; test data of this script only. */
export const SELF_TEST_PASSCODE = "7351";
const SPINNER_WAIT_MS = 320;

export interface PageErrors {
  readonly texts: string[];
  stop(): void;
}

/** Records every uncaught error and unhandled rejection of the page from now on. */
export function recordPageErrors(target: Window): PageErrors {
  const texts: string[] = [];
  const onError = (event: ErrorEvent) => texts.push(event.message || errorText(event.error));
  const onRejection = (event: PromiseRejectionEvent) => texts.push(errorText(event.reason));
  target.addEventListener("error", onError);
  target.addEventListener("unhandledrejection", onRejection);
  return {
    texts,
    stop: () => {
      target.removeEventListener("error", onError);
      target.removeEventListener("unhandledrejection", onRejection);
    },
  };
}

interface ImageRecord {
  url: string;
  naturalWidth: number;
  naturalHeight: number;
}

function loadImage(url: string): Promise<ImageRecord> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve({ url, naturalWidth: image.naturalWidth, naturalHeight: image.naturalHeight });
    image.onerror = () => reject(new Error(`failed loading custom protocol image: ${url}`));
    image.src = url;
  });
}

const delay = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export async function runSelfTest(shell: Shell, errors: PageErrors): Promise<void> {
  const userAgent = navigator.userAgent;
  let report: Record<string, unknown>;
  try {
    report = await steps(shell, errors, userAgent);
  } catch (error) {
    report = { ok: false, error: errorText(error), runtimeErrors: [...errors.texts], userAgent };
  }
  try {
    await shell.call("finish_smoke_e2e", { report });
  } catch {
    // The program's watchdog ends a run whose report did not arrive.
  }
  errors.stop();
}

async function steps(shell: Shell, errors: PageErrors, userAgent: string): Promise<Record<string, unknown>> {
  const call = shell.call;
  await call("set_onboarding_complete", { complete: true });
  const snapshot = await call("get_runtime_contract_snapshot");
  const windows = snapshot.platform.toLowerCase().startsWith("windows");
  const timeline = await call("list_timeline_window", { offset: 0, limit: 100 });
  const first: TimelineFrameSummary | undefined = timeline.frames[0];
  if (!first) throw new Error("expected at least 1 timeline frame in live WebView smoke archive");

  // Addresses take the web view's form (its user agent), as the page's own images do.
  const generation = snapshot.databaseGeneration;
  const http = shell.env.windows;
  const urls = [mediaUrl("frame", generation, first.filename, http), mediaUrl("thumb", generation, first.filename, http)];
  if (windows) urls.push(appIconUrl("exe:explorer.exe", http)!, appIconUrl("shell:desktop", http)!);
  const [frameImg, thumbImg, appIconImg = null, desktopIconImg = null] = await Promise.all(urls.map(loadImage));

  const search = await call("search_timeline", { query: "Verification", mode: "exact", limit: 20 });
  const labelId = await call("create_label", { name: "SmokeLabel", color: "#FF5733" });
  await call("assign_label", { filename: first.filename, labelId });
  const labelled = await call("list_timeline_window", {
    offset: 0,
    limit: 100,
    filter: { startTime: null, endTime: null, bundleId: null, bundleIds: [], labelId, labelIds: [], onlyWithNotes: false },
  });
  const noteId = await call("save_text_note", { filename: first.filename, text: "Verified inside live WebView" });
  const text = await call("get_frame_ocr_text", { filename: first.filename });
  const paused = await call("start_timed_pause", { minutes: 15 });
  const resumed = await call("cancel_timed_pause");
  const excluded = await call("add_app_exclusion", { canonicalId: "exe:1password.exe" });
  const included = await call("remove_app_exclusion", { canonicalId: "exe:1password.exe" });
  await call("enable_app_lock_passcode", { passcode: SELF_TEST_PASSCODE });
  await call("lock_app_now");
  const unlock = await call("verify_app_lock_passcode", { passcode: SELF_TEST_PASSCODE });
  await call("disable_app_lock", { passcode: SELF_TEST_PASSCODE });
  const storage = await call("get_storage_counters");
  const insights = await call("get_activity_insights");
  const backup = await call("export_backup", { destinationDir: null });
  await delay(SPINNER_WAIT_MS);
  const stuck = document.querySelectorAll(".vx-frame-loading-pill").length;

  const sized = (image: ImageRecord | null) => image !== null && image.naturalWidth > 0 && image.naturalHeight > 0;
  // Each check by what it proves, so a failing run says which failed.
  const checks: [string, boolean][] = [
    ["no page errors", errors.texts.length === 0],
    ["no stuck load spinner", stuck === 0],
    ["frame image loads", sized(frameImg)],
    ["thumbnail loads", sized(thumbImg)],
    ["application icons load", !windows || ((appIconImg?.naturalWidth ?? 0) > 0 && (desktopIconImg?.naturalWidth ?? 0) > 0)],
    ["search finds the frame's word", search.hits.length > 0 && search.hits[0].highlightRegions.length === 1],
    ["label filters the timeline", labelled.totalCount === 1],
    ["recognised text reads back", (text ?? "").includes("Verification")],
    ["label and note are stored", labelId > 0 && noteId > 0],
    ["timed pause starts and ends", paused.active && !resumed.active],
    ["exclusion is added and removed", excluded.length === 1 && included.length === 0],
    ["App Lock unlocks", unlock.unlocked],
    ["storage counts the frame", storage.snapshotCount >= 1],
    ["insights count active time", insights.totalActiveSeconds > 0],
    ["backup exports", backup.message.includes("Exported")],
  ];
  const failed = checks.filter(([, passed]) => !passed).map(([name]) => name);
  return {
    ok: failed.length === 0,
    ...(failed.length > 0 ? { error: `checks failed: ${failed.join(", ")}` } : {}),
    platform: snapshot.platform,
    installChannel: snapshot.installChannel ?? null,
    userAgent,
    databaseGeneration: generation,
    // Whether meaning search has its model: reported, not required, so a missing model shows.
    semanticModelReady: snapshot.semanticModelReady,
    stuckLoadSpinnerCount: stuck,
    frameImg,
    thumbImg,
    appIconImg,
    desktopIconImg,
    timelineCount: timeline.totalCount,
    searchHits: search.hits.length,
    labelId,
    noteId,
    backupSummary: backup.message,
    runtimeErrors: [...errors.texts],
  };
}

