// Pieces the popovers share: the focused search field with its clear button, rows driven by
// arrows and Enter, and the close that gives the filmstrip the focus.
import { useState, type KeyboardEvent, type ReactNode } from "react";
import { useShell } from "../shell/useShell";
import { Check, Close, Search } from "../ui/glyphs";

export function usePopoverClose(): () => void {
  const shell = useShell();
  return () => {
    shell.closePopover();
    shell.focusFilmstrip();
  };
}

interface PopoverSearchProps {
  value: string;
  placeholder: string;
  clearLabel: string;
  onChange: (value: string) => void;
  onKeyDown?: (event: KeyboardEvent<HTMLInputElement>) => void;
}

export function PopoverSearch({ value, placeholder, clearLabel, onChange, onKeyDown }: PopoverSearchProps) {
  return (
    <div className="vx-popover-search">
      <Search size={13} />
      <input
        type="text"
        autoFocus
        placeholder={placeholder}
        aria-label={placeholder}
        autoComplete="off"
        spellCheck={false}
        value={value}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={onKeyDown}
      />
      {value !== "" && (
        <button type="button" className="vx-search-clear" aria-label={clearLabel} onClick={() => onChange("")}>
          <Close size={11} />
        </button>
      )}
    </div>
  );
}

/**
 * The active row of a list driven from its search field: arrows move it between 0 and `last`,
 * Enter acts on it, and a new search text starts again at the first row.
 */
export function useActiveRow(last: number, onEnter: (row: number) => void) {
  const [active, setActive] = useState(0);
  const at = Math.min(active, Math.max(0, last));
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "ArrowDown") {
      event.preventDefault();
      setActive(Math.min(last, at + 1));
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      setActive(Math.max(0, at - 1));
    } else if (event.key === "Enter") {
      event.preventDefault();
      if (last >= 0) onEnter(at);
    }
  };
  return { active: at, setActive, onKeyDown, reset: () => setActive(0) };
}

export function Tick({ on }: { on: boolean }) {
  return <span className="vx-tick">{on && <Check size={12} />}</span>;
}

export function Checkbox({ checked }: { checked: boolean }) {
  return <span className={`vx-checkbox${checked ? " is-checked" : ""}`}>{checked && <Check size={10} />}</span>;
}

export function SectionTitle({ children }: { children: ReactNode }) {
  return <div className="vx-popover-section">{children}</div>;
}
