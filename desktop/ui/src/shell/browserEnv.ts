// The shell's environment in the page: real timers, animation frames and the document.
import { isWindowsUserAgent } from "./media";
import { SEARCH_FIELD_ID } from "./SearchField";
import type { ShellEnv } from "./env";

const searchField = () => document.getElementById(SEARCH_FIELD_ID) as HTMLInputElement | null;

export const browserEnv: ShellEnv = {
  windows: isWindowsUserAgent(navigator.userAgent),
  nowMs: () => Date.now(),
  setTimeout: (run, ms) => window.setTimeout(run, ms),
  clearTimeout: (id) => window.clearTimeout(id),
  nextFrame: (run) => void requestAnimationFrame(() => run()),
  focusFilmstrip: () => {
    // A dialog or menu that opened meanwhile keeps the focus it took.
    if (document.activeElement?.closest(".vx-modal, .vx-popover, .vx-context-menu, .vx-fullscreen")) return;
    document.querySelector<HTMLElement>(".vx-filmstrip-viewport")?.focus({ preventScroll: true });
  },
  focusSearch: (select) => {
    const field = searchField();
    if (!field) return;
    field.focus();
    if (select) field.select();
    else field.setSelectionRange(field.value.length, field.value.length);
  },
  blurSearch: () => {
    const field = searchField();
    if (field && document.activeElement === field) field.blur();
  },
  isHidden: () => document.visibilityState === "hidden",
  onVisibilityChange: (run) => {
    document.addEventListener("visibilitychange", run);
    return () => document.removeEventListener("visibilitychange", run);
  },
};
