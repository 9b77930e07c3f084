// Pausing recording, timed pauses, and the way into excluding applications.
import { useState } from "react";
import { clockTime } from "../format/time";
import { ATTRIBUTION_FALLBACK } from "../shell/BannerStrip";
import { useShell, useShellState } from "../shell/useShell";
import { ConfirmBanner } from "../ui/ConfirmBanner";
import { AnchoredPopover } from "./AnchoredPopover";
import { SectionTitle, usePopoverClose } from "./parts";
import { cancelTimedPause, extendTimedPause, startTimedPause, toggleRecordingPause } from "./recordingActions";
import { customPauseMinutes } from "./rules";

const CHOICES = [
  { label: "15 min", minutes: 15 },
  { label: "30 min", minutes: 30 },
  { label: "1 hour", minutes: 60 },
  { label: "2 hours", minutes: 120 },
];

export function RecordingPopover() {
  const shell = useShell();
  const close = usePopoverClose();
  const state = useShellState((s) => s.snapshot.recordingState);
  const blocker = useShellState((s) => s.snapshot.recordingBlocker);
  const attribution = useShellState((s) => s.snapshot.attribution);
  const pause = useShellState((s) => s.timedPause);
  const excluded = useShellState((s) => s.excludableApps.filter((app) => app.isExcluded).length);
  const [custom, setCustom] = useState("45");
  const [pending, setPending] = useState<number | null>(null);

  const choose = (minutes: number) => {
    if (shell.getState().timedPause.active) {
      setPending(minutes);
      return;
    }
    void startTimedPause(shell, minutes);
    close();
  };

  return (
    <AnchoredPopover anchor="record" width={296} align="left" label="Recording controls" onClose={close}>
      {state === "attention" && blocker !== null && <div className="vx-banner is-critical">{blocker}</div>}
      <button
        type="button"
        className="vx-popover-row"
        onClick={() => {
          void toggleRecordingPause(shell);
          close();
        }}
      >
        <span className="vx-popover-main">{state === "recording" ? "Pause Recording" : "Resume Recording"}</span>
        <span className="vx-keycap">Ctrl+R</span>
      </button>
      {pause.active && (
        <div className="vx-card">
          <div>{pause.resumesAtUnix !== null ? `Paused until ${clockTime(pause.resumesAtUnix)}` : "Timed Pause Active"}</div>
          <div className="vx-card-buttons">
            {[5, 15, 30].map((minutes) => (
              <button key={minutes} type="button" className="vx-button" onClick={() => void extendTimedPause(shell, minutes)}>
                +{minutes}m
              </button>
            ))}
            <button
              type="button"
              className="vx-button is-primary"
              onClick={() => {
                void cancelTimedPause(shell);
                close();
              }}
            >
              Resume
            </button>
          </div>
        </div>
      )}
      <SectionTitle>Pause for</SectionTitle>
      <div className="vx-popover-chips">
        {CHOICES.map((choice) => (
          <button key={choice.minutes} type="button" className="vx-button" onClick={() => choose(choice.minutes)}>
            {choice.label}
          </button>
        ))}
      </div>
      <div className="vx-popover-inline">
        <input
          type="number"
          min={1}
          max={9999}
          aria-label="Custom pause minutes"
          value={custom}
          onChange={(event) => setCustom(event.target.value)}
        />
        <button
          type="button"
          className="vx-button"
          onClick={() => {
            const minutes = customPauseMinutes(custom);
            if (minutes !== null) choose(minutes);
          }}
        >
          Pause
        </button>
      </div>
      {pending !== null && (
        <ConfirmBanner tone="warning" message="A Timed Pause is already active">
          <button
            type="button"
            className="vx-button"
            onClick={() => {
              void startTimedPause(shell, pending);
              close();
            }}
          >
            Replace
          </button>
          <button
            type="button"
            className="vx-button"
            onClick={() => {
              void extendTimedPause(shell, pending);
              close();
            }}
          >
            Extend +{pending}m
          </button>
          <button type="button" className="vx-button" onClick={() => setPending(null)}>
            Keep
          </button>
        </ConfirmBanner>
      )}
      {attribution.capability === "unavailable" && (
        <div className="vx-banner is-warning">{attribution.unavailableReason ?? ATTRIBUTION_FALLBACK}</div>
      )}
      <div className="vx-popover-separator" role="separator" />
      <button
        type="button"
        className="vx-popover-row"
        onClick={() => {
          void shell.refreshApps();
          shell.update({ popover: "exclude" });
        }}
      >
        <span className="vx-popover-main">Exclude Apps…{excluded > 0 ? ` (${excluded})` : ""}</span>
        <span className="vx-keycap">Ctrl+E</span>
      </button>
    </AnchoredPopover>
  );
}
