// How the activity report is drawn: durations, hour names, bar heights and the series.
import type { ActivityInsightsReport } from "../bridge/records";
import { appDisplayName } from "../shell/appIcon";

export const SERIES_COLORS = ["#6B55E3", "#2196F3", "#4CAF50", "#FFA500", "#E91E63"];
export const OTHER_COLOR = "#8E8E93";
export const OTHER_KEY = "__other__";

/** "2h 5m", "2h", "0m". */
export function insightsDuration(seconds: number): string {
  const m = Math.max(0, Math.round(seconds / 60));
  if (m < 60) return `${m}m`;
  const h = Math.floor(m / 60);
  const r = m % 60;
  return r === 0 ? `${h}h` : `${h}h ${r}m`;
}

/** "12 AM", "1 PM". */
export function hourName(hour: number): string {
  return `${hour % 12 === 0 ? 12 : hour % 12} ${hour < 12 ? "AM" : "PM"}`;
}

export const AXIS_HOURS = [0, 6, 12, 18];

/** A column's height in per cent of the busiest hour: at least 5 when used, 2 when not. */
export function columnHeight(value: number, max: number): number {
  return value > 0 ? Math.max(5, Math.round((value / Math.max(1, max)) * 100)) : 2;
}

/** A series' share of its column in per cent, at least 4. */
export function segmentHeight(value: number, column: number): number {
  return Math.max(4, Math.round((value / column) * 100));
}

/** A switch bar's height in per cent of the busiest hour: at least 8 when any, 2 when none. */
export function switchBarHeight(value: number, max: number): number {
  return value > 0 ? Math.max(8, Math.round((value / Math.max(1, max)) * 100)) : 2;
}

/** A top application's bar, in per cent of the first one's time. */
export function topAppWidth(seconds: number, firstSeconds: number): number {
  return Math.max(4, Math.round((seconds / Math.max(1, firstSeconds)) * 100));
}

/** The change of the focus score: "+0", "+3", "-4"; nothing when the report has none. */
export function deltaText(delta: number | null | undefined): string | null {
  if (delta === null || delta === undefined) return null;
  return delta >= 0 ? `+${delta}` : String(delta);
}

export interface Series {
  key: string;
  name: string;
  color: string;
  values: number[];
}

/** The hourly chart's series: the first five top applications, then "Other" when it has time. */
export function hourlySeries(report: ActivityInsightsReport): Series[] {
  const byApp = report.hourlyAppSeconds;
  if (!byApp) return [];
  const series: Series[] = report.topApps.slice(0, 5).map((app, i) => ({
    key: app.canonicalId,
    name: appDisplayName(app.name),
    color: SERIES_COLORS[i],
    values: byApp[app.canonicalId] ?? [],
  }));
  const other = byApp[OTHER_KEY];
  if (other?.some((value) => value > 0)) series.push({ key: OTHER_KEY, name: "Other", color: OTHER_COLOR, values: other });
  return series;
}
