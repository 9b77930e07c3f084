// The search and the previous-30-minutes context: each re-runs when what it depends on changes,
// waits a moment for the user to stop, and drops an answer that a later change superseded.
import type { TimelineFilterSpec } from "../bridge/records";
import { errorText } from "../bridge/transport";
import type { ShellEnv } from "../shell/env";
import { filterKey, wireFilter } from "../shell/filter";
import type { ShellState } from "../shell/state";
import type { Reaction, StateAndCommands } from "../shell/store";

/** What the runners are given of the shell: its state, its timers and its derived filter. */
export interface RunnerHost extends StateAndCommands {
  readonly env: Pick<ShellEnv, "setTimeout" | "clearTimeout">;
  addReaction(react: Reaction): void;
  filter(s?: ShellState): TimelineFilterSpec;
}

const SEARCH_DELAY_MS = 100;
const SEARCH_LIMIT = 500;
const CONTEXT_DELAY_MS = 120;
const CONTEXT_WINDOW_SECONDS = 1800;

export class SearchRunner {
  private seq = 0;
  private timer: number | null = null;

  constructor(private readonly shell: RunnerHost) {
    shell.addReaction((previous, next) => {
      if (this.key(previous) !== this.key(next)) this.run(next);
    });
  }

  private key(s: ShellState): string {
    return JSON.stringify([s.query.trim(), s.searchMode, filterKey(this.shell.filter(s)), s.searchRetry]);
  }

  private run(s: ShellState): void {
    const seq = ++this.seq;
    if (this.timer !== null) this.shell.env.clearTimeout(this.timer);
    this.timer = null;
    const query = s.query.trim();
    if (query.length < 3) {
      this.shell.update({ hits: [], matchingFrames: null, searching: false, searchError: null, smartExactFallback: false });
      return;
    }
    this.shell.update({ searching: true, searchError: null });
    this.timer = this.shell.env.setTimeout(() => {
      this.timer = null;
      const { searchMode: mode } = this.shell.getState();
      this.shell.call("search_timeline", { query, mode, limit: SEARCH_LIMIT, filter: wireFilter(this.shell.filter()) }).then(
        (results) => {
          if (seq !== this.seq) return;
          this.shell.update((current) => ({
            hits: results.hits,
            matchingFrames: results.matchingFrames ?? null,
            smartExactFallback: results.smartExactFallback,
            highlightPulse: current.highlightPulse + 1,
            searching: false,
          }));
        },
        (error) => {
          if (seq !== this.seq) return;
          this.shell.update({ hits: [], matchingFrames: [], searchError: errorText(error), searching: false });
        },
      );
    }, SEARCH_DELAY_MS);
  }
}

export class TemporalContextRunner {
  private seq = 0;
  private timer: number | null = null;

  constructor(private readonly shell: RunnerHost) {
    shell.addReaction((previous, next) => {
      if (this.key(previous) !== this.key(next)) this.schedule(next);
    });
  }

  /** Asks again at once, as the sidebar's "Retry" does. */
  retry(): void {
    this.load();
  }

  private key(s: ShellState): string {
    const frame = s.selectedFrame;
    return JSON.stringify([s.sidebarOpen, s.scrubbing, frame?.filename ?? null, frame?.startTime ?? null, filterKey(this.shell.filter(s))]);
  }

  private schedule(s: ShellState): void {
    this.seq += 1;
    if (this.timer !== null) this.shell.env.clearTimeout(this.timer);
    this.timer = null;
    if (!s.sidebarOpen || s.scrubbing) {
      if (s.contextLoading) this.shell.update({ contextLoading: false });
      return;
    }
    this.timer = this.shell.env.setTimeout(() => {
      this.timer = null;
      this.load();
    }, CONTEXT_DELAY_MS);
  }

  private load(): void {
    const seq = ++this.seq;
    const frame = this.shell.getState().selectedFrame;
    if (!frame) {
      this.shell.update({ temporalContext: null, contextLoading: false, contextError: null });
      return;
    }
    this.shell.update({ contextLoading: true, contextError: null });
    this.shell
      .call("get_temporal_context", {
        anchorTimestamp: frame.startTime,
        windowSeconds: CONTEXT_WINDOW_SECONDS,
        filter: wireFilter(this.shell.filter()),
      })
      .then(
        (context) => seq === this.seq && this.shell.update({ temporalContext: context, contextLoading: false }),
        (error) => seq === this.seq && this.shell.update({ contextError: errorText(error), contextLoading: false }),
      );
  }
}
