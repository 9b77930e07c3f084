// One note, read or played, with its actions.
import { useVoicePlayer } from "../audio/useVoicePlayer";
import { clockDuration } from "../format/durations";
import { noteBody } from "../format/notes";
import { weekdayMonthDayTime } from "../format/time";
import { copyNoteText } from "../player/momentActions";
import { useShell, useShellState } from "../shell/useShell";
import { Dialog, DialogHeader } from "../ui/Dialog";
import { Pause, Play } from "../ui/glyphs";

export function NoteViewerDialog() {
  const shell = useShell();
  const note = useShellState((s) => s.viewedNote)!;
  const player = useVoicePlayer("viewer");
  const close = () => shell.update({ viewedNote: null });
  const mine = player.owner === "viewer" && player.noteId === note.id;
  const duration = (mine ? player.duration : null) ?? note.audioDurationSecs ?? 0;
  const position = mine ? player.position : 0;
  const progress = duration > 0 ? Math.round((position / duration) * 100) : 0;
  const text = noteBody(note);
  const body =
    text !== ""
      ? text
      : note.transcriptionStatus === "pending"
        ? "Transcribing on device…"
        : "No transcript available for this voice note.";

  return (
    <Dialog label="Note" onEscape={close}>
      <DialogHeader title={note.hasAudio ? "Voice Note" : "Note"} subtitle={weekdayMonthDayTime(note.createdAt)} onClose={close} />
      {note.hasAudio && (
        <div className="vx-inline-player">
          <button
            type="button"
            className="vx-tool-button"
            aria-label={mine && player.playing ? "Pause voice note" : "Play voice note"}
            onClick={() => void shell.voice.toggle(note.id, "viewer")}
          >
            {mine && player.playing ? <Pause size={14} /> : <Play size={14} />}
          </button>
          <span className="vx-progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={progress}>
            <span style={{ width: `${progress}%` }} />
          </span>
          <span className="vx-muted">
            {clockDuration(position)} / {clockDuration(duration)}
          </span>
        </div>
      )}
      {player.owner === "viewer" && player.error !== null && (
        <div className="vx-banner is-warning" role="alert">
          {player.error}
        </div>
      )}
      <p className="vx-note-body">{body}</p>
      <div className="vx-dialog-buttons">
        <button
          type="button"
          className="vx-button is-critical"
          onClick={() => {
            close();
            shell.update({ deleteTarget: { kind: "note", note } });
          }}
        >
          Delete…
        </button>
        {text !== "" && (
          <button type="button" className="vx-button" onClick={() => void copyNoteText(shell, text)}>
            Copy
          </button>
        )}
        <button
          type="button"
          className="vx-button"
          onClick={() => {
            close();
            shell.update((s) => ({ noteTarget: s.selectedFrame, editedNote: note, modal: note.hasAudio ? "voice" : "note" }));
          }}
        >
          {note.hasAudio ? "Replace…" : "Edit"}
        </button>
        <button type="button" className="vx-button is-primary" onClick={close}>
          Done
        </button>
      </div>
    </Dialog>
  );
}
