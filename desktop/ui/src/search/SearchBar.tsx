// The search sub-bar: the search mode, a hint about meaning search, the match counter and its
// stepper, and "Done".
import type { SearchMode } from "../bridge/records";
import { useShell, useShellState } from "../shell/useShell";
import { Choice } from "../ui/Choice";
import { ChevronLeft, ChevronRight } from "../ui/glyphs";
import { isModelUnavailable, matchNumber, shortQueryHint } from "./rules";

const MODES: { id: SearchMode; label: string; title: string }[] = [
  { id: "smart", label: "Smart", title: "Searches exact words on screen, notes, and meaning together" },
  { id: "exact", label: "Exact Match", title: "Matches exact words on screen, in notes, and app names" },
  { id: "meaning", label: "Meaning", title: "Finds related concepts even when the exact words differ" },
];

export function SearchBar() {
  const shell = useShell();
  const open = useShellState((s) => s.searchOpen || s.query !== "");
  const query = useShellState((s) => s.query);
  const mode = useShellState((s) => s.searchMode);
  const searching = useShellState((s) => s.searching);
  const error = useShellState((s) => s.searchError);
  const fallback = useShellState((s) => s.smartExactFallback);
  const modelReady = useShellState((s) => s.snapshot.semanticModelReady);
  const count = useShellState((s) => (shell.searchActive(s) ? shell.displayedList(s).length : 0));
  const selectedIndex = useShellState((s) => s.selectedIndex);
  if (!open) return null;

  const trimmed = query.trim();
  // Without a model a meaning search fails every time; that is said by the hint, not offered as a retry.
  const modelMissing = isModelUnavailable(error);
  const showHint =
    modelMissing || (error === null && ((mode === "meaning" && !modelReady) || (mode === "smart" && fallback && trimmed.length >= 3)));
  let status;
  if (searching) {
    status = (
      <span className="vx-search-status">
        <span className="vx-spinner" />
        Searching…
      </span>
    );
  } else if (modelMissing) {
    status = <span className="vx-search-status is-error">Meaning model not available</span>;
  } else if (error !== null) {
    status = (
      <span className="vx-search-status is-error">
        Search couldn’t finish
        <button type="button" className="vx-link-button" onClick={() => shell.update((s) => ({ searchRetry: s.searchRetry + 1 }))}>
          Try Again
        </button>
      </span>
    );
  } else if (count > 0) {
    status = (
      <span className="vx-search-status">
        {matchNumber(count, selectedIndex)} of {count}
        <span className="vx-stepper" role="group" aria-label="Step search matches">
          <button type="button" className="vx-tool-button" title="Older match (Enter)" aria-label="Older match" onClick={() => shell.stepSearch("older")}>
            <ChevronLeft size={14} />
          </button>
          <button type="button" className="vx-tool-button" title="Newer match (Shift+Enter)" aria-label="Newer match" onClick={() => shell.stepSearch("newer")}>
            <ChevronRight size={14} />
          </button>
        </span>
      </span>
    );
  } else if (trimmed.length >= 3) {
    status = <span className="vx-search-status">No matches</span>;
  } else {
    const hint = shortQueryHint(trimmed.length);
    status = hint && <span className="vx-search-status">{hint}</span>;
  }

  return (
    <div className="vx-search-bar" role="region" aria-label="Search options">
      <Choice label="Search mode" options={MODES} value={mode} onChoose={(id) => shell.update({ searchMode: id })} />
      {showHint && (
        <span className="vx-search-hint" role="status">
          {modelReady && !modelMissing ? "Showing exact matches while Meaning index prepares." : "Exact Match active until on-device Meaning model is installed."}
        </span>
      )}
      <span className="vx-search-bar-end">
        {status}
        <button type="button" className="vx-button" onClick={() => shell.closeSearch()}>
          Done
        </button>
      </span>
    </div>
  );
}
