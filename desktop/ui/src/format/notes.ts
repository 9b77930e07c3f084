// How a note is named in lists and menus. Lengths count UTF-16 code units, as the views do.
import type { NoteSummary } from "../bridge/records";

/** What a note says: its text, else its transcription, trimmed; blanks count as nothing. */
export function noteBody(note: Pick<NoteSummary, "text" | "transcription">): string {
  return note.text.trim() || (note.transcription ?? "").trim();
}

export function noteTitle(note: Pick<NoteSummary, "text" | "transcription" | "hasAudio">): string {
  const text = note.text.trim();
  if (text !== "") return cut(text, 25);
  const transcription = (note.transcription ?? "").trim();
  if (transcription !== "") return cut(transcription, 22);
  return note.hasAudio ? "Voice note" : "Note";
}

function cut(text: string, units: number): string {
  return text.length > units ? `${text.slice(0, units)}…` : text;
}
