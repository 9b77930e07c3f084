// What the shell is given: the bridge to the program, the page's environment, and the frame
// player's zoom once the player is shown.
import type { Invoke } from "../bridge/commands";
import type { EventName, EventPayloads } from "../bridge/events";
import type { ZoomOp } from "./keys";

export interface ShellBridge {
  invoke: Invoke;
  listen<E extends EventName>(name: E, handler: (payload: EventPayloads[E]) => void): Promise<() => void>;
}

export interface ShellEnv {
  /** The web view reaches the program's schemes only as http hosts. */
  windows: boolean;
  nowMs(): number;
  setTimeout(run: () => void, ms: number): number;
  clearTimeout(id: number): void;
  nextFrame(run: () => void): void;
  /** Focuses the filmstrip without scrolling. */
  focusFilmstrip(): void;
  /** Focuses the search field with the caret at its end, or selecting its text. */
  focusSearch(select: boolean): void;
  blurSearch(): void;
  /** Whether the page is hidden: its window closed, minimised or wholly covered. */
  isHidden(): boolean;
  /** Calls `run` whenever the page is hidden or shown again; returns the undo. */
  onVisibilityChange(run: () => void): () => void;
}

/** What the frame player offers the shell's keys. */
export interface PlayerControls {
  zoom(op: ZoomOp): void;
  isZoomed(): boolean;
}
