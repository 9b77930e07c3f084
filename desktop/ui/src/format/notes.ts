// How a note is named in lists and menus. Lengths count UTF-16 code units, as the views do.
import type { NoteSummary } from "../bridge/records";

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
