// The program's data as the page mirrors it: the snapshot, settings, storage, lists and
// insights, each refreshed from its command. Background refreshes keep what they had on a
// failure, and an answer is dropped when a newer request of its kind went out or the app lock
// engaged since it was asked.
import type { Invoke } from "../bridge/commands";
import type { DesktopSettings, InsightsPeriod, RecordingSettingsPatch, RuntimeContractSnapshot } from "../bridge/records";
import { errorText } from "../bridge/transport";
import type { ShellBridge, ShellEnv } from "./env";
import { filterSpec, wireFilter, withoutApps, withoutLabels } from "./filter";
import type { ShellState } from "./state";
import { ShellStore } from "./store";

const NOTES_LIMIT = 250;

export class ShellData extends ShellStore {
  /** Set once the shell stops: nothing answered afterwards is applied. */
  protected stopped = false;
  private snapshotSeq = 0;
  /** Advances when the app lock engages: answers asked for before then are dropped. */
  private lockEpoch = 0;
  /** The newest request of each kind; an older answer that arrives after a newer request is dropped. */
  private readonly newest: Record<"window" | "labels" | "notes" | "apps" | "insights", number> = {
    window: 0,
    labels: 0,
    notes: 0,
    apps: 0,
    insights: 0,
  };
  private onboardedHere = false;

  constructor(
    readonly bridge: ShellBridge,
    readonly env: ShellEnv,
  ) {
    super();
  }

  /** Sends a command; every view goes through here. */
  call: Invoke = (name, ...args) => this.bridge.invoke(name, ...args);

  /** The timeline filter the state's choices make. */
  filter = (s: ShellState = this.state) => filterSpec(s);

  /** The app lock engaged: every answer asked for until now is dropped. */
  protected dropAnswersAskedSoFar(): void {
    this.lockEpoch += 1;
  }

  async refreshSnapshot(): Promise<void> {
    const seq = ++this.snapshotSeq;
    try {
      const [snapshot, timedPause] = await Promise.all([
        this.call("get_runtime_contract_snapshot"),
        this.call("get_timed_pause_state"),
      ]);
      if (seq !== this.snapshotSeq) return;
      this.mergeSnapshot(snapshot);
      this.update({ timedPause });
    } catch {
      // The next event or action asks again.
    }
  }

  /**
   * The user finished onboarding in this run: later snapshots that still report it incomplete
   * (its saving failed) do not hold the user in the dialog again.
   */
  markOnboarded(): void {
    this.onboardedHere = true;
    this.mergeSnapshot({ onboardingComplete: true });
  }

  /** Merges an answered snapshot key by key and follows its lock counters. */
  mergeSnapshot(answer: Partial<RuntimeContractSnapshot>): void {
    this.update((s) => {
      const snapshot = { ...s.snapshot, ...answer };
      if (this.onboardedHere) snapshot.onboardingComplete = true;
      const patch: Partial<ShellState> = { snapshot };
      if (typeof answer.appLockFailedAttempts === "number") {
        patch.remainingAttempts = Math.max(0, 10 - answer.appLockFailedAttempts);
      }
      if ("appLockLockoutUntilUnix" in answer) patch.lockoutUntil = answer.appLockLockoutUntilUnix ?? null;
      return patch;
    });
  }

  async refreshStorage(): Promise<void> {
    const epoch = this.lockEpoch;
    try {
      const storage = await this.call("get_storage_counters");
      if (epoch === this.lockEpoch) this.update({ storage });
    } catch {
      // Kept as it was.
    }
  }

  /**
   * Starts a request of a kind; the answer counts while the check says so: the app lock has not
   * engaged and no newer request of that kind went out since.
   */
  protected ask(kind: keyof ShellData["newest"]): () => boolean {
    const epoch = this.lockEpoch;
    const seq = ++this.newest[kind];
    return () => !this.stopped && epoch === this.lockEpoch && seq === this.newest[kind];
  }

  async refreshLabelsAndNotes(): Promise<void> {
    const labelsCount = this.ask("labels");
    const notesCount = this.ask("notes");
    const filter = wireFilter(withoutLabels(this.filter()));
    await Promise.all([
      this.call("list_labels", { filter }).then(
        (labels) => labelsCount() && Array.isArray(labels) && this.update({ labels }),
        () => undefined,
      ),
      this.call("list_notes", { limit: NOTES_LIMIT }).then(
        (notes) => notesCount() && Array.isArray(notes) && this.update({ notes }),
        () => undefined,
      ),
    ]);
  }

  async refreshApps(): Promise<void> {
    const counts = this.ask("apps");
    const filter = wireFilter(withoutApps(this.filter()));
    const [captured, excludable] = await Promise.all([
      this.call("list_captured_apps", { filter }).catch(() => []),
      this.call("list_excludable_apps").catch(() => []),
    ]);
    if (!counts()) return;
    this.update((s) => ({
      capturedApps: Array.isArray(captured) ? captured : s.capturedApps,
      excludableApps: Array.isArray(excludable) ? excludable : s.excludableApps,
    }));
  }

  async refreshSpeechModels(): Promise<void> {
    try {
      const models = await this.call("list_speech_models_status");
      if (Array.isArray(models)) this.update({ speechModels: models });
    } catch {
      // Kept as it was.
    }
  }

  async applySettingsPatch(patch: RecordingSettingsPatch): Promise<boolean> {
    try {
      const settings = await this.call("update_recording_settings", { patch });
      this.copySettings(settings, true);
      void this.refreshSnapshot();
      void this.refreshSpeechModels();
      return true;
    } catch (error) {
      this.update({ settingsStatus: `Failed saving settings: ${errorText(error)}` });
      return false;
    }
  }

  protected copySettings(answer: Partial<DesktopSettings>, withCap: boolean): void {
    this.update((s) => {
      const m = { ...s.settings };
      const text = (v: unknown): v is string => typeof v === "string" && v !== "";
      if (typeof answer.recordingMode === "string") m.recordingMode = answer.recordingMode;
      if (typeof answer.recordingQuality === "string") m.recordingQuality = answer.recordingQuality;
      if (typeof answer.batterySaverPolicy === "string") m.batterySaverPolicy = answer.batterySaverPolicy;
      if (typeof answer.timelineShortcutEnabled === "boolean") m.timelineShortcutEnabled = answer.timelineShortcutEnabled;
      if (typeof answer.noteShortcutEnabled === "boolean") m.noteShortcutEnabled = answer.noteShortcutEnabled;
      if (text(answer.timelineShortcutChord)) m.timelineShortcutChord = answer.timelineShortcutChord;
      if (text(answer.noteShortcutChord)) m.noteShortcutChord = answer.noteShortcutChord;
      if (text(answer.appearance)) m.appearance = answer.appearance;
      if (text(answer.logLevel)) m.logLevel = answer.logLevel;
      if ("retentionDays" in answer) m.retentionDays = answer.retentionDays ?? null;
      if (typeof answer.launchAtLogin === "boolean") m.launchAtLogin = answer.launchAtLogin;
      if (typeof answer.autoCheckUpdates === "boolean") m.autoCheckUpdates = answer.autoCheckUpdates;
      if (typeof answer.guidedTourCompleted === "boolean") m.guidedTourCompleted = answer.guidedTourCompleted;
      const patch: Partial<ShellState> = { settings: m };
      if (withCap && "storageCapGb" in answer) patch.storage = { ...s.storage, storageCapGb: answer.storageCapGb ?? null };
      return patch;
    });
  }

  async loadInsights(period: InsightsPeriod, startUnix?: number, endUnix?: number): Promise<void> {
    const counts = this.ask("insights");
    this.update((s) => ({ insights: { ...s.insights, period, loading: true, error: null } }));
    let change: Partial<ShellState["insights"]>;
    try {
      const report = await this.call("get_activity_insights", {
        period,
        startUnix: startUnix ?? null,
        endUnix: endUnix ?? null,
      });
      change = { report };
    } catch (error) {
      change = { error: errorText(error) };
    }
    if (!counts()) return;
    this.update((s) => ({ insights: { ...s.insights, ...change, loading: false } }));
  }
}
