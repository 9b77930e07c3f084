// A program and an environment for the shell in unit tests: commands answered by functions or
// held until a test releases them, timers and animation frames run by hand.
import type { CommandName } from "../../src/bridge/commands";
import type { EventName, EventPayloads } from "../../src/bridge/events";
import type { TimelineFrameSummary, TimelineWindow } from "../../src/bridge/records";
import { INITIAL_SNAPSHOT, INITIAL_STORAGE, INITIAL_TIMED_PAUSE } from "../../src/shell/defaults";
import type { ShellBridge, ShellEnv } from "../../src/shell/env";
import { Shell } from "../../src/shell/shell";

export interface Call {
  name: CommandName;
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(error: string): void;
  settled: boolean;
}

type Answer = (args: Record<string, unknown>) => unknown;

export function frame(id: number, startTime = 1_700_000_000 + id * 10, extra: Partial<TimelineFrameSummary> = {}): TimelineFrameSummary {
  return {
    id,
    filename: `f${id}.webp`,
    startTime,
    duration: 10,
    bundleId: "exe:code",
    appName: "Code",
    displayWidth: 1920,
    displayHeight: 1080,
    hasNote: false,
    hasVoiceNote: false,
    labelIds: [],
    ...extra,
  };
}

/** A window of a timeline of `total` moments whose ids equal their indices. */
export function windowOf(total: number, start: number, length: number, idBase = 0): TimelineWindow {
  const from = Math.max(0, Math.min(start, total));
  const frames = Array.from({ length: Math.max(0, Math.min(length, total - from)) }, (_, i) => frame(idBase + from + i));
  return { totalCount: total, windowStart: from, frames };
}

export class FakeProgram implements ShellBridge {
  readonly calls: Call[] = [];
  readonly answers = new Map<CommandName, Answer>();
  readonly held = new Set<CommandName>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();

  constructor(timeline: { total: number } = { total: 0 }) {
    this.answers.set("get_runtime_contract_snapshot", () => ({ ...INITIAL_SNAPSHOT }));
    this.answers.set("get_timed_pause_state", () => ({ ...INITIAL_TIMED_PAUSE }));
    this.answers.set("get_settings_state", () => ({}));
    this.answers.set("get_storage_counters", () => ({ ...INITIAL_STORAGE }));
    this.answers.set("list_speech_models_status", () => []);
    this.answers.set("list_labels", () => []);
    this.answers.set("list_notes", () => []);
    this.answers.set("list_captured_apps", () => []);
    this.answers.set("list_excludable_apps", () => []);
    this.answers.set("prefetch_thumbnails", () => 0);
    this.answers.set("list_timeline_window", (args) =>
      args.tail ? windowOf(timeline.total, timeline.total - 4096, 4096) : windowOf(timeline.total, Number(args.offset), 4096),
    );
  }

  invoke = ((name: CommandName, args: Record<string, unknown> = {}) =>
    new Promise<unknown>((resolve, reject) => {
      const call: Call = {
        name,
        args,
        resolve: (value) => {
          call.settled = true;
          resolve(value);
        },
        reject: (error) => {
          call.settled = true;
          reject(new Error(error));
        },
        settled: false,
      };
      this.calls.push(call);
      if (this.held.has(name)) return;
      const answer = this.answers.get(name);
      if (!answer) call.reject(`Command ${name} not found`);
      else {
        try {
          call.resolve(answer(args));
        } catch (error) {
          call.reject((error as Error).message);
        }
      }
    })) as ShellBridge["invoke"];

  listen = async <E extends EventName>(name: E, handler: (payload: EventPayloads[E]) => void) => {
    let set = this.listeners.get(name);
    if (!set) this.listeners.set(name, (set = new Set()));
    const entry = handler as (payload: unknown) => void;
    set.add(entry);
    return () => set.delete(entry);
  };

  emit(name: EventName, payload: unknown = {}): void {
    for (const handler of this.listeners.get(name) ?? []) handler(payload);
  }

  named(name: CommandName): Call[] {
    return this.calls.filter((call) => call.name === name);
  }

  pending(name: CommandName): Call[] {
    return this.named(name).filter((call) => !call.settled);
  }
}

export class ManualEnv implements ShellEnv {
  windows = true;
  now = 0;
  private timers = new Map<number, { at: number; run: () => void }>();
  private frames: (() => void)[] = [];
  private nextId = 1;
  focused: string[] = [];

  nowMs = () => this.now;
  setTimeout = (run: () => void, ms: number) => {
    const id = this.nextId++;
    this.timers.set(id, { at: this.now + ms, run });
    return id;
  };
  clearTimeout = (id: number) => void this.timers.delete(id);
  nextFrame = (run: () => void) => void this.frames.push(run);
  focusFilmstrip = () => void this.focused.push("filmstrip");
  focusSearch = (select: boolean) => void this.focused.push(select ? "search selected" : "search");
  blurSearch = () => undefined;
  hidden = false;
  private visibilityListeners = new Set<() => void>();
  isHidden = () => this.hidden;
  onVisibilityChange = (run: () => void) => {
    this.visibilityListeners.add(run);
    return () => void this.visibilityListeners.delete(run);
  };

  /** Hides or shows the page, as its window does. */
  setHidden(hidden: boolean): void {
    this.hidden = hidden;
    for (const run of [...this.visibilityListeners]) run();
  }

  advance(ms: number): void {
    this.now += ms;
    for (const [id, timer] of [...this.timers].sort((a, b) => a[1].at - b[1].at)) {
      if (timer.at > this.now) continue;
      this.timers.delete(id);
      timer.run();
    }
  }

  runFrames(): void {
    for (const run of this.frames.splice(0)) run();
  }
}

/** Lets every answered promise run its continuation. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
}

export async function startedShell(total = 0): Promise<{ shell: Shell; program: FakeProgram; env: ManualEnv }> {
  const program = new FakeProgram({ total });
  const env = new ManualEnv();
  const shell = new Shell(program, env);
  shell.start();
  await settle();
  return { shell, program, env };
}
