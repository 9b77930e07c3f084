// Writing, editing, recording or replacing a moment's note. One dialog leaves at most one new
// voice note: a recording made again replaces the one saved before it.
import { useEffect, useRef, useState } from "react";
import type { VoiceNoteRecordingResult } from "../bridge/records";
import { errorText } from "../bridge/transport";
import { useVoicePlayer } from "../audio/useVoicePlayer";
import { clockDuration, spokenDuration } from "../format/durations";
import { longDayTime } from "../format/time";
import { useShell, useShellState } from "../shell/useShell";
import { ConfirmBanner } from "../ui/ConfirmBanner";
import { Dialog, DialogHeader } from "../ui/Dialog";
import { Play, Stop } from "../ui/glyphs";
import { useTurns } from "../ui/useTurns";

type Mode = "text" | "voice";
/** Where the dialog's one recording stands; "starting" and "saving" wait for the program's answer. */
type Phase = "idle" | "starting" | "recording" | "saving";

export function NoteEditorDialog() {
  const shell = useShell();
  const modal = useShellState((s) => s.modal);
  const target = useShellState((s) => s.noteTarget);
  const selected = useShellState((s) => s.selectedFrame);
  const edited = useShellState((s) => s.editedNote);
  const moment = target ?? selected;
  const replacing = edited?.hasAudio === true;
  const editingText = edited !== null && !edited.hasAudio;
  const [mode, setMode] = useState<Mode>(replacing || modal === "voice" ? "voice" : "text");
  const [text, setText] = useState(editingText ? edited.text : "");
  const [prompt, setPrompt] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [phase, setPhaseState] = useState<Phase>("idle");
  const [seconds, setSeconds] = useState(0);
  const [saved, setSaved] = useState<VoiceNoteRecordingResult | null>(null);
  // Read by the answers and the teardown, which must see the phase as it is, not as it was rendered.
  const phaseRef = useRef<Phase>("idle");
  const setPhase = (next: Phase) => {
    phaseRef.current = next;
    setPhaseState(next);
  };
  // A start still in flight when the user cancels, or the dialog goes, loses its turn and is
  // cancelled once it answers: cancelling before it answers could reach the program first.
  const startTurns = useTurns();
  const recording = phase === "recording" || phase === "saving";
  const player = useVoicePlayer("editor");

  // A recording never outlives the dialog.
  useEffect(
    () => () => {
      if (phaseRef.current === "recording") shell.call("cancel_voice_recording").catch(() => undefined);
    },
    [shell],
  );

  useEffect(() => {
    if (!recording) return;
    setSeconds(0);
    const timer = window.setInterval(() => setSeconds((s) => s + 1), 1000);
    return () => window.clearInterval(timer);
  }, [recording]);

  // A recording being saved is left to finish: the user already asked to keep it.
  const cancelRecording = () => {
    if (phaseRef.current === "starting") {
      startTurns.drop();
      setPhase("idle");
    } else if (phaseRef.current === "recording") {
      setPhase("idle");
      shell.call("cancel_voice_recording").catch(() => undefined);
    }
  };

  const close = () => shell.update({ modal: "none", editedNote: null, noteTarget: null });

  const unsaved = () => {
    const trimmed = text.trim();
    return trimmed !== "" && trimmed !== (editingText ? edited.text.trim() : "");
  };

  const askClose = () => {
    cancelRecording();
    if (mode === "text" && unsaved() && !prompt) setPrompt(true);
    else close();
  };

  const saveText = async () => {
    const trimmed = text.trim();
    if (trimmed === "") return;
    try {
      if (editingText) {
        await shell.call("update_note_text", { noteId: edited.id, text: trimmed });
        shell.showToast("Note Updated", "success");
      } else if (moment) {
        await shell.call("save_text_note", { filename: moment.filename, text: trimmed });
        shell.showToast("Note Saved", "success");
      } else return;
      void shell.refreshLabelsAndNotes();
      void shell.reloadAtWindowStart();
      close();
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const startRecording = async () => {
    if (phaseRef.current !== "idle") return;
    shell.voice.release("editor");
    setError(null);
    setPhase("starting");
    const current = startTurns.take();
    try {
      await shell.call("start_voice_recording");
      if (current()) setPhase("recording");
      else shell.call("cancel_voice_recording").catch(() => undefined);
    } catch (failure) {
      if (!current()) return;
      setPhase("idle");
      setError(errorText(failure));
    }
  };

  const stopAndSave = async () => {
    if (phaseRef.current !== "recording") return;
    setPhase("saving");
    const replaceNoteId = saved?.noteId ?? (replacing ? edited.id : null);
    try {
      const result = await shell.call("stop_voice_recording", { filename: moment?.filename ?? null, replaceNoteId });
      setPhase("idle");
      setSaved(result);
      shell.showToast(replaceNoteId !== null ? "Voice Note Replaced" : "Voice Note Saved", "success");
      void shell.refreshLabelsAndNotes();
      void shell.reloadAtWindowStart();
    } catch (failure) {
      setPhase("idle");
      setError(errorText(failure));
    }
  };

  const switchMode = (next: Mode) => {
    if (next === mode) return;
    if (mode === "voice") cancelRecording();
    setPrompt(false);
    setMode(next);
  };

  const title = replacing ? "Replace Voice Note" : editingText ? "Edit Note" : "New Note";
  const previewing = player.owner === "editor" && player.playing && saved !== null && player.noteId === saved.noteId;

  return (
    <Dialog label={title} className="vx-dialog vx-note-editor" initialFocus="textarea" onEscape={askClose}>
      <DialogHeader title={title} subtitle={moment ? longDayTime(moment.startTime) : "Current moment"} onClose={edited ? askClose : undefined}>
        {!edited && (
          <div className="vx-segmented" role="tablist" aria-label="Note type">
            {(["text", "voice"] as const).map((m) => (
              <button
                key={m}
                type="button"
                role="tab"
                aria-selected={mode === m}
                className={mode === m ? "is-selected" : ""}
                onClick={() => switchMode(m)}
              >
                {m === "text" ? "Text" : "Voice"}
              </button>
            ))}
          </div>
        )}
      </DialogHeader>

      {mode === "text" ? (
        <>
          <textarea
            className="vx-text-area"
            rows={5}
            placeholder="Write a note for this moment…"
            aria-label="Note text"
            value={text}
            onChange={(event) => {
              setText(event.target.value);
              setPrompt(false);
            }}
            onKeyDown={(event) => {
              if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
                event.preventDefault();
                void saveText();
              }
            }}
          />
          {error !== null && (
            <div className="vx-banner is-critical" role="alert">
              {error}
            </div>
          )}
          {prompt && (
            <ConfirmBanner tone="warning" message="Discard your unsaved note?">
              <button type="button" className="vx-button is-critical" onClick={close}>
                Discard
              </button>
              <button type="button" className="vx-button" onClick={() => setPrompt(false)}>
                Keep Editing
              </button>
            </ConfirmBanner>
          )}
          <div className="vx-dialog-buttons">
            <span className="vx-muted vx-dialog-hint">Ctrl+Enter to save</span>
            <button type="button" className="vx-button" onClick={askClose}>
              Cancel
            </button>
            <button
              type="button"
              className="vx-button is-primary"
              disabled={text.trim() === "" || (!editingText && !moment)}
              onClick={() => void saveText()}
            >
              {editingText ? "Save Changes" : "Save Note"}
            </button>
          </div>
        </>
      ) : (
        <>
          <p className="vx-muted">Voice notes stay encrypted on this computer (up to 5 minutes).</p>
          {recording && (
            <div className="vx-recording-pill" role="status">
              <span className="vx-status-dot" />
              Recording {clockDuration(seconds)}
            </div>
          )}
          {saved && !recording && (
            <div className="vx-card vx-saved-voice">
              <button
                type="button"
                className="vx-tool-button"
                aria-label={previewing ? "Stop preview" : "Play preview"}
                onClick={() => void shell.voice.toggle(saved.noteId, "editor")}
              >
                {previewing ? <Stop size={12} /> : <Play size={12} />}
              </button>
              <span>Saved · {spokenDuration(saved.durationSecs)}</span>
              <button type="button" className="vx-button" disabled={phase !== "idle"} onClick={() => void startRecording()}>
                Record Again
              </button>
              {saved.transcription && <p>{saved.transcription}</p>}
            </div>
          )}
          {(error ?? (player.owner === "editor" ? player.error : null)) !== null && (
            <div className="vx-banner is-critical" role="alert">
              {error ?? player.error}
            </div>
          )}
          <div className="vx-dialog-buttons">
            <button type="button" className="vx-button" onClick={askClose}>
              {saved ? "Done" : "Cancel"}
            </button>
            {recording ? (
              <button type="button" className="vx-button is-critical" disabled={phase === "saving"} onClick={() => void stopAndSave()}>
                Stop &amp; Save
              </button>
            ) : (
              !saved && (
                <button type="button" className="vx-button is-primary" disabled={phase !== "idle"} onClick={() => void startRecording()}>
                  {replacing ? "Start Replacement Recording" : "Start Recording"}
                </button>
              )
            )}
          </div>
        </>
      )}
    </Dialog>
  );
}
