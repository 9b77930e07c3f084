// The search's counting and stepping rules.

/** The number shown for the selected match: the newest is 1, the oldest n. */
export function matchNumber(count: number, selectedIndex: number): number {
  return Math.max(1, Math.min(count, count - selectedIndex));
}

/** The position after a step to the older or newer match, wrapping at both ends. */
export function stepMatch(selectedIndex: number, count: number, toward: "older" | "newer"): number {
  const at = Math.min(count - 1, Math.max(0, selectedIndex));
  return (at + (toward === "older" ? -1 : 1) + count) % count;
}

/** What the sub-bar says while a query is too short to search. */
export function shortQueryHint(trimmedLength: number): string | null {
  if (trimmedLength === 1) return "Type 2 more characters to search";
  if (trimmedLength === 2) return "Type one more character to search";
  return null;
}

/** The program's answer to a meaning search while no model is loaded: asking again cannot help. */
export const MODEL_UNAVAILABLE_ERROR = "semantic embedder unavailable: embedder unavailable";

export function isModelUnavailable(error: string | null): boolean {
  return error === MODEL_UNAVAILABLE_ERROR;
}
