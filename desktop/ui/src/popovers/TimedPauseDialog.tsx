// What to do when the pause is toggled during a timed pause.
import { clockTime } from "../format/time";
import { useShell, useShellState } from "../shell/useShell";
import { Dialog, DialogHeader } from "../ui/Dialog";
import { cancelTimedPause, extendTimedPause } from "./recordingActions";

export function TimedPauseDialog() {
  const shell = useShell();
  const resumesAt = useShellState((s) => s.timedPause.resumesAtUnix);
  const close = () => shell.update({ timedPauseDialog: false });
  return (
    <Dialog label="Timed Pause Active" role="alertdialog" className="vx-confirm">
      <DialogHeader title="Timed Pause Active" onClose={close} />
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
    </Dialog>
  );
}
