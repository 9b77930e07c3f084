// The title bar's search field: typing opens the search and sets its query.
import { Close, Search } from "../ui/glyphs";
import { useShell, useShellState } from "./useShell";

export const SEARCH_FIELD_ID = "vx-search-field";

export function SearchField() {
  const shell = useShell();
  const query = useShellState((s) => s.query);
  return (
    <div className="vx-search" data-tour-anchor="search">
      <Search size={14} className="vx-search-icon" />
      <input
        id={SEARCH_FIELD_ID}
        className="vx-search-input"
        type="search"
        placeholder="Search Timeline"
        aria-label="Search Timeline"
        autoComplete="off"
        spellCheck={false}
        value={query}
        onFocus={() => shell.update({ searchOpen: true })}
        onChange={(event) => shell.update({ query: event.target.value, searchOpen: true })}
      />
      {query !== "" && (
        <button type="button" className="vx-search-clear" aria-label="Clear search" onClick={() => shell.closeSearch()}>
          <Close size={12} />
        </button>
      )}
    </div>
  );
}
