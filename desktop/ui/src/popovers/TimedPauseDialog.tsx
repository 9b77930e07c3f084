// What to do when the pause is toggled during a timed pause.
import { useRef } from "react";
import { useDialogFocus } from "../dom/focus";
import { clockTime } from "../format/time";
import { useShell, useShellState } from "../shell/useShell";
import { Close } from "../ui/glyphs";
import { cancelTimedPause, extendTimedPause } from "./recordingActions";

export function TimedPauseDialog() {
  const shell = useShell();
  const ref = useRef<HTMLDivElement>(null);
  const resumesAt = useShellState((s) => s.timedPause.resumesAtUnix);
  useDialogFocus(ref, { fallback: () => shell.focusFilmstrip() });
  const close = () => shell.update({ timedPauseDialog: false });
  return (
    <div className="vx-modal-backdrop">
      <div ref={ref} className="vx-modal vx-confirm" role="alertdialog" aria-modal="true" aria-label="Timed Pause Active" tabIndex={-1}>
        <header className="vx-dialog-header">
          <h2>Timed Pause Active</h2>
          <button type="button" className="vx-tool-button" aria-label="Close" onClick={close}>
            <Close size={14} />
          </button>
        </header>
        <p>
          {resumesAt !== null
            ? `Recording is paused until ${clockTime(resumesAt)}. Resume now or extend the timer?`
            : "A timed pause is currently active. Resume recording now or extend the timer?"}
        </p>
        <div className="vx-dialog-buttons">
          <button type="button" className="vx-button" onClick={close}>
            Keep Paused
          </button>
          <button
            type="button"
            className="vx-button"
            onClick={() => {
              void extendTimedPause(shell, 15).then(close);
            }}
          >
            +15 min
          </button>
          <button
            type="button"
            className="vx-button is-primary"
            onClick={() => {
              close();
              void cancelTimedPause(shell, true);
            }}
          >
            Resume Now
          </button>
        </div>
      </div>
    </div>
  );
}
