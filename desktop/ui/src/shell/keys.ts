// The window's key map: which action a key press asks for in the shell's present state. The
// shell performs the action; this file only decides.
import type { PopoverId } from "./state";

export type EscapeTarget =
  | "contextMenu"
  | "deleteConfirm"
  | "timedPauseDialog"
  | "labelEditor"
  | "noteViewer"
  | "popover"
  | "modal"
  | "sidebar"
  | "search"
  | "zoom"
  | "tour";

export interface EscapeInputs {
  contextMenuOpen: boolean;
  deleteConfirmOpen: boolean;
  timedPauseDialogOpen: boolean;
  labelEditorOpen: boolean;
  noteViewerOpen: boolean;
  popoverOpen: boolean;
  modalOpen: boolean;
  sidebarOpen: boolean;
  searchOpen: boolean;
  query: string;
  zoomed: boolean;
  tourRunning: boolean;
}

/** What Escape closes: the first open one, in this order. */
export function escapeTarget(s: EscapeInputs): EscapeTarget | null {
  if (s.contextMenuOpen) return "contextMenu";
  if (s.deleteConfirmOpen) return "deleteConfirm";
  if (s.timedPauseDialogOpen) return "timedPauseDialog";
  if (s.labelEditorOpen) return "labelEditor";
  if (s.noteViewerOpen) return "noteViewer";
  if (s.popoverOpen) return "popover";
  if (s.modalOpen) return "modal";
  if (s.sidebarOpen) return "sidebar";
  if (s.searchOpen || s.query !== "") return "search";
  if (s.zoomed) return "zoom";
  if (s.tourRunning) return "tour";
  return null;
}

export interface KeyPress {
  key: string;
  ctrl: boolean;
  meta: boolean;
  alt: boolean;
  shift: boolean;
  composing: boolean;
  /** The focus is in an input, text area, select or editable element. */
  inEditable: boolean;
  /** Text is selected somewhere on the page. */
  textSelected: boolean;
}

export interface KeyContext {
  escape: EscapeTarget | null;
  tourRunning: boolean;
  mainKeysEnabled: boolean;
  popoverOpen: boolean;
  contextMenuOpen: boolean;
  listEmpty: boolean;
}

export type ZoomOp = "in" | "out" | "reset" | "actual";

export type KeyAction =
  | { type: "escape"; target: EscapeTarget }
  | { type: "tourNext" }
  | { type: "tourBack" }
  | { type: "tourHold" }
  | { type: "typeToSearch"; text: string }
  | { type: "step"; direction: -1 | 1; count: 1 | 10; fast: boolean }
  | { type: "home" }
  | { type: "end" }
  | { type: "copyImage" }
  | { type: "openSearch" }
  | { type: "togglePopover"; popover: PopoverId; refresh: "apps" | "labelsAndNotes" | null }
  | { type: "toggleRecordingPause" }
  | { type: "openNoteEditor"; modal: "note" | "voice" }
  | { type: "toggleSidebar" }
  | { type: "jumpToNow" }
  | { type: "clearAllFilters" }
  | { type: "hideWindow" }
  | { type: "openSettings" }
  | { type: "zoom"; op: ZoomOp };

/** The action and whether the web view's own handling of the key is to be prevented. */
export interface KeyDecision {
  action: KeyAction;
  preventDefault: boolean;
}

const LETTER_OR_DIGIT = /^[\p{L}\p{N}]$/u;

const CTRL_KEYS: Readonly<Record<string, KeyAction>> = {
  f: { type: "openSearch" },
  j: { type: "togglePopover", popover: "time", refresh: null },
  p: { type: "togglePopover", popover: "apps", refresh: "apps" },
  r: { type: "toggleRecordingPause" },
  e: { type: "togglePopover", popover: "exclude", refresh: "apps" },
  l: { type: "togglePopover", popover: "labels", refresh: "labelsAndNotes" },
  o: { type: "togglePopover", popover: "notes", refresh: "labelsAndNotes" },
  t: { type: "openNoteEditor", modal: "note" },
  d: { type: "openNoteEditor", modal: "voice" },
  i: { type: "toggleSidebar" },
  n: { type: "jumpToNow" },
  u: { type: "clearAllFilters" },
  w: { type: "hideWindow" },
  ",": { type: "openSettings" },
  "=": { type: "zoom", op: "in" },
  "+": { type: "zoom", op: "in" },
  "-": { type: "zoom", op: "out" },
  "0": { type: "zoom", op: "reset" },
  "1": { type: "zoom", op: "actual" },
};

export function resolveKey(press: KeyPress, context: KeyContext): KeyDecision | null {
  const act = (action: KeyAction, preventDefault = true): KeyDecision => ({ action, preventDefault });
  const modified = press.ctrl || press.meta || press.alt;

  if (press.key === "Escape") return context.escape ? act({ type: "escape", target: context.escape }, false) : null;

  if (context.tourRunning && !modified && !press.inEditable) {
    if (press.key === "ArrowRight" || press.key === "Enter") return act({ type: "tourNext" });
    if (press.key === "ArrowLeft") return act({ type: "tourBack" });
    return act({ type: "tourHold" }, false);
  }

  if (!context.mainKeysEnabled) return null;

  const overlayOpen = context.popoverOpen || context.contextMenuOpen;
  if (!modified && !press.inEditable && !overlayOpen) {
    if (!press.composing && LETTER_OR_DIGIT.test(press.key)) return act({ type: "typeToSearch", text: press.key });
    const count = press.shift ? 10 : 1;
    switch (press.key) {
      case "ArrowLeft":
      case "ArrowUp":
        return act({ type: "step", direction: -1, count, fast: press.shift });
      case "ArrowRight":
      case "ArrowDown":
        return act({ type: "step", direction: 1, count, fast: press.shift });
      case "Home":
        return act({ type: "home" });
      case "End":
        return act({ type: "end" });
    }
  }

  if (!(press.ctrl || press.meta)) return null;
  if (press.key === "ArrowLeft" || press.key === "ArrowRight") {
    if (press.inEditable || overlayOpen || context.listEmpty) return null;
    return act({ type: "step", direction: press.key === "ArrowLeft" ? -1 : 1, count: 10, fast: true });
  }
  const key = press.key.toLowerCase();
  if (key === "c") return press.inEditable || press.textSelected ? null : act({ type: "copyImage" });
  const action = CTRL_KEYS[key];
  return action ? act(action) : null;
}
