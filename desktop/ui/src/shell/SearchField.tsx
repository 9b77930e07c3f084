// The title bar's search field: typing opens the search and sets its query; Enter steps to the
// older match and Shift+Enter to the newer one.
import { useRef } from "react";
import { Close, Search } from "../ui/glyphs";
import { useShell, useShellState } from "./useShell";

export const SEARCH_FIELD_ID = "vx-search-field";

export function SearchField() {
  const shell = useShell();
  const query = useShellState((s) => s.query);
  const composing = useRef(false);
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
        onCompositionStart={() => (composing.current = true)}
        onCompositionEnd={() => (composing.current = false)}
        onKeyDown={(event) => {
          if (event.key !== "Enter" || composing.current || event.nativeEvent.isComposing) return;
          event.preventDefault();
          if (shell.searchActive() && shell.displayedList().length > 0) shell.stepSearch(event.shiftKey ? "newer" : "older");
        }}
      />
      {query !== "" && (
        <button type="button" className="vx-search-clear" aria-label="Clear search" onClick={() => shell.closeSearch()}>
          <Close size={12} />
        </button>
      )}
    </div>
  );
}
