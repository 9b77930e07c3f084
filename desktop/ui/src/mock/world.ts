// The mock host's archive and program state: a timeline that can be a million moments long
// without holding them (generated moments are computed from their index), with labels, notes,
// exclusions, settings and the lock kept as the program would.
import type {
  DesktopSettings,
  ExcludableAppEntry,
  LabelSummary,
  NoteSummary,
  RuntimeContractSnapshot,
  TextRegion,
  TimedPauseState,
  TimelineFilterSpec,
  TimelineFrameSummary,
  UpdateCheckResult,
} from "../bridge/records";
import { INITIAL_SNAPSHOT } from "../shell/defaults";

export interface GeneratedFrames {
  count: number;
  /** Unix seconds of the newest generated moment; a few seconds ago when not given. */
  endTime?: number;
  stepSeconds?: number;
  apps?: { bundleId: string | null; appName: string | null }[];
  /** Consecutive moments of one application before the next takes over. */
  runLength?: number;
}

export interface SeedNote {
  id?: number;
  filename: string;
  text?: string;
  hasAudio?: boolean;
  audioDurationSecs?: number | null;
  transcription?: string | null;
  transcriptionStatus?: string;
  createdAt?: number;
}

export interface MockSeed {
  frames?: GeneratedFrames;
  /** Moments given in full, after the generated ones, oldest first. */
  extraFrames?: (Partial<TimelineFrameSummary> & { filename: string; startTime: number })[];
  snapshot?: Partial<RuntimeContractSnapshot>;
  settings?: Partial<DesktopSettings>;
  timedPause?: Partial<TimedPauseState>;
  labels?: { id?: number; name: string; color: string }[];
  /** Label ids by moment file name. */
  frameLabels?: Record<string, number[]>;
  notes?: SeedNote[];
  /** Recognised text by moment file name. */
  ocr?: Record<string, { text: string; regions?: TextRegion[] }>;
  windowTitles?: Record<string, string>;
  excludable?: { canonicalId: string; displayName: string; source?: string }[];
  exclusions?: string[];
  updateCheck?: UpdateCheckResult | null;
  passcode?: string | null;
  logLines?: string[];
  installedModels?: string[];
}

const DEFAULT_APPS = [
  { bundleId: "exe:code", appName: "Code" },
  { bundleId: "exe:firefox", appName: "Firefox" },
  { bundleId: "exe:gnome-terminal-server", appName: "Terminal" },
  { bundleId: "exe:thunderbird", appName: "Thunderbird" },
];

const GENERATED_NAME = /^moment-(\d+)\.webp$/;

export function generatedFilename(id: number): string {
  return `moment-${String(id).padStart(7, "0")}.webp`;
}

/** A moment as the archive holds it, with what the UI is shown only through other commands. */
export interface StoredFrame extends TimelineFrameSummary {
  windowTitle: string | null;
}

export interface FrameView {
  count: number;
  at(index: number): StoredFrame;
  indexOf(filename: string): number;
}

export class World {
  snapshot: RuntimeContractSnapshot;
  settings: DesktopSettings;
  timedPause: TimedPauseState;
  labels: { id: number; name: string; color: string }[];
  notes: NoteSummary[];
  excludable: { canonicalId: string; displayName: string; source: string }[];
  exclusions = new Map<string, { displayName: string; expiresAtUnix: number | null }>();
  updateCheck: UpdateCheckResult | null;
  cachedUpdate: UpdateCheckResult | null = null;
  passcode: string | null;
  logLines: string[];
  installedModels: Set<string>;
  recordingSince: number | null = null;
  readonly ocr: Map<string, { text: string; regions: TextRegion[] }>;
  readonly windowTitles: Map<string, string>;
  readonly smokeReports: unknown[] = [];

  private generated: number;
  private readonly endTime: number;
  private readonly step: number;
  private readonly apps: { bundleId: string | null; appName: string | null }[];
  private readonly runLength: number;
  private readonly extra: StoredFrame[];
  private readonly deleted = new Set<string>();
  private readonly frameLabels = new Map<string, Set<number>>();
  private nextId: number;
  private nextLabelId: number;
  private nextNoteId: number;
  private materialised: StoredFrame[] | null = null;

  constructor(seed: MockSeed = {}) {
    const generated = seed.frames ?? { count: 0 };
    this.generated = Math.max(0, Math.floor(generated.count));
    this.step = generated.stepSeconds ?? 2;
    this.endTime = generated.endTime ?? Math.floor(Date.now() / 1000) - 5;
    this.apps = generated.apps ?? DEFAULT_APPS;
    this.runLength = Math.max(1, generated.runLength ?? 7);
    this.nextId = this.generated + 1;
    this.extra = (seed.extraFrames ?? []).map((frame) => this.complete(frame));
    this.snapshot = { ...INITIAL_SNAPSHOT, platform: "linux/x86_64", installChannel: "Linux Package", ...seed.snapshot };
    this.snapshot.attribution = { ...INITIAL_SNAPSHOT.attribution, ...seed.snapshot?.attribution };
    this.settings = {
      recordingMode: "active",
      recordingQuality: "standard",
      batterySaverPolicy: "throttleOnBattery",
      storageCapGb: null,
      onboardingComplete: this.snapshot.onboardingComplete,
      speechModel: "parakeet-ultra",
      timelineShortcutEnabled: true,
      noteShortcutEnabled: true,
      timelineShortcutChord: "Ctrl+Shift+T",
      noteShortcutChord: "Ctrl+Alt+N",
      permanentExclusions: [],
      appearance: "system",
      retentionDays: null,
      launchAtLogin: false,
      autoCheckUpdates: true,
      logLevel: "normal",
      guidedTourCompleted: true,
      batteryBannerDismissed: false,
      ...seed.settings,
    };
    this.timedPause = { active: false, pausedAtUnix: null, resumesAtUnix: null, corruptedFailClosed: false, ...seed.timedPause };
    this.labels = (seed.labels ?? []).map((label, i) => ({ id: label.id ?? i + 1, name: label.name, color: label.color }));
    this.nextLabelId = Math.max(0, ...this.labels.map((label) => label.id)) + 1;
    for (const [filename, ids] of Object.entries(seed.frameLabels ?? {})) this.frameLabels.set(filename, new Set(ids));
    const now = Math.floor(Date.now() / 1000);
    this.notes = (seed.notes ?? []).map((note, i) => ({
      id: note.id ?? i + 1,
      filename: note.filename,
      createdAt: note.createdAt ?? now - i * 60,
      text: note.text ?? "",
      hasAudio: note.hasAudio ?? false,
      audioDurationSecs: note.audioDurationSecs ?? (note.hasAudio ? 3 : null),
      transcription: note.transcription ?? null,
      transcriptionStatus: note.transcriptionStatus ?? "done",
    }));
    this.nextNoteId = Math.max(0, ...this.notes.map((note) => note.id)) + 1;
    this.ocr = new Map(
      Object.entries(seed.ocr ?? {}).map(([name, entry]) => [name, { text: entry.text, regions: entry.regions ?? [] }]),
    );
    this.windowTitles = new Map(Object.entries(seed.windowTitles ?? {}));
    this.excludable = (seed.excludable ?? []).map((app) => ({ source: "running", ...app }));
    for (const id of seed.exclusions ?? []) this.exclusions.set(id, { displayName: id, expiresAtUnix: null });
    this.updateCheck = seed.updateCheck ?? null;
    this.passcode = seed.passcode ?? null;
    this.logLines = seed.logLines ?? [];
    this.installedModels = new Set(seed.installedModels ?? []);
  }

  // -------------------------------------------------------------------------------------------
  // Moments

  private complete(frame: Partial<TimelineFrameSummary> & { filename: string; startTime: number }): StoredFrame {
    return {
      id: frame.id ?? this.nextId++,
      filename: frame.filename,
      startTime: frame.startTime,
      duration: frame.duration ?? this.step,
      bundleId: frame.bundleId === undefined ? "exe:code" : frame.bundleId,
      appName: frame.appName === undefined ? "Code" : frame.appName,
      displayWidth: frame.displayWidth ?? 1920,
      displayHeight: frame.displayHeight ?? 1080,
      hasNote: false,
      hasVoiceNote: false,
      labelIds: [],
      windowTitle: null,
    };
  }

  private generatedAt(i: number): StoredFrame {
    const app = this.apps[Math.floor(i / this.runLength) % this.apps.length];
    const id = i + 1;
    return {
      id,
      filename: generatedFilename(id),
      startTime: this.endTime - (this.generated - 1 - i) * this.step,
      duration: this.step,
      bundleId: app.bundleId,
      appName: app.appName,
      displayWidth: 1920,
      displayHeight: 1080,
      hasNote: false,
      hasVoiceNote: false,
      labelIds: [],
      windowTitle: null,
    };
  }

  private withOverlay(frame: StoredFrame): StoredFrame {
    const labels = this.frameLabels.get(frame.filename);
    let hasNote = false;
    let hasVoiceNote = false;
    for (const note of this.notes) {
      if (note.filename !== frame.filename) continue;
      if (note.hasAudio) hasVoiceNote = true;
      else hasNote = true;
    }
    return {
      ...frame,
      labelIds: labels ? [...labels] : [],
      hasNote,
      hasVoiceNote,
      windowTitle: this.windowTitles.get(frame.filename) ?? null,
    };
  }

  /** Every moment, oldest first (built only when a filter or a deletion needs it). */
  private allFrames(): StoredFrame[] {
    if (!this.materialised) {
      const all: StoredFrame[] = [];
      for (let i = 0; i < this.generated; i += 1) {
        const frame = this.generatedAt(i);
        if (!this.deleted.has(frame.filename)) all.push(frame);
      }
      for (const frame of this.extra) if (!this.deleted.has(frame.filename)) all.push(frame);
      this.materialised = all;
    }
    return this.materialised;
  }

  frames(filter: TimelineFilterSpec | null): FrameView {
    if (filter === null && this.deleted.size === 0) {
      return {
        count: this.generated + this.extra.length,
        at: (i) => this.withOverlay(i < this.generated ? this.generatedAt(i) : this.extra[i - this.generated]),
        indexOf: (filename) => {
          const match = GENERATED_NAME.exec(filename);
          if (match) {
            const id = Number(match[1]);
            if (id >= 1 && id <= this.generated && generatedFilename(id) === filename) return id - 1;
          }
          const at = this.extra.findIndex((frame) => frame.filename === filename);
          return at < 0 ? -1 : this.generated + at;
        },
      };
    }
    const list = this.allFrames()
      .map((frame) => this.withOverlay(frame))
      .filter((frame) => filter === null || matches(frame, filter));
    return { count: list.length, at: (i) => list[i], indexOf: (filename) => list.findIndex((f) => f.filename === filename) };
  }

  findFrame(filename: string): StoredFrame | undefined {
    const view = this.frames(null);
    const at = view.indexOf(filename);
    return at < 0 ? undefined : view.at(at);
  }

  appendFrame(partial: Partial<TimelineFrameSummary> = {}): StoredFrame {
    const last = this.frames(null);
    const newest = last.count > 0 ? last.at(last.count - 1).startTime : Math.floor(Date.now() / 1000) - 60;
    const id = partial.id ?? this.nextId++;
    const frame = this.complete({
      startTime: newest + this.step,
      ...partial,
      id,
      filename: partial.filename ?? `captured-${id}.webp`,
    });
    this.extra.push(frame);
    this.materialised = null;
    return this.withOverlay(frame);
  }

  deleteFrame(filename: string): boolean {
    if (!this.findFrame(filename)) return false;
    this.deleted.add(filename);
    this.materialised = null;
    this.frameLabels.delete(filename);
    this.notes = this.notes.filter((note) => note.filename !== filename);
    return true;
  }

  clearFrames(): void {
    this.generated = 0;
    this.extra.splice(0);
    this.deleted.clear();
    this.frameLabels.clear();
    this.notes = [];
    this.materialised = null;
  }

  // -------------------------------------------------------------------------------------------
  // Labels and notes

  labelSummaries(filter: TimelineFilterSpec | null): LabelSummary[] {
    const counts = new Map<number, number>();
    const count = (ids: Iterable<number>) => {
      for (const id of ids) counts.set(id, (counts.get(id) ?? 0) + 1);
    };
    if (filter === null) {
      for (const [filename, ids] of this.frameLabels) if (!this.deleted.has(filename)) count(ids);
    } else {
      const view = this.frames(filter);
      for (let i = 0; i < view.count; i += 1) count(view.at(i).labelIds);
    }
    return this.labels.map((label) => ({ ...label, frameCount: counts.get(label.id) ?? 0 }));
  }

  createLabel(name: string, color: string): number {
    const id = this.nextLabelId++;
    this.labels.push({ id, name, color });
    return id;
  }

  tag(filename: string, labelId: number, on: boolean): void {
    let set = this.frameLabels.get(filename);
    if (!set) this.frameLabels.set(filename, (set = new Set()));
    if (on) set.add(labelId);
    else set.delete(labelId);
  }

  untagEverywhere(labelId: number): void {
    for (const set of this.frameLabels.values()) set.delete(labelId);
  }

  addNote(note: Omit<NoteSummary, "id">): number {
    const id = this.nextNoteId++;
    this.notes.unshift({ ...note, id });
    return id;
  }

  // -------------------------------------------------------------------------------------------
  // Exclusions

  excludableEntries(nowUnix: number): ExcludableAppEntry[] {
    const known = new Map(this.excludable.map((app) => [app.canonicalId, app]));
    for (const [id, entry] of this.exclusions) {
      if (!known.has(id)) known.set(id, { canonicalId: id, displayName: entry.displayName, source: "excluded" });
    }
    return [...known.values()].map((app) => {
      const exclusion = this.activeExclusion(app.canonicalId, nowUnix);
      return {
        canonicalId: app.canonicalId,
        displayName: app.displayName,
        source: app.source,
        isExcluded: exclusion !== undefined,
        isTimed: exclusion?.expiresAtUnix != null,
        expiresAtUnix: exclusion?.expiresAtUnix ?? null,
      };
    });
  }

  activeExclusion(id: string, nowUnix: number) {
    const entry = this.exclusions.get(id);
    if (entry && entry.expiresAtUnix !== null && entry.expiresAtUnix <= nowUnix) {
      this.exclusions.delete(id);
      return undefined;
    }
    return entry;
  }
}

/** The archive's filter rules: a moment still running at the start time belongs to the range. */
export function matches(frame: TimelineFrameSummary, filter: TimelineFilterSpec): boolean {
  if (filter.startTime !== null) {
    const s = filter.startTime;
    if (frame.startTime < s - 3600 || frame.startTime + Math.max(frame.duration, 1) < s) return false;
  }
  if (filter.endTime !== null && frame.startTime > filter.endTime) return false;
  const apps = [...(filter.bundleIds ?? [])].map((id) => id.trim()).filter((id) => id !== "");
  const single = filter.bundleId?.trim() ?? "";
  if (single !== "" && !apps.includes(single)) apps.push(single);
  if (apps.length > 0) {
    const own = frame.bundleId ?? "";
    if (!apps.includes(own) && !(apps.includes("unknown") && frame.bundleId === null)) return false;
  }
  const labels = [...(filter.labelIds ?? [])];
  if (filter.labelId !== null && !labels.includes(filter.labelId)) labels.push(filter.labelId);
  if (labels.length > 0 && !frame.labelIds.some((id) => labels.includes(id))) return false;
  if (filter.onlyWithNotes && !frame.hasNote && !frame.hasVoiceNote) return false;
  return true;
}
