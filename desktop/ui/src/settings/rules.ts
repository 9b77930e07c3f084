// The settings dialog's rules: its tabs and their search, sizes, shortcut chords, the number
// fields, passcodes, the disk bar and the backup period.
import { SPEECH_MODEL_IDS, SPEECH_MODEL_NAMES, type StorageBreakdown } from "../bridge/records";

export type TabId =
  | "general"
  | "recording"
  | "shortcuts"
  | "storage"
  | "backups"
  | "insights"
  | "privacy"
  | "speech"
  | "updates"
  | "about"
  | "logs";

export interface TabInfo {
  id: TabId;
  label: string;
  keywords: string;
  description: string;
}

export const SETTINGS_TABS: readonly TabInfo[] = [
  { id: "general", label: "General", keywords: "theme dark light startup login tour", description: "Startup behavior, appearance, and guided tour." },
  { id: "recording", label: "Recording", keywords: "cadence quality 4k battery power fps", description: "Choose capture cadence, image quality, and power settings." },
  { id: "shortcuts", label: "Shortcuts", keywords: "hotkeys keyboard ctrl", description: "Global and in-app keyboard shortcuts for instant recall." },
  { id: "storage", label: "Storage", keywords: "disk space cap retention folder move vacuum delete clean", description: "Disk footprint, history cleanup, retention policy, and archive folder." },
  { id: "backups", label: "Backup", keywords: "export restore verify vantrelbackup vantrelkey migrate", description: "Save an encrypted cross-platform copy of your Timeline or restore one you already have." },
  { id: "insights", label: "Insights", keywords: "activity score focus apps hours", description: "Local activity patterns, focus sessions, and app switching." },
  { id: "privacy", label: "Privacy", keywords: "lock passcode pin exclude apps encryption", description: "Protect access to Vantrel, exclude private apps, and inspect local encryption." },
  {
    id: "speech",
    label: "Speech",
    // The program's catalogue names its models; searching any of the names finds the tab.
    keywords: `voice audio transcription download ${SPEECH_MODEL_IDS.map((id) => SPEECH_MODEL_NAMES[id].toLowerCase()).join(" ")}`,
    description: "On-device voice-note transcription models with SHA-256 verification.",
  },
  { id: "updates", label: "Updates", keywords: "version upgrade check flatpak", description: "Check for signed Vantrel Desktop releases." },
  { id: "about", label: "About", keywords: "version help support licenses", description: "Version details, support links, and open source notices." },
  { id: "logs", label: "Logs", keywords: "diagnostics debug level", description: "Redacted per-launch diagnostic logs stored locally on this computer." },
];

/** The tabs a search keeps: its text in the label or the keywords. */
export function tabsMatching(search: string, logsShown: boolean): TabInfo[] {
  const text = search.trim().toLowerCase();
  return SETTINGS_TABS.filter(
    (tab) => (tab.id !== "logs" || logsShown) && (tab.label.toLowerCase().includes(text) || tab.keywords.includes(text)),
  );
}

/** Sizes in units of 1024. */
export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 ** 2) return `${(bytes / 1024).toFixed(1)} KB`;
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MB`;
  return `${(bytes / 1024 ** 3).toFixed(2)} GB`;
}

const MODIFIER_KEYS = new Set(["Control", "Alt", "Shift", "Meta", "OS"]);

/** A chord from a key press while a shortcut is being recorded; none without Ctrl, Alt or Shift. */
export function chordFromKey(press: { key: string; ctrl: boolean; alt: boolean; shift: boolean }): string | null {
  if (MODIFIER_KEYS.has(press.key) || !(press.ctrl || press.alt || press.shift)) return null;
  const key = [...press.key].length === 1 ? press.key.toUpperCase() : press.key;
  return [press.ctrl && "Ctrl", press.alt && "Alt", press.shift && "Shift", key].filter(Boolean).join("+");
}

/** Custom retention days: rounded down into 1 to 3650; nothing below 1. */
export function retentionDaysFrom(text: string): number | null {
  const value = Number(text);
  if (text.trim() === "" || !Number.isFinite(value) || value < 1) return null;
  return Math.min(3650, Math.max(1, Math.floor(value)));
}

/** The storage cap to send: none for an empty field, else at least 1 (a fraction is sent as typed). */
export function storageCapFrom(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  return Math.max(1, Number(trimmed));
}

/** The name the lock screen gives the system's own unlock. */
export function lockBiometricName(platform: string): string {
  return platform.toLowerCase().startsWith("windows") ? "Windows Hello" : "System Auth";
}

/** The warning shown when three or fewer passcode attempts remain before the reset. */
export function attemptsWarning(remaining: number): string | null {
  if (remaining < 1 || remaining > 3) return null;
  return `Warning: ${remaining} attempt${remaining === 1 ? "" : "s"} left before local archive lock requires a full reset.`;
}

/** A passcode field keeps digits only, at most four. */
export function passcodeDigits(text: string): string {
  return text.replace(/\D/g, "").slice(0, 4);
}

/** Codes others guess first: one digit four times, and a few common runs and keypad shapes. */
export const GUESSABLE_CODES: readonly string[] = [
  ...Array.from({ length: 10 }, (_, d) => String(d).repeat(4)),
  "1234",
  "4321",
  "1212",
  "1122",
  "2580",
  "0852",
  "1379",
];

export interface BarSegment {
  label: string;
  bytes: number;
  color: string;
  widthPercent: number;
}

/** The disk bar's segments without the empty ones, each at least 2 per cent wide. */
export function breakdownSegments(b: StorageBreakdown): BarSegment[] {
  const parts = [
    { label: "Moments", bytes: b.momentsBytes, color: "#6B55E3" },
    { label: "Thumbnails", bytes: b.thumbnailsBytes, color: "#2196F3" },
    { label: "Voice Notes", bytes: b.voiceNotesBytes, color: "#FFD700" },
    { label: "Search & Index", bytes: b.searchAndIndexBytes, color: "#00BCD4" },
    { label: "Reclaimable", bytes: b.reclaimableBytes, color: "#FFA500" },
    { label: "Recovery & Logs", bytes: b.recoveryCopiesBytes + b.logsBytes, color: "#8E8E93" },
  ].filter((part) => part.bytes > 0);
  const total = Math.max(1, parts.reduce((sum, part) => sum + part.bytes, 0));
  return parts.map((part) => ({ ...part, widthPercent: Math.max(2, Math.round((part.bytes / total) * 100)) }));
}

export type BackupPeriod = "all" | "30d" | "60d" | "90d" | "custom";

const DAY = 86_400;

/** A calendar date field's day ("2025-03-09"), at its local midnight or at its last millisecond. */
export function dayEdge(date: string, edge: "start" | "end"): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!match) return null;
  const [y, m, d] = [Number(match[1]), Number(match[2]) - 1, Number(match[3])];
  const at = edge === "start" ? new Date(y, m, d) : new Date(y, m, d, 23, 59, 59, 999);
  return at.getTime() / 1000;
}

/**
 * The range a backup covers: everything, the last N days up to now, or whole custom days — the
 * end date included to its last millisecond, so its last second is not dropped.
 */
export function backupRange(period: BackupPeriod, nowMs: number, start: string, end: string): { rangeStart: number | null; rangeEnd: number | null } {
  const now = nowMs / 1000;
  const days = period === "30d" ? 30 : period === "60d" ? 60 : period === "90d" ? 90 : 0;
  if (days > 0) return { rangeStart: now - days * DAY, rangeEnd: now };
  if (period === "custom") return { rangeStart: dayEdge(start, "start"), rangeEnd: dayEdge(end, "end") };
  return { rangeStart: null, rangeEnd: null };
}

/** The words of this platform: what the computer and its biometric unlock are called. */
export function platformWords(platform: string): { computer: string; biometric: string } {
  const windows = platform.toLowerCase().startsWith("windows");
  return { computer: windows ? "PC" : "computer", biometric: windows ? "Windows Hello" : "system authentication" };
}

/** "system" → "System": a setting's id as its label. */
export function capitalised(id: string): string {
  return id.charAt(0).toUpperCase() + id.slice(1);
}
