// The state every view reads, and the reactions that follow its changes: an update runs each
// reaction until the state stops changing, then tells the subscribers once.
import type { Invoke } from "../bridge/commands";
import { initialShellState, type ShellState } from "./state";

export type Patch = Partial<ShellState> | ((state: ShellState) => Partial<ShellState>);
export type Reaction = (previous: ShellState, next: ShellState) => void;

/** The state and the program's commands: what every action of the page is given to work with. */
export interface StateAndCommands {
  call: Invoke;
  getState(): ShellState;
  update(patch: Patch): void;
}

export class ShellStore {
  protected state = initialShellState();
  private readonly subscribers = new Set<() => void>();
  private readonly reactions: Reaction[] = [];
  private reacted = this.state;
  private draining = false;

  getState = (): ShellState => this.state;

  subscribe = (run: () => void): (() => void) => {
    this.subscribers.add(run);
    return () => this.subscribers.delete(run);
  };

  update(patch: Patch): void {
    const changes = typeof patch === "function" ? patch(this.state) : patch;
    this.state = { ...this.state, ...changes };
    if (this.draining) return;
    this.draining = true;
    try {
      while (this.reacted !== this.state) {
        const previous = this.reacted;
        this.reacted = this.state;
        for (const react of this.reactions) react(previous, this.reacted);
      }
    } finally {
      this.draining = false;
    }
    for (const run of [...this.subscribers]) run();
  }

  /** Later views add reactions of their own to changes of the state. */
  addReaction(react: Reaction): void {
    this.reactions.push(react);
  }
}
