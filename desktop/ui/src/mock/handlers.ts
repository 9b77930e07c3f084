// The mock host's command bodies: plausible answers from the mock archive, with the program's
// refusals and error texts where the page depends on them.
import type { CommandName, CommandResults } from "../bridge/commands";
import type {
  ActivityInsightsReport,
  AppExclusionEntry,
  NoteSummary,
  RecordingSettingsPatch,
  RuntimeContractSnapshot,
  SearchHit,
  SpeechModelId,
  TemporalContext,
  TimedPauseState,
  TimelineFilterSpec,
  TimelineFrameSummary,
} from "../bridge/records";
import { SPEECH_MODEL_IDS, SPEECH_MODEL_NAMES } from "../bridge/records";
import { isAllowedExternalUrl } from "../links/externalLinks";
import { MODEL_UNAVAILABLE_ERROR } from "../search/rules";
import { wavDataUri } from "./wav";
import type { StoredFrame, World } from "./world";

/** A refusal answered as the command's error text. */
export class MockFailure extends Error {}

export interface HandlerContext {
  world: World;
  nowUnix: number;
  emit(name: string, payload: unknown): void;
}

type Args = Record<string, unknown>;
type Handler<N extends CommandName> = (ctx: HandlerContext, args: Args) => CommandResults[N];

const LOCKED = "App Lock is active";

/** Commands that still run while the app lock is engaged; every other one refuses. */
const OPEN_WHILE_LOCKED = new Set<CommandName>([
  "get_runtime_contract_snapshot",
  "toggle_recording_pause",
  "set_onboarding_complete",
  "get_settings_state",
  "get_timed_pause_state",
  "lock_app_now",
  "verify_app_lock_passcode",
  "enable_app_lock_passcode",
  "enable_app_lock_biometric",
  "disable_app_lock",
  "unlock_with_biometrics",
  "execute_app_lock_nuclear_reset",
  "retry_open_archive",
  "list_app_exclusions",
  "pick_folder",
  "pick_backup_file",
  "pick_key_file",
  "read_recent_logs",
  "open_external_link",
  "list_speech_models_status",
  "cancel_voice_recording",
  "hide_main_window",
  "get_cached_update_check",
  "quit_app",
  "finish_smoke_e2e",
  "prefetch_thumbnails",
  "list_excludable_apps",
  "check_for_updates",
  "install_verified_update",
]);

export function refusedWhileLocked(name: CommandName): boolean {
  return !OPEN_WHILE_LOCKED.has(name);
}

// As the program lists them: what the model is in `detail`, languages and size in `summary`.
const SPEECH_CATALOGUE: Record<SpeechModelId, { detail: string; summary: string }> = {
  "parakeet-ultra": {
    detail: "Fastest local transcription with high accuracy across 25 languages.",
    summary: "25 languages · ~600 MB · Recommended",
  },
  "parakeet-tdt-v3": {
    detail: "NVIDIA's official multilingual Parakeet model for 25 European languages.",
    summary: "25 languages · ~600 MB",
  },
  "whisper-large-v3-turbo": {
    detail: "OpenAI Whisper v3 Turbo for 99 languages including Asian and RTL scripts.",
    summary: "99 languages · ~630 MB",
  },
  "whisper-large-v3": {
    detail: "Full OpenAI Whisper Large v3 architecture for maximum multilingual accuracy.",
    summary: "99 languages · ~625 MB",
  },
};

const filterOf = (args: Args) => (args.filter ?? null) as TimelineFilterSpec | null;
const summary = ({ windowTitle: _title, ...frame }: StoredFrame): TimelineFrameSummary => frame;

function snapshot(ctx: HandlerContext): RuntimeContractSnapshot {
  const w = ctx.world;
  w.snapshot.onboardingComplete = w.settings.onboardingComplete;
  return structuredClone(w.snapshot);
}

function timedPause(ctx: HandlerContext): TimedPauseState {
  const pause = ctx.world.timedPause;
  if (pause.active && pause.resumesAtUnix !== null && pause.resumesAtUnix <= ctx.nowUnix) {
    ctx.world.timedPause = { ...pause, active: false, pausedAtUnix: null, resumesAtUnix: null };
  }
  return { ...ctx.world.timedPause };
}

function exclusionList(ctx: HandlerContext): AppExclusionEntry[] {
  const list: AppExclusionEntry[] = [];
  for (const [id] of ctx.world.exclusions) {
    const entry = ctx.world.activeExclusion(id, ctx.nowUnix);
    if (entry) {
      list.push({ canonicalId: id, displayName: entry.displayName, permanent: entry.expiresAtUnix === null, expiresAtUnix: entry.expiresAtUnix });
    }
  }
  return list;
}

function displayNameOf(ctx: HandlerContext, id: string): string {
  return ctx.world.excludable.find((app) => app.canonicalId === id)?.displayName ?? id;
}

function applyPatch(ctx: HandlerContext, patch: RecordingSettingsPatch): void {
  const s = ctx.world.settings;
  const text = (v: string | null | undefined) => (typeof v === "string" ? v : undefined);
  if (text(patch.recordingMode) !== undefined) s.recordingMode = patch.recordingMode as string;
  if (text(patch.recordingQuality) !== undefined) s.recordingQuality = patch.recordingQuality as string;
  if (text(patch.batterySaverPolicy) !== undefined) s.batterySaverPolicy = patch.batterySaverPolicy as string;
  if ("storageCapGb" in patch) s.storageCapGb = patch.storageCapGb ?? null;
  if (patch.speechModel) s.speechModel = patch.speechModel;
  if (typeof patch.timelineShortcutEnabled === "boolean") s.timelineShortcutEnabled = patch.timelineShortcutEnabled;
  if (typeof patch.noteShortcutEnabled === "boolean") s.noteShortcutEnabled = patch.noteShortcutEnabled;
  if (patch.timelineShortcutChord?.trim()) s.timelineShortcutChord = patch.timelineShortcutChord.trim();
  if (patch.noteShortcutChord?.trim()) s.noteShortcutChord = patch.noteShortcutChord.trim();
  if (patch.appearance === "system" || patch.appearance === "light" || patch.appearance === "dark") {
    s.appearance = patch.appearance;
  }
  if ("retentionDays" in patch) s.retentionDays = patch.retentionDays ?? null;
  if (typeof patch.launchAtLogin === "boolean") s.launchAtLogin = patch.launchAtLogin;
  if (typeof patch.autoCheckUpdates === "boolean") s.autoCheckUpdates = patch.autoCheckUpdates;
  const level = patch.logLevel?.trim().toLowerCase();
  if (level === "normal" || level === "warning" || level === "debug" || level === "trace") s.logLevel = level;
  if (typeof patch.guidedTourCompleted === "boolean") s.guidedTourCompleted = patch.guidedTourCompleted;
  if (typeof patch.batteryBannerDismissed === "boolean") s.batteryBannerDismissed = patch.batteryBannerDismissed;
}

function search(ctx: HandlerContext, args: Args): CommandResults["search_timeline"] {
  // The program has no embedder without a model; smart mode falls back to exact, meaning fails.
  if (args.mode === "meaning" && !ctx.world.snapshot.semanticModelReady) throw new MockFailure(MODEL_UNAVAILABLE_ERROR);
  const query = String(args.query).toLowerCase();
  const limit = Number(args.limit);
  const view = ctx.world.frames(filterOf(args));
  const hits: SearchHit[] = [];
  const matching: TimelineFrameSummary[] = [];
  for (let i = view.count - 1; i >= 0 && hits.length < limit; i -= 1) {
    const frame = view.at(i);
    const ocr = ctx.world.ocr.get(frame.filename);
    const notes = ctx.world.notes.filter((note) => note.filename === frame.filename);
    const sources: SearchHit["matchSources"] = [];
    if (ocr?.text.toLowerCase().includes(query)) sources.push("ocr");
    if (notes.some((note) => note.text.toLowerCase().includes(query))) sources.push("typedNote");
    if (notes.some((note) => (note.transcription ?? "").toLowerCase().includes(query))) sources.push("voiceTranscription");
    if ((frame.appName ?? "").toLowerCase().includes(query)) sources.push("appName");
    if (sources.length === 0) continue;
    hits.push({
      snapshotId: frame.id,
      filename: frame.filename,
      startTime: frame.startTime,
      matchedMode: args.mode === "meaning" ? "meaning" : "exact",
      matchSources: sources,
      snippet: ocr?.text.slice(0, 120) ?? "",
      highlightRegions: (ocr?.regions ?? []).filter((region) => region.text.toLowerCase().includes(query)),
    });
    matching.push(summary(frame));
  }
  const fallback = args.mode === "smart" && !ctx.world.snapshot.semanticModelReady;
  return { hits, matchingFrames: matching.reverse(), smartExactFallback: fallback };
}

function temporalContext(ctx: HandlerContext, args: Args): TemporalContext {
  const anchor = Number(args.anchorTimestamp);
  const window = args.windowSeconds === null ? 1800 : Number(args.windowSeconds);
  const view = ctx.world.frames(filterOf(args));
  const start = anchor - window;
  const inside: StoredFrame[] = [];
  for (let i = view.count - 1; i >= 0; i -= 1) {
    const frame = view.at(i);
    if (frame.startTime > anchor) continue;
    if (frame.startTime < start) break;
    inside.push(frame);
  }
  const apps = new Map<string, TemporalContext["apps"][number]>();
  let unattributed = 0;
  for (const frame of inside) {
    if (frame.bundleId === null) {
      unattributed += frame.duration;
      continue;
    }
    const span = apps.get(frame.bundleId);
    if (span) span.seconds += frame.duration;
    else {
      apps.set(frame.bundleId, {
        canonicalId: frame.bundleId,
        displayName: frame.appName ?? frame.bundleId,
        seconds: frame.duration,
        targetFilename: frame.filename,
        targetStartTime: frame.startTime,
      });
    }
  }
  const names = new Set(inside.map((frame) => frame.filename));
  const notes = ctx.world.notes
    .filter((note) => names.has(note.filename))
    .map((note) => ({ id: note.id, preview: note.text || (note.transcription ?? ""), hasAudio: note.hasAudio, createdAt: note.createdAt, targetFilename: note.filename }));
  const labels = ctx.world.labels
    .map((label) => {
      const tagged = inside.filter((frame) => frame.labelIds.includes(label.id));
      return { id: label.id, name: label.name, color: label.color, count: tagged.length, targetFilename: tagged[0]?.filename ?? "" };
    })
    .filter((label) => label.count > 0);
  return {
    windowStart: start,
    windowEnd: anchor,
    totalMoments: inside.length,
    apps: [...apps.values()].sort((a, b) => b.seconds - a.seconds),
    unattributedSeconds: unattributed,
    notes,
    labels,
    moments: inside.slice(0, 40).map((frame) => ({
      filename: frame.filename,
      startTime: frame.startTime,
      bundleId: frame.bundleId ?? "unknown",
      appName: frame.appName ?? "Desktop",
      windowTitle: frame.windowTitle,
    })),
  };
}

function insights(ctx: HandlerContext, args: Args): ActivityInsightsReport {
  const now = new Date(ctx.nowUnix * 1000);
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime() / 1000;
  const period = args.period ?? "today";
  const [from, to] =
    period === "custom" && typeof args.startUnix === "number" && typeof args.endUnix === "number"
      ? [args.startUnix, args.endUnix]
      : period === "yesterday"
        ? [midnight - 86400, midnight]
        : period === "thisWeek"
          ? [midnight - ((now.getDay() + 6) % 7) * 86400, ctx.nowUnix]
          : period === "thisMonth"
            ? [new Date(now.getFullYear(), now.getMonth(), 1).getTime() / 1000, ctx.nowUnix]
            : [midnight, ctx.nowUnix];
  const hourly = Array.from({ length: 24 }, () => 0);
  const switches = Array.from({ length: 24 }, () => 0);
  const byApp = new Map<string, { name: string; seconds: number; sessions: number; hourly: number[] }>();
  const view = ctx.world.frames(null);
  let previous: string | null = null;
  for (let i = Math.max(0, view.count - 20_000); i < view.count; i += 1) {
    const frame = view.at(i);
    if (frame.startTime < from || frame.startTime > to) continue;
    const hour = new Date(frame.startTime * 1000).getHours();
    hourly[hour] += frame.duration;
    const id = frame.bundleId ?? "__other__";
    let app = byApp.get(id);
    if (!app) byApp.set(id, (app = { name: frame.appName ?? "", seconds: 0, sessions: 0, hourly: Array.from({ length: 24 }, () => 0) }));
    app.seconds += frame.duration;
    app.hourly[hour] += frame.duration;
    if (id !== previous) {
      app.sessions += 1;
      if (previous !== null) switches[hour] += 1;
    }
    previous = id;
  }
  const total = hourly.reduce((a, b) => a + b, 0);
  const totalSwitches = switches.reduce((a, b) => a + b, 0);
  const hours = hourly.filter((value) => value > 0).length || 1;
  const top = [...byApp.entries()].sort((a, b) => b[1].seconds - a[1].seconds);
  return {
    totalActiveSeconds: total,
    productivityScore: total > 0 ? 72 : 0,
    deepWorkRatio: total > 0 ? 0.4 : 0,
    averageSwitchesPerHour: totalSwitches / hours,
    totalSwitches,
    averageFocusSessionSecs: total > 0 ? total / Math.max(1, totalSwitches + 1) : 0,
    calmestHour: total > 0 ? switches.indexOf(Math.min(...switches)) : null,
    mostDistractedHour: total > 0 ? switches.indexOf(Math.max(...switches)) : null,
    hourlySeconds: hourly,
    switchesByHour: switches,
    hourlyAppSeconds: Object.fromEntries(top.map(([id, app]) => [id, app.hourly])),
    topApps: top.map(([id, app]) => ({ canonicalId: id, name: app.name, seconds: app.seconds, sessionCount: app.sessions })),
    deepWorkSessions: [],
    previousProductivityScore: null,
    productivityScoreDelta: null,
  };
}

function requireUnlockedArchive(ctx: HandlerContext): void {
  if (ctx.world.snapshot.databaseRecoveryMode !== null) throw new MockFailure("Archive is not open");
}

function rangeCount(ctx: HandlerContext, start: number | null, end: number | null): number {
  const view = ctx.world.frames(null);
  let count = 0;
  for (let i = 0; i < view.count; i += 1) {
    const t = view.at(i).startTime;
    if ((start === null || t >= start) && (end === null || t <= end)) count += 1;
  }
  return count;
}

function updateNote(ctx: HandlerContext, id: number, change: Partial<NoteSummary>): void {
  const note = ctx.world.notes.find((n) => n.id === id);
  if (!note) throw new MockFailure(`Note ${id} not found`);
  Object.assign(note, change);
}

export const HANDLERS: { [N in CommandName]: Handler<N> } = {
  get_runtime_contract_snapshot: (ctx) => snapshot(ctx),
  toggle_recording_pause: (ctx) => {
    const w = ctx.world;
    if (!w.snapshot.appLockLocked) {
      w.snapshot.recordingState = w.snapshot.recordingState === "recording" ? "paused" : "recording";
      ctx.emit("vantrel://runtime-state-changed", {});
    }
    return snapshot(ctx);
  },
  set_onboarding_complete: (ctx, a) => {
    ctx.world.settings.onboardingComplete = Boolean(a.complete);
    return snapshot(ctx);
  },
  get_settings_state: (ctx) => structuredClone(ctx.world.settings),
  update_recording_settings: (ctx, a) => {
    applyPatch(ctx, a.patch as RecordingSettingsPatch);
    return structuredClone(ctx.world.settings);
  },
  get_timed_pause_state: (ctx) => timedPause(ctx),
  start_timed_pause: (ctx, a) => {
    ctx.world.timedPause = {
      active: true,
      pausedAtUnix: ctx.nowUnix,
      resumesAtUnix: ctx.nowUnix + Number(a.minutes) * 60,
      corruptedFailClosed: false,
    };
    ctx.world.snapshot.recordingState = "paused";
    ctx.emit("vantrel://runtime-state-changed", {});
    return timedPause(ctx);
  },
  extend_timed_pause: (ctx, a) => {
    const pause = timedPause(ctx);
    if (pause.active && pause.resumesAtUnix !== null) {
      ctx.world.timedPause.resumesAtUnix = pause.resumesAtUnix + Number(a.extraMinutes) * 60;
    }
    return timedPause(ctx);
  },
  cancel_timed_pause: (ctx) => {
    ctx.world.timedPause = { active: false, pausedAtUnix: null, resumesAtUnix: null, corruptedFailClosed: false };
    ctx.world.snapshot.recordingState = "recording";
    ctx.emit("vantrel://runtime-state-changed", {});
    return timedPause(ctx);
  },
  lock_app_now: (ctx) => {
    if (!ctx.world.snapshot.appLockEnabled) throw new MockFailure("Enable App Lock before locking Vantrel");
    ctx.world.snapshot.appLockLocked = true;
    return snapshot(ctx);
  },
  verify_app_lock_passcode: (ctx, a) => {
    const w = ctx.world;
    const lockout = w.snapshot.appLockLockoutUntilUnix;
    if (lockout !== null && lockout > ctx.nowUnix) {
      return { unlocked: false, remainingAttempts: Math.max(0, 10 - w.snapshot.appLockFailedAttempts), lockoutRemainingSecs: lockout - ctx.nowUnix, nuclearResetRequired: false, error: "Too many attempts." };
    }
    if (w.passcode !== null && a.passcode === w.passcode) {
      w.snapshot.appLockLocked = false;
      w.snapshot.appLockFailedAttempts = 0;
      return { unlocked: true, remainingAttempts: 10, lockoutRemainingSecs: 0, nuclearResetRequired: false, error: null };
    }
    w.snapshot.appLockFailedAttempts += 1;
    const remaining = Math.max(0, 10 - w.snapshot.appLockFailedAttempts);
    return { unlocked: false, remainingAttempts: remaining, lockoutRemainingSecs: 0, nuclearResetRequired: remaining === 0, error: "Incorrect passcode." };
  },
  enable_app_lock_passcode: (ctx, a) => {
    if (!/^\d{4}$/.test(String(a.passcode))) throw new MockFailure("Passcode must be exactly 4 digits");
    const w = ctx.world;
    w.passcode = String(a.passcode);
    Object.assign(w.snapshot, { appLockEnabled: true, appLockMethod: "passcode", appLockFailedAttempts: 0 });
    return null;
  },
  enable_app_lock_biometric: (ctx) => {
    if (!ctx.world.snapshot.biometricAvailable) throw new MockFailure("Biometric unlock is not available");
    Object.assign(ctx.world.snapshot, { appLockEnabled: true, appLockMethod: "biometric" });
    return null;
  },
  disable_app_lock: (ctx, a) => {
    const w = ctx.world;
    if (w.snapshot.appLockMethod === "passcode" && a.passcode !== w.passcode) throw new MockFailure("Incorrect passcode.");
    w.passcode = null;
    Object.assign(w.snapshot, { appLockEnabled: false, appLockLocked: false, appLockMethod: "disabled" });
    return null;
  },
  unlock_with_biometrics: (ctx) => {
    if (!ctx.world.snapshot.biometricAvailable) return { unlocked: false, error: "Biometric unlock is not available" };
    ctx.world.snapshot.appLockLocked = false;
    return { unlocked: true, error: null };
  },
  execute_app_lock_nuclear_reset: (ctx, a) => {
    if (a.confirmation !== "DELETE") throw new MockFailure("Type DELETE to confirm the reset");
    const w = ctx.world;
    w.clearFrames();
    w.passcode = null;
    Object.assign(w.snapshot, { appLockEnabled: false, appLockLocked: false, appLockMethod: "disabled", appLockFailedAttempts: 0, appLockLockoutUntilUnix: null });
    w.snapshot.databaseGeneration += 1;
    return snapshot(ctx);
  },
  retry_open_archive: (ctx) => {
    if (ctx.world.snapshot.databaseRecoveryMode === "retryOnly") {
      Object.assign(ctx.world.snapshot, { databaseRecoveryMode: null, databaseRecoveryReason: null });
    }
    return snapshot(ctx);
  },
  repair_and_reset_archive: (ctx, a) => {
    if (a.confirmation !== "RESET") throw new MockFailure("Type RESET to confirm the repair");
    const w = ctx.world;
    w.clearFrames();
    Object.assign(w.snapshot, { databaseRecoveryMode: null, databaseRecoveryReason: null });
    w.snapshot.databaseGeneration += 1;
    return snapshot(ctx);
  },
  delete_snapshot: (ctx, a) => ctx.world.deleteFrame(String(a.filename)),
  get_snapshot_deletion_impact: (ctx, a) => {
    const frame = ctx.world.findFrame(String(a.filename));
    const labels = ctx.world.labels.filter((label) => frame?.labelIds.includes(label.id));
    const notes = ctx.world.notes.filter((note) => note.filename === a.filename);
    return {
      filename: String(a.filename),
      labels: labels.map(({ id, name, color }) => ({ id, name, color })),
      notes: notes.map((note) => ({ id: note.id, preview: note.text || (note.transcription ?? ""), hasAudio: note.hasAudio, sharedWithOtherMoments: false })),
    };
  },
  get_frame_ocr_text: (ctx, a) => ctx.world.ocr.get(String(a.filename))?.text ?? null,
  list_labels: (ctx, a) => ctx.world.labelSummaries(filterOf(a)),
  create_label: (ctx, a) => {
    const name = String(a.name).trim();
    if (name === "") throw new MockFailure("Label name cannot be empty");
    if (ctx.world.labels.some((label) => label.name.toLowerCase() === name.toLowerCase())) {
      throw new MockFailure(`A label named "${name}" already exists`);
    }
    return ctx.world.createLabel(name, String(a.color));
  },
  update_label: (ctx, a) => {
    const label = ctx.world.labels.find((l) => l.id === a.labelId);
    if (!label) throw new MockFailure(`Label ${a.labelId} not found`);
    Object.assign(label, { name: String(a.name), color: String(a.color) });
    return null;
  },
  delete_label: (ctx, a) => {
    ctx.world.labels = ctx.world.labels.filter((l) => l.id !== a.labelId);
    ctx.world.untagEverywhere(Number(a.labelId));
    return null;
  },
  assign_label: (ctx, a) => {
    if (!ctx.world.labels.some((l) => l.id === a.labelId)) throw new MockFailure(`Label ${a.labelId} not found`);
    if (!ctx.world.findFrame(String(a.filename))) throw new MockFailure(`Moment ${a.filename} not found`);
    ctx.world.tag(String(a.filename), Number(a.labelId), true);
    return null;
  },
  unassign_label: (ctx, a) => {
    ctx.world.tag(String(a.filename), Number(a.labelId), false);
    return null;
  },
  list_notes: (ctx, a) => structuredClone(ctx.world.notes.slice(0, a.limit === null ? 200 : Number(a.limit))),
  save_text_note: (ctx, a) => {
    if (!ctx.world.findFrame(String(a.filename))) throw new MockFailure(`Moment ${a.filename} not found`);
    return ctx.world.addNote({
      filename: String(a.filename),
      createdAt: ctx.nowUnix,
      text: String(a.text),
      hasAudio: false,
      audioDurationSecs: null,
      transcription: null,
      transcriptionStatus: "done",
    });
  },
  update_note_text: (ctx, a) => {
    updateNote(ctx, Number(a.noteId), { text: String(a.text) });
    return null;
  },
  delete_note: (ctx, a) => {
    const before = ctx.world.notes.length;
    ctx.world.notes = ctx.world.notes.filter((note) => note.id !== a.noteId);
    return ctx.world.notes.length < before;
  },
  list_app_exclusions: (ctx) => exclusionList(ctx),
  add_app_exclusion: (ctx, a) => {
    const id = String(a.canonicalId).trim();
    if (id === "") throw new MockFailure("App identifier cannot be empty");
    ctx.world.exclusions.set(id, { displayName: displayNameOf(ctx, id), expiresAtUnix: null });
    return exclusionList(ctx);
  },
  remove_app_exclusion: (ctx, a) => {
    ctx.world.exclusions.delete(String(a.canonicalId));
    return exclusionList(ctx);
  },
  clear_all_app_exclusions: (ctx) => {
    ctx.world.exclusions.clear();
    return exclusionList(ctx);
  },
  set_timed_app_exclusion: (ctx, a) => {
    ctx.world.exclusions.set(String(a.canonicalId), {
      displayName: String(a.displayName),
      expiresAtUnix: ctx.nowUnix + Number(a.durationMinutes) * 60,
    });
    return exclusionList(ctx);
  },
  extend_timed_app_exclusion: (ctx, a) => {
    const entry = ctx.world.activeExclusion(String(a.canonicalId), ctx.nowUnix);
    if (entry?.expiresAtUnix != null) entry.expiresAtUnix += Number(a.extraMinutes) * 60;
    return exclusionList(ctx);
  },
  preview_backup_count: (ctx, a) => rangeCount(ctx, a.rangeStart as number | null, a.rangeEnd as number | null),
  preview_retention_cleanup: (ctx, a) => ({
    retentionDays: Number(a.retentionDays),
    snapshotCount: rangeCount(ctx, null, ctx.nowUnix - Number(a.retentionDays) * 86400),
    appUsageCount: 0,
  }),
  pick_folder: () => "/home/user/Chosen Folder",
  pick_backup_file: () => "/home/user/Backups/timeline.vantrelbackup",
  pick_key_file: () => "/home/user/Backups/timeline.vantrelkey",
  read_recent_logs: (ctx, a) =>
    ctx.world.snapshot.appLockLocked ? [] : ctx.world.logLines.slice(-(a.maxLines === null ? 120 : Number(a.maxLines))),
  clear_all_logs: (ctx) => {
    ctx.world.logLines = [];
    return 3;
  },
  open_current_log: (ctx) => {
    if (ctx.world.logLines.length === 0) throw new MockFailure("No log file created yet.");
    return "/home/user/VantrelData/logs/Vantrel_current.log";
  },
  open_logs_folder: () => "/home/user/VantrelData/logs",
  open_data_folder: () => "/home/user/VantrelData",
  open_external_link: (_ctx, a) => {
    if (!isAllowedExternalUrl(String(a.url))) throw new MockFailure("Blocked disallowed external URL");
    return null;
  },
  list_speech_models_status: (ctx) =>
    SPEECH_MODEL_IDS.map((id) => ({
      id,
      name: SPEECH_MODEL_NAMES[id],
      ...SPEECH_CATALOGUE[id],
      installed: ctx.world.installedModels.has(id),
      selected: ctx.world.settings.speechModel === id,
    })),
  remove_speech_model: (ctx, a) => {
    ctx.world.installedModels.delete(String(a.modelId));
    return null;
  },
  start_voice_recording: (ctx) => {
    if (ctx.world.recordingSince !== null) throw new MockFailure("A voice recording is already running");
    ctx.world.recordingSince = Date.now();
    return null;
  },
  cancel_voice_recording: (ctx) => {
    ctx.world.recordingSince = null;
    return null;
  },
  hide_main_window: () => null,
  get_cached_update_check: (ctx) => ctx.world.cachedUpdate,
  quit_app: () => null,
  finish_smoke_e2e: (ctx, a) => {
    if (!ctx.world.snapshot.smokeTestMode) throw new MockFailure("finish_smoke_e2e is only permitted in smoke E2E mode");
    ctx.world.smokeReports.push(a.report);
    return null;
  },

  get_activity_insights: (ctx, a) => insights(ctx, a),
  run_idle_maintenance: () => "Reclaimed 0 B of free space.",
  export_backup: (ctx, a) => {
    requireUnlockedArchive(ctx);
    const count = rangeCount(ctx, a.rangeStart as number | null, a.rangeEnd as number | null);
    const dir = (a.destinationDir as string | null) ?? "/home/user/VantrelData/backups";
    return {
      message: `Exported ${count} moments to ${dir}`,
      segmentCount: count,
      backupPath: `${dir}/vantrel-backup.vantrelbackup`,
      keyPath: `${dir}/vantrel-backup.vantrelkey`,
    };
  },
  verify_backup_archive: () => "Backup verified: 12 moments, manifest intact.",
  restore_backup: (ctx, a) => {
    if (a.backupPath === null) throw new MockFailure("Select a .vantrelbackup file to restore");
    if (a.keyPath === null) throw new MockFailure("Select a matching .vantrelkey file");
    // A backup brings moments the archive did not hold; they are merged in.
    const restored = 3;
    for (let i = 0; i < restored; i += 1) ctx.world.appendFrame({ filename: `restored-${ctx.world.frames(null).count}.webp` });
    return `Restored ${restored} segment(s) and 0 label(s)`;
  },
  get_storage_counters: (ctx) => {
    const count = ctx.world.frames(null).count;
    return {
      snapshotCount: count,
      visibleSnapshotCount: count,
      totalDatabaseBytes: count * 13_000 + 4096,
      liveDatabaseBytes: count * 12_000 + 4096,
      freelistRatio: 0.05,
      dataRootPath: "/home/user/VantrelData",
      storageCapGb: ctx.world.settings.storageCapGb,
      breakdown: {
        momentsBytes: count * 10_000,
        thumbnailsBytes: count * 2_000,
        voiceNotesBytes: 0,
        searchAndIndexBytes: count * 1_000,
        reclaimableBytes: 4096,
        recoveryCopiesBytes: 0,
        logsBytes: 2048,
      },
    };
  },
  list_timeline_window: (ctx, a) => {
    requireUnlockedArchive(ctx);
    const view = ctx.world.frames(filterOf(a));
    const limit = Number(a.limit);
    const start = a.tail === true ? Math.max(0, view.count - limit) : Math.min(Number(a.offset), view.count);
    const end = Math.min(view.count, start + limit);
    const frames: TimelineFrameSummary[] = [];
    for (let i = start; i < end; i += 1) frames.push(summary(view.at(i)));
    return { totalCount: view.count, windowStart: start, frames };
  },
  list_captured_apps: (ctx, a) => {
    const view = ctx.world.frames(filterOf(a));
    const apps = new Map<string, { canonicalId: string; displayName: string; frameCount: number }>();
    for (let i = 0; i < Math.min(view.count, 200_000); i += 1) {
      const frame = view.at(i);
      const id = frame.bundleId ?? "unknown";
      const app = apps.get(id);
      if (app) app.frameCount += 1;
      else apps.set(id, { canonicalId: id, displayName: frame.appName ?? "Desktop", frameCount: 1 });
    }
    return [...apps.values()];
  },
  search_timeline: (ctx, a) => search(ctx, a),
  prefetch_thumbnails: (ctx, a) => (ctx.world.snapshot.appLockLocked ? 0 : (a.filenames as string[]).length),
  stop_voice_recording: (ctx, a) => {
    const w = ctx.world;
    if (w.recordingSince === null) throw new MockFailure("No voice recording is running");
    const duration = Math.max(1, Math.round((Date.now() - w.recordingSince) / 1000));
    w.recordingSince = null;
    const replace = a.replaceNoteId as number | null;
    if (replace !== null) {
      updateNote(ctx, replace, { hasAudio: true, audioDurationSecs: duration, transcription: null, transcriptionStatus: "pending", createdAt: ctx.nowUnix });
      return { noteId: replace, audioFilename: `voice-${replace}.vtaudio`, durationSecs: duration, transcription: null };
    }
    const noteId = w.addNote({
      filename: (a.filename as string | null) ?? "",
      createdAt: ctx.nowUnix,
      text: "",
      hasAudio: true,
      audioDurationSecs: duration,
      transcription: null,
      transcriptionStatus: "pending",
    });
    return { noteId, audioFilename: `voice-${noteId}.vtaudio`, durationSecs: duration, transcription: null };
  },
  copy_frame_image: () => null,
  save_frame_image_as: (_ctx, a) => `/home/user/Pictures/${String(a.filename).replace(/\.[^.]*$/, "")}.png`,
  list_excludable_apps: (ctx) => (ctx.world.snapshot.appLockLocked ? [] : ctx.world.excludableEntries(ctx.nowUnix)),
  get_temporal_context: (ctx, a) => temporalContext(ctx, a),
  find_frame_for_timestamp: (ctx, a) => {
    const view = ctx.world.frames(filterOf(a));
    if (view.count === 0) return null;
    const target = Number(a.targetUnix);
    let low = 0;
    let high = view.count - 1;
    while (low < high) {
      const mid = Math.floor((low + high + 1) / 2);
      if (view.at(mid).startTime <= target) low = mid;
      else high = mid - 1;
    }
    const index = low + 1 < view.count && Math.abs(view.at(low + 1).startTime - target) < Math.abs(view.at(low).startTime - target) ? low + 1 : low;
    return { index, frame: summary(view.at(index)) };
  },
  find_frame_by_filename: (ctx, a) => {
    const view = ctx.world.frames(filterOf(a));
    const index = view.indexOf(String(a.filename));
    return index < 0 ? null : { index, frame: summary(view.at(index)) };
  },
  read_voice_note_wav_data_uri: (ctx, a) => {
    const note = ctx.world.notes.find((n) => n.id === a.noteId && n.hasAudio);
    if (!note) throw new MockFailure(`Voice note ${a.noteId} not found`);
    return wavDataUri(Math.min(3, note.audioDurationSecs ?? 1));
  },
  apply_retention_cleanup: (ctx, a) => {
    ctx.world.settings.retentionDays = Number(a.retentionDays);
    return `Retention set to ${a.retentionDays} days.`;
  },
  quick_clean_history: (_ctx, a) => {
    if (a.scope === "before" && typeof a.beforeUnix !== "number") throw new MockFailure("A date is needed to delete history before it");
    return "Deleted history.";
  },
  move_archive_location: (_ctx, a) => `Moved archive to ${a.destinationDir}`,
  use_default_archive_location: () => "Archive is at the default location.",
  download_speech_model: (ctx, a) => {
    ctx.world.installedModels.add(String(a.modelId));
    return "Model downloaded and verified.";
  },
  check_for_updates: (ctx) => {
    const result = ctx.world.updateCheck ?? {
      status: "upToDate",
      currentVersion: ctx.world.snapshot.appVersion,
      latestVersion: ctx.world.snapshot.appVersion,
      channelLabel: ctx.world.snapshot.installChannel,
      canSelfUpdate: false,
      message: "Vantrel is up to date.",
      downloadUrl: null,
      releaseNotes: null,
      sizeBytes: null,
      verifiedSignature: true,
    };
    ctx.world.cachedUpdate = result;
    ctx.world.snapshot.lastUpdateCheckedUnix = ctx.nowUnix;
    ctx.world.snapshot.updateAvailableVersion = result.status === "available" ? result.latestVersion : null;
    ctx.emit("vantrel://runtime-state-changed", {});
    return result;
  },
  install_verified_update: (ctx) => {
    const check = ctx.world.cachedUpdate;
    if (!check || check.status !== "available") throw new MockFailure("No verified update is available");
    return {
      applied: false,
      shouldExit: false,
      version: check.latestVersion ?? "",
      downloadedPath: `/home/user/Downloads/vantrel-${check.latestVersion}.deb`,
      installCommand: null,
      message: "Downloaded and verified the update package.",
    };
  },
};

export { LOCKED };
