// The notes of the timeline: find one, play a voice note, jump to its moment, or narrow the
// timeline to moments with notes.
import { useState } from "react";
import type { NoteSummary } from "../bridge/records";
import { useVoicePlayer } from "../audio/useVoicePlayer";
import { spokenDuration } from "../format/durations";
import { noteBody } from "../format/notes";
import { monthDayTime } from "../format/time";
import { AnchoredPopover } from "../popovers/AnchoredPopover";
import { Checkbox, PopoverSearch, useActiveRow, usePopoverClose } from "../popovers/parts";
import { useShell, useShellState } from "../shell/useShell";
import { Pencil, Play, Stop, Trash } from "../ui/glyphs";

export function noteMatches(note: NoteSummary, search: string): boolean {
  const text = search.trim().toLowerCase();
  return note.text.toLowerCase().includes(text) || (note.transcription ?? "").toLowerCase().includes(text);
}

export function NotesPopover() {
  const shell = useShell();
  const close = usePopoverClose();
  const notes = useShellState((s) => s.notes);
  const onlyWithNotes = useShellState((s) => s.onlyWithNotes);
  const player = useVoicePlayer("popover");
  const [search, setSearch] = useState("");
  const rows = notes.filter((note) => noteMatches(note, search));

  const leave = () => {
    shell.voice.stop();
    shell.closePopover();
  };
  const jump = (note: NoteSummary) => {
    leave();
    if (note.filename !== "") void shell.jumpToFilename(note.filename);
    shell.focusFilmstrip();
  };
  const edit = (note: NoteSummary) => {
    leave();
    shell.update((s) => ({ noteTarget: s.selectedFrame, editedNote: note, modal: note.hasAudio ? "voice" : "note" }));
  };
  const keys = useActiveRow(rows.length - 1, (row) => rows[row] && jump(rows[row]));
  const error = player.owner === "popover" ? player.error : null;

  return (
    <AnchoredPopover anchor="notes" width={320} align="right" label="Notes" onClose={close}>
      <PopoverSearch
        value={search}
        placeholder="Search notes"
        clearLabel="Clear notes search"
        onChange={(value) => {
          setSearch(value);
          keys.reset();
        }}
        onKeyDown={keys.onKeyDown}
      />
      <button
        type="button"
        role="checkbox"
        aria-checked={onlyWithNotes}
        className="vx-popover-row"
        onClick={() => shell.update((s) => ({ onlyWithNotes: !s.onlyWithNotes }))}
      >
        <Checkbox checked={onlyWithNotes} />
        <span className="vx-popover-main">Show Moments with Notes</span>
        <span className="vx-popover-side">{notes.length}</span>
      </button>
      {error !== null && (
        <div className="vx-banner is-warning" role="alert">
          {error}
        </div>
      )}
      <div className="vx-popover-list">
        {rows.map((note, i) => {
          const playing = player.owner === "popover" && player.noteId === note.id && player.playing;
          const main = noteBody(note) || "Voice recording";
          const duration = note.hasAudio && note.audioDurationSecs ? ` · ${spokenDuration(note.audioDurationSecs)}` : "";
          return (
            <div
              key={note.id}
              className={`vx-popover-item vx-popover-item-row${keys.active === i ? " is-active" : ""}`}
              onMouseEnter={() => keys.setActive(i)}
            >
              {note.hasAudio && (
                <button
                  type="button"
                  className={`vx-tool-button vx-play-button${playing ? " is-playing" : ""}`}
                  aria-label={playing ? "Stop voice note" : "Play voice note"}
                  onClick={() => void shell.voice.toggle(note.id, "popover")}
                >
                  {playing ? <Stop size={12} /> : <Play size={12} />}
                </button>
              )}
              <button type="button" className="vx-popover-row vx-note-row" onClick={() => jump(note)}>
                <span className="vx-popover-main">{main}</span>
                <span className="vx-popover-meta">
                  {monthDayTime(note.createdAt)}
                  {duration}
                </span>
              </button>
              <span className="vx-row-actions">
                <button
                  type="button"
                  className="vx-tool-button"
                  title={note.hasAudio ? "Replace Voice Note…" : "Edit"}
                  aria-label={note.hasAudio ? "Replace voice note" : "Edit note"}
                  onClick={() => edit(note)}
                >
                  <Pencil size={13} />
                </button>
                <button
                  type="button"
                  className="vx-tool-button is-critical"
                  title="Delete Note…"
                  aria-label="Delete note"
                  onClick={() => {
                    leave();
                    shell.update({ deleteTarget: { kind: "note", note } });
                  }}
                >
                  <Trash size={13} />
                </button>
              </span>
            </div>
          );
        })}
        {rows.length === 0 && (
          <p className="vx-popover-hint">{notes.length === 0 ? "No notes yet. Press Ctrl+T or Ctrl+D to add one." : "No notes match your search."}</p>
        )}
      </div>
      <div className="vx-popover-separator" role="separator" />
      <button
        type="button"
        className="vx-popover-row"
        onClick={() => {
          leave();
          shell.openNoteEditor("note");
        }}
      >
        <span className="vx-popover-main">New Note</span>
      </button>
    </AnchoredPopover>
  );
}
