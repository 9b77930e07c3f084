// Excluding applications from recording, for good or for a while.
import { useState } from "react";
import { clockTime } from "../format/time";
import { ATTRIBUTION_FALLBACK } from "../shell/BannerStrip";
import { useShell, useShellState } from "../shell/useShell";
import { AppIcon } from "../ui/AppIcon";
import { Clock } from "../ui/glyphs";
import { AnchoredPopover } from "./AnchoredPopover";
import { Checkbox, PopoverSearch, useActiveRow, usePopoverClose } from "./parts";
import { excludeForMinutes, extendExclusion, recordAllAppsAgain, setPermanentExclusion } from "./recordingActions";
import { excludableRows } from "./rules";

const TIMED = [
  { label: "15m", minutes: 15 },
  { label: "30m", minutes: 30 },
  { label: "1h", minutes: 60 },
];

export function ExcludeAppsPopover() {
  const shell = useShell();
  const close = usePopoverClose();
  const apps = useShellState((s) => s.excludableApps);
  const attribution = useShellState((s) => s.snapshot.attribution);
  const [search, setSearch] = useState("");
  const [strip, setStrip] = useState<string | null>(null);
  const rows = excludableRows(apps, search);
  const keys = useActiveRow(rows.length - 1, (row) => {
    const app = rows[row];
    if (app) void setPermanentExclusion(shell, app.canonicalId, app.isExcluded);
  });
  const anyExcluded = apps.some((app) => app.isExcluded);

  return (
    <AnchoredPopover anchor="record" width={308} align="left" label="Exclude Apps" onClose={close}>
      <PopoverSearch
        value={search}
        placeholder="Search apps to exclude"
        clearLabel="Clear search"
        onChange={(value) => {
          setSearch(value);
          keys.reset();
        }}
        onKeyDown={keys.onKeyDown}
      />
      {attribution.capability === "unavailable" && (
        <div className="vx-banner is-warning">{attribution.unavailableReason ?? ATTRIBUTION_FALLBACK}</div>
      )}
      <div className="vx-popover-list">
        {rows.map((app, i) => (
          <div key={app.canonicalId} className={`vx-popover-item${keys.active === i ? " is-active" : ""}`} onMouseEnter={() => keys.setActive(i)}>
            <div className="vx-popover-item-row">
              <button
                type="button"
                role="checkbox"
                aria-checked={app.isExcluded}
                className="vx-popover-row"
                onClick={() => void setPermanentExclusion(shell, app.canonicalId, app.isExcluded)}
              >
                <Checkbox checked={app.isExcluded} />
                <AppIcon bundleId={app.canonicalId} appName={app.displayName} size={16} />
                <span className="vx-popover-main">{app.displayName}</span>
                {app.isTimed && app.expiresAtUnix !== null && (
                  <span className="vx-popover-side">until {clockTime(app.expiresAtUnix)}</span>
                )}
              </button>
              <span className="vx-row-actions">
                <button
                  type="button"
                  className="vx-tool-button"
                  title="Timed exclusion"
                  aria-label={`Timed exclusion for ${app.displayName}`}
                  aria-expanded={strip === app.canonicalId}
                  onClick={() => setStrip((open) => (open === app.canonicalId ? null : app.canonicalId))}
                >
                  <Clock size={14} />
                </button>
              </span>
            </div>
            {strip === app.canonicalId && (
              <div className="vx-popover-chips">
                {app.isTimed && (
                  <button
                    type="button"
                    className="vx-button"
                    onClick={() => {
                      setStrip(null);
                      void extendExclusion(shell, app.canonicalId, 15);
                    }}
                  >
                    +15m
                  </button>
                )}
                {TIMED.map((choice) => (
                  <button
                    key={choice.minutes}
                    type="button"
                    className="vx-button"
                    onClick={() => {
                      setStrip(null);
                      void excludeForMinutes(shell, app.canonicalId, app.displayName, choice.minutes);
                    }}
                  >
                    {choice.label}
                  </button>
                ))}
              </div>
            )}
          </div>
        ))}
        {rows.length === 0 && <p className="vx-popover-hint">No apps match.</p>}
      </div>
      <p className="vx-popover-hint">Vantrel pauses while a checked app is in front. Already-recorded moments stay.</p>
      <div className="vx-popover-separator" role="separator" />
      {anyExcluded && (
        <button type="button" className="vx-popover-row is-critical" onClick={() => void recordAllAppsAgain(shell)}>
          <span className="vx-popover-main">Record All Apps Again</span>
        </button>
      )}
      <button
        type="button"
        className="vx-popover-row"
        onClick={() => {
          shell.closePopover();
          shell.openSettings("privacy");
        }}
      >
        <span className="vx-popover-main">Privacy Settings…</span>
      </button>
    </AnchoredPopover>
  );
}
