// Dialogs and full-screen views take the focus when they open, keep Tab inside, and give the
// focus back when they close.
import { useEffect, type RefObject } from "react";

const FOCUSABLE =
  'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/**
 * While mounted, the element (or the first element matching `initial` inside it) has the focus
 * and Tab cycles within it. On unmount the focus returns where it was, or to `fallback` when
 * that element is gone.
 */
export function useDialogFocus(ref: RefObject<HTMLElement | null>, options: { initial?: string; fallback?: () => void } = {}) {
  const { initial, fallback } = options;
  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    const previous = document.activeElement as HTMLElement | null;
    const first = initial ? dialog.querySelector<HTMLElement>(initial) : null;
    (first ?? dialog).focus({ preventScroll: true });
    const trap = (event: KeyboardEvent) => {
      if (event.key !== "Tab") return;
      const items = [...dialog.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.offsetParent !== null);
      if (items.length === 0) {
        event.preventDefault();
        return;
      }
      const at = items.indexOf(document.activeElement as HTMLElement);
      const next = event.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : at < 0 || at === items.length - 1 ? 0 : at + 1;
      event.preventDefault();
      items[next].focus();
    };
    dialog.addEventListener("keydown", trap);
    return () => {
      dialog.removeEventListener("keydown", trap);
      if (previous && previous.isConnected && previous !== document.body) previous.focus({ preventScroll: true });
      else fallback?.();
    };
    // The dialog takes the focus once, when it opens.
  }, [ref]);
}
