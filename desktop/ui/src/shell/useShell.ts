// How views reach the shell: the instance from context, and a slice of its state that re-renders
// the view when it changes.
import { createContext, useContext, useSyncExternalStore } from "react";
import type { Shell } from "./shell";
import type { ShellState } from "./state";

export const ShellContext = createContext<Shell | null>(null);

export function useShell(): Shell {
  const shell = useContext(ShellContext);
  if (!shell) throw new Error("a view was rendered outside the shell");
  return shell;
}

/** The selected part of the state; the selector must return a stored value or a primitive. */
export function useShellState<T>(select: (state: ShellState) => T): T {
  const shell = useShell();
  return useSyncExternalStore(shell.subscribe, () => select(shell.getState()));
}
