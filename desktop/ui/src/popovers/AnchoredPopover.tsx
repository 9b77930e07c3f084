// The frame of every title-bar popover: placed under its anchor and kept inside the window,
// closed by a press outside it or by Escape, which give the focus back to the filmstrip.
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useNativeListener } from "../dom/listeners";
import { placePopover, UNPLACED, type Align } from "./rules";

export interface AnchoredPopoverProps {
  /** The value of the anchor's data-popover-anchor attribute. */
  anchor: string;
  width: number;
  align?: Align;
  label: string;
  className?: string;
  onClose: () => void;
  children: ReactNode;
}

export function anchorElement(anchor: string): HTMLElement | null {
  return document.querySelector<HTMLElement>(`[data-popover-anchor="${anchor}"]`);
}

export function AnchoredPopover({ anchor, width, align = "right", label, className, onClose, children }: AnchoredPopoverProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState({ ...UNPLACED, width: Math.min(width, window.innerWidth - 20) });

  // A popover without a field of its own takes the focus itself, so its keys work at once.
  useLayoutEffect(() => {
    const popover = ref.current;
    if (popover && !popover.contains(document.activeElement)) popover.focus({ preventScroll: true });
  }, []);

  useLayoutEffect(() => {
    const measure = () => {
      const element = anchorElement(anchor);
      const rect = element?.getBoundingClientRect() ?? null;
      setPlace(placePopover(rect && rect.width + rect.height > 0 ? rect : null, width, align, { width: window.innerWidth, height: window.innerHeight }));
    };
    measure();
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, [anchor, width, align]);

  // Seen before any other handler: a press on the anchor is left to the anchor's own toggle.
  useNativeListener(
    document,
    "pointerdown",
    (event) => {
      const target = event.target as Node;
      if (ref.current?.contains(target) || anchorElement(anchor)?.contains(target)) return;
      onClose();
    },
    { capture: true },
  );

  return (
    <div
      ref={ref}
      className={`vx-popover vx-popover-anchored${className ? ` ${className}` : ""}`}
      role="dialog"
      aria-label={label}
      style={{ left: place.left, top: place.top, width: place.width, maxHeight: place.maxHeight }}
      tabIndex={-1}
      onKeyDown={(event) => {
        if (event.key === "Escape") {
          event.preventDefault();
          event.stopPropagation();
          onClose();
          return;
        }
        // Outside a field, the arrows walk the popover's rows.
        const active = document.activeElement;
        if ((event.key !== "ArrowDown" && event.key !== "ArrowUp") || active instanceof HTMLInputElement) return;
        const rows = [...(ref.current?.querySelectorAll<HTMLElement>(".vx-popover-row") ?? [])];
        if (rows.length === 0) return;
        event.preventDefault();
        event.stopPropagation();
        const at = rows.indexOf(active as HTMLElement);
        const down = event.key === "ArrowDown";
        rows[at < 0 ? (down ? 0 : rows.length - 1) : (at + (down ? 1 : -1) + rows.length) % rows.length].focus();
      }}
    >
      {children}
    </div>
  );
}
