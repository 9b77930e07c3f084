// The list the filmstrip and the player follow: the loaded window, or while a search is active
// the matching moments, oldest first.
import type { SearchHit, TimelineFrameSummary } from "../bridge/records";
import { searchActive } from "./filter";

interface ListInputs {
  query: string;
  frames: TimelineFrameSummary[];
  hits: SearchHit[];
  matchingFrames: TimelineFrameSummary[] | null;
}

/**
 * A memoised list builder: the same inputs give the same array, so a change of list can be told
 * by identity.
 */
export function createDisplayedList(): (s: ListInputs) => TimelineFrameSummary[] {
  let last: { frames: unknown; hits: unknown; matching: unknown; active: boolean; list: TimelineFrameSummary[] } | null =
    null;
  return (s) => {
    const active = searchActive(s.query);
    if (
      last &&
      last.active === active &&
      last.frames === s.frames &&
      (!active || (last.hits === s.hits && last.matching === s.matchingFrames))
    ) {
      return last.list;
    }
    const list = active ? searchList(s) : s.frames;
    last = { frames: s.frames, hits: s.hits, matching: s.matchingFrames, active, list };
    return list;
  };
}

function searchList(s: ListInputs): TimelineFrameSummary[] {
  let list: TimelineFrameSummary[];
  if (s.matchingFrames && s.matchingFrames.length > 0) {
    list = [...s.matchingFrames];
  } else {
    const named = new Set(s.hits.map((hit) => hit.filename));
    list = s.frames.filter((frame) => named.has(frame.filename));
  }
  return list.sort((a, b) => a.startTime - b.startTime || a.id - b.id);
}

export interface MatchMeta {
  isMeaning: boolean;
  noteMatched: boolean;
  voiceMatched: boolean;
}

/** What the filmstrip marks on each matching moment. */
export function matchMetaByFilename(hits: readonly SearchHit[]): Map<string, MatchMeta> {
  const meta = new Map<string, MatchMeta>();
  for (const hit of hits) {
    meta.set(hit.filename, {
      isMeaning: hit.matchedMode === "meaning",
      noteMatched: hit.matchSources.includes("typedNote"),
      voiceMatched: hit.matchSources.includes("voiceTranscription"),
    });
  }
  return meta;
}
