// Activity insights for a period: screen time, focus, deep work, switching, hour by hour.
import { useState, type ReactNode } from "react";
import type { ActivityInsightsReport, InsightsPeriod } from "../bridge/records";
import { clockTime } from "../format/time";
import { dayEdge } from "../settings/rules";
import { appDisplayName } from "../shell/appIcon";
import { useShell, useShellState } from "../shell/useShell";
import { AppIcon } from "../ui/AppIcon";
import { Choice } from "../ui/Choice";
import {
  AXIS_HOURS,
  columnHeight,
  deltaText,
  hourlySeries,
  hourName,
  insightsDuration,
  OTHER_COLOR,
  SERIES_COLORS,
  segmentHeight,
  switchBarHeight,
  topAppWidth,
} from "./rules";

const PERIODS: { id: InsightsPeriod; label: string }[] = [
  { id: "today", label: "Today" },
  { id: "yesterday", label: "Yesterday" },
  { id: "thisWeek", label: "This Week" },
  { id: "thisMonth", label: "This Month" },
  { id: "custom", label: "Custom" },
];

export interface InsightsViewProps {
  report: ActivityInsightsReport;
  period: InsightsPeriod;
  loading: boolean;
  error: string | null;
  onChangePeriod: (period: InsightsPeriod, startUnix?: number, endUnix?: number) => void;
}

/** The view on the shell's insights state, as the settings tab and the dialog show it. */
export function ShellInsightsView() {
  const shell = useShell();
  const insights = useShellState((s) => s.insights);
  return (
    <InsightsView
      report={insights.report}
      period={insights.period}
      loading={insights.loading}
      error={insights.error}
      onChangePeriod={(period, start, end) => void shell.loadInsights(period, start, end)}
    />
  );
}

export function InsightsView({ report, period, loading, error, onChangePeriod }: InsightsViewProps) {
  const [start, setStart] = useState("");
  const [end, setEnd] = useState("");
  const delta = deltaText(report.productivityScoreDelta);
  const series = hourlySeries(report);
  const max = Math.max(1, ...report.hourlySeconds);
  const switches = report.switchesByHour ?? Array.from({ length: 24 }, () => 0);
  const maxSwitches = Math.max(1, ...switches);
  const firstApp = report.topApps[0]?.seconds ?? 1;

  const apply = () => {
    // Custom days run from the first date's local midnight to the end date's last millisecond.
    const from = dayEdge(start, "start");
    const to = dayEdge(end, "end");
    if (from !== null && to !== null && from <= to) onChangePeriod("custom", from, to);
  };

  return (
    <div className="vx-insights">
      <div className="vx-insights-periods">
        <Choice label="Insights period" options={PERIODS} value={period} onChoose={(id) => onChangePeriod(id)} />
        {loading && <span className="vx-spinner" role="status" aria-label="Loading insights" />}
      </div>
      {period === "custom" && (
        <div className="vx-insights-custom">
          <input type="date" aria-label="Insights start date" value={start} onChange={(e) => setStart(e.target.value)} />
          <span>to</span>
          <input type="date" aria-label="Insights end date" value={end} onChange={(e) => setEnd(e.target.value)} />
          <button type="button" className="vx-button" disabled={start === "" || end === ""} onClick={apply}>
            Apply
          </button>
        </div>
      )}
      {error !== null && (
        <div className="vx-banner is-warning" role="alert">
          <span>Couldn’t load Activity Insights: {error}</span>
          <button type="button" className="vx-button" onClick={() => onChangePeriod(period)}>
            Try Again
          </button>
        </div>
      )}

      <div className="vx-metric-cards">
        <Metric title="Total Screen Time" value={insightsDuration(report.totalActiveSeconds)} />
        <Metric
          title="Focus Score"
          value={String(report.productivityScore)}
          extra={delta && <span className={`vx-delta${delta.startsWith("-") ? " is-negative" : " is-positive"}`}>{delta}</span>}
        />
        <Metric
          title="Deep Work"
          value={`${Math.round(report.deepWorkRatio * 100)}%`}
          extra={report.averageFocusSessionSecs !== 0 && `Avg ${insightsDuration(report.averageFocusSessionSecs)}`}
        />
        <Metric
          title="Switches / Hour"
          value={report.averageSwitchesPerHour.toFixed(1)}
          extra={report.totalSwitches !== undefined && `${report.totalSwitches} total`}
        />
      </div>

      <section className="vx-insights-section">
        <h3>Hourly Activity</h3>
        {series.length > 0 && (
          <ul className="vx-legend">
            {series.map((s) => (
              <li key={s.key}>
                <span className="vx-color-dot" style={{ background: s.color }} />
                {s.name}
              </li>
            ))}
          </ul>
        )}
        <div className="vx-chart" role="img" aria-label="24-hour activity chart">
          {report.hourlySeconds.map((value, hour) => (
            <div
              key={hour}
              className={`vx-chart-column${value > 0 ? "" : " is-empty"}`}
              title={`${hourName(hour)} · ${insightsDuration(value)}`}
              style={{ height: `${columnHeight(value, max)}%` }}
            >
              {series.length > 0 && value > 0 ? (
                series
                  .filter((s) => (s.values[hour] ?? 0) > 0)
                  .map((s) => (
                    <span key={s.key} className="vx-chart-segment" style={{ height: `${segmentHeight(s.values[hour], value)}%`, background: s.color }} />
                  ))
              ) : (
                <span className="vx-chart-segment" style={{ height: "100%", opacity: value > 0 ? 1 : 0.22 }} />
              )}
            </div>
          ))}
        </div>
        <Axis />
      </section>

      <section className="vx-insights-section">
        <h3>Top Apps</h3>
        {report.topApps.length === 0 ? (
          <p className="vx-muted">Activity will appear here as Vantrel records.</p>
        ) : (
          report.topApps.slice(0, 10).map((app, i) => (
            <div key={app.canonicalId} className="vx-top-app">
              <AppIcon bundleId={app.canonicalId} appName={app.name} size={16} />
              <span className="vx-top-app-name">{appDisplayName(app.name)}</span>
              <span className="vx-muted">{insightsDuration(app.seconds)}</span>
              <span className="vx-top-app-bar">
                <span style={{ width: `${topAppWidth(app.seconds, firstApp)}%`, background: SERIES_COLORS[i] ?? OTHER_COLOR }} />
              </span>
            </div>
          ))
        )}
      </section>

      <section className="vx-insights-section">
        <h3>
          Deep Work Sessions (30m+)
          {report.deepWorkSessions.length > 0 && <span className="vx-badge">{report.deepWorkSessions.length}</span>}
        </h3>
        {report.deepWorkSessions.length === 0 ? (
          <p className="vx-muted">Sustained focus blocks of 30 minutes or more will appear here.</p>
        ) : (
          report.deepWorkSessions.map((session) => (
            <div key={session.startTime} className="vx-deep-work">
              <span>{session.primaryAppName}</span>
              <span className="vx-muted">
                {clockTime(session.startTime)} – {clockTime(session.endTime)}
              </span>
              <span className="vx-badge">{insightsDuration(session.durationSecs)}</span>
            </div>
          ))
        )}
      </section>

      <section className="vx-insights-section">
        <h3>
          App Switching
          {report.calmestHour !== null && <span className="vx-badge is-success">Calmest: {hourName(report.calmestHour)}</span>}
          {report.mostDistractedHour !== null && <span className="vx-badge">Busiest: {hourName(report.mostDistractedHour)}</span>}
        </h3>
        {switches.every((value) => value <= 0) && <p className="vx-muted">App switches will appear here as Vantrel records.</p>}
        <div className="vx-chart is-compact" role="img" aria-label="Hourly app switches">
          {switches.map((value, hour) => (
            <div
              key={hour}
              className="vx-chart-column"
              title={`${hourName(hour)} · ${value} switches`}
              style={{ height: `${switchBarHeight(value, maxSwitches)}%` }}
            >
              <span className="vx-chart-segment" style={{ height: "100%", opacity: value > 0 ? 0.85 : 0.2 }} />
            </div>
          ))}
        </div>
        <Axis />
      </section>
    </div>
  );
}

function Metric({ title, value, extra }: { title: string; value: string; extra?: ReactNode }) {
  return (
    <div className="vx-metric">
      <span className="vx-muted">{title}</span>
      <strong>{value}</strong>
      {extra && <span className="vx-metric-extra">{extra}</span>}
    </div>
  );
}

function Axis() {
  return (
    <div className="vx-chart-axis" aria-hidden="true">
      {Array.from({ length: 24 }, (_, hour) => (
        <span key={hour}>{AXIS_HOURS.includes(hour) ? hourName(hour) : ""}</span>
      ))}
    </div>
  );
}
