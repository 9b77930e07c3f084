// The popovers' rules: where a popover goes, the periods and times offered, the custom pause
// field, the filter summary, and the order and search of their rows.
import type { CapturedAppSummary, ExcludableAppEntry, LabelSummary } from "../bridge/records";

export type Align = "left" | "right" | "center";

export interface Placement {
  left: number;
  top: number;
  maxHeight: number;
  width: number;
}

const MARGIN = 10;

/** Before the first measurement a popover sits at the top left under the title bar. */
export const UNPLACED: Omit<Placement, "width"> = { left: 12, top: 52, maxHeight: 520 };

export function placePopover(
  anchor: { left: number; right: number; bottom: number } | null,
  width: number,
  align: Align,
  window: { width: number; height: number },
): Placement {
  const w = Math.min(width, window.width - 2 * MARGIN);
  if (!anchor) {
    return {
      left: Math.max(MARGIN, window.width - w - MARGIN),
      top: 54,
      maxHeight: Math.min(540, window.height - 68),
      width: w,
    };
  }
  const preferred = align === "left" ? anchor.left : align === "right" ? anchor.right - w : (anchor.left + anchor.right) / 2 - w / 2;
  const left = Math.min(Math.max(preferred, MARGIN), window.width - w - MARGIN);
  const top = Math.min(window.height - 120, Math.round(anchor.bottom + 6));
  return { left, top, maxHeight: Math.max(180, Math.min(540, window.height - top - 12)), width: w };
}

const DAY = 86_400;

export interface Period {
  label: "Today" | "This Week" | "Last Week" | "Last Month";
  start: number;
  end: number;
}

/** The "Show only" periods, ending at the current second. */
export function showOnlyPeriods(nowMs: number): Period[] {
  const now = Math.floor(nowMs / 1000);
  const today = new Date(nowMs);
  today.setHours(0, 0, 0, 0);
  const monday = new Date(today);
  monday.setDate(today.getDate() - ((today.getDay() + 6) % 7));
  return [
    { label: "Today", start: today.getTime() / 1000, end: now },
    { label: "This Week", start: monday.getTime() / 1000, end: now },
    { label: "Last Week", start: now - 7 * DAY, end: now },
    { label: "Last Month", start: now - 30 * DAY, end: now },
  ];
}

/** The "Go to" times: an hour and four hours back, and the last minute of yesterday and the day before. */
export function goToTargets(nowMs: number): { hourAgo: number; fourHoursAgo: number; yesterday: number; twoDaysAgo: number } {
  const now = Math.floor(nowMs / 1000);
  const lateOn = (daysBack: number) => {
    const day = new Date(nowMs);
    day.setDate(day.getDate() - daysBack);
    day.setHours(23, 59, 0, 0);
    return day.getTime() / 1000;
  };
  return { hourAgo: now - 3600, fourHoursAgo: now - 14_400, yesterday: lateOn(1), twoDaysAgo: lateOn(2) };
}

/** The custom pause field's minutes: a whole number from 1 to 9999, else nothing. */
export function customPauseMinutes(text: string): number | null {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return null;
  const minutes = Number(trimmed);
  return minutes >= 1 && minutes <= 9999 ? minutes : null;
}

export interface SummaryInputs {
  query: string;
  rangeLabel: string | null;
  selectedAppIds: readonly string[];
  capturedApps: readonly CapturedAppSummary[];
  selectedLabelIds: readonly number[];
  labels: readonly LabelSummary[];
  onlyWithNotes: boolean;
}

/** The lines that tell which filters are on. */
export function filterSummary(s: SummaryInputs): string[] {
  const lines: string[] = [];
  const query = s.query.trim();
  if (query !== "") lines.push(`Search: “${query}”`);
  if (s.rangeLabel !== null) lines.push(`Time: ${s.rangeLabel}`);
  if (s.selectedAppIds.length > 0) {
    const names = s.selectedAppIds.map((id) => s.capturedApps.find((app) => app.canonicalId === id)?.displayName ?? id);
    lines.push(`Apps: ${names.join(", ")}`);
  }
  if (s.selectedLabelIds.length > 0) {
    const names = s.selectedLabelIds.map((id) => s.labels.find((label) => label.id === id)?.name ?? `Label #${id}`);
    lines.push(`Labels: ${names.join(", ")}`);
  }
  if (s.onlyWithNotes) lines.push("Notes: Moments with notes only");
  return lines;
}

const byLocale = (a: string, b: string) => a.localeCompare(b);
const needle = (search: string) => search.trim().toLowerCase();

/** Labels chosen when the popover opened come first, then by name; the search matches names. */
export function labelRows(labels: readonly LabelSummary[], selectedAtOpen: readonly number[], search: string): LabelSummary[] {
  const text = needle(search);
  return labels
    .filter((label) => label.name.toLowerCase().includes(text))
    .sort((a, b) => Number(selectedAtOpen.includes(b.id)) - Number(selectedAtOpen.includes(a.id)) || byLocale(a.name, b.name));
}

/** Applications chosen when the popover opened come first, then the most recorded, then by name. */
export function appRows(apps: readonly CapturedAppSummary[], selectedAtOpen: readonly string[], search: string): CapturedAppSummary[] {
  const text = needle(search);
  return apps
    .filter((app) => app.displayName.toLowerCase().includes(text) || app.canonicalId.toLowerCase().includes(text))
    .sort(
      (a, b) =>
        Number(selectedAtOpen.includes(b.canonicalId)) - Number(selectedAtOpen.includes(a.canonicalId)) ||
        b.frameCount - a.frameCount ||
        byLocale(a.displayName, b.displayName),
    );
}

/** Excludable applications in the program's order, matched by name or id. */
export function excludableRows(apps: readonly ExcludableAppEntry[], search: string): ExcludableAppEntry[] {
  const text = needle(search);
  return apps.filter((app) => app.displayName.toLowerCase().includes(text) || app.canonicalId.toLowerCase().includes(text));
}

export function toggled<T>(list: readonly T[], item: T): T[] {
  return list.includes(item) ? list.filter((x) => x !== item) : [...list, item];
}
