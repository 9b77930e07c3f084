// The frame of every dialog: a backdrop, the focus taken and kept inside, Escape handed to the
// dialog, and a header with its title and close button.
import { useRef, type ReactNode } from "react";
import { useDialogFocus } from "../dom/focus";
import { useShell } from "../shell/useShell";
import { Close } from "./glyphs";

interface DialogProps {
  label: string;
  role?: "dialog" | "alertdialog";
  className?: string;
  /** A selector for the element that takes the focus; the dialog itself when none. */
  initialFocus?: string;
  onEscape?: () => void;
  children: ReactNode;
}

export function Dialog({ label, role = "dialog", className = "vx-dialog", initialFocus, onEscape, children }: DialogProps) {
  const shell = useShell();
  const ref = useRef<HTMLDivElement>(null);
  useDialogFocus(ref, { initial: initialFocus, fallback: () => shell.focusFilmstrip() });
  return (
    <div className="vx-modal-backdrop">
      <div
        ref={ref}
        className={`vx-modal ${className}`}
        role={role}
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        onKeyDown={(event) => {
          if (event.key !== "Escape" || !onEscape) return;
          event.preventDefault();
          event.stopPropagation();
          onEscape();
        }}
      >
        {children}
      </div>
    </div>
  );
}

export function DialogHeader({ title, subtitle, onClose, children }: { title: string; subtitle?: string; onClose?: () => void; children?: ReactNode }) {
  return (
    <header className="vx-dialog-header">
      <div>
        <h2>{title}</h2>
        {subtitle !== undefined && <p className="vx-muted">{subtitle}</p>}
      </div>
      {children}
      {onClose && (
        <button type="button" className="vx-tool-button" aria-label="Close" onClick={onClose}>
          <Close size={14} />
        </button>
      )}
    </header>
  );
}
