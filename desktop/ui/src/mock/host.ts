// The mock host: answers the page's commands at the same wire the program's host speaks, and
// offers tests a control surface to push events, hold, fail or replace answers and read the
// invocation log.
import { COMMANDS, type CommandName } from "../bridge/commands";
import { EVENT_FUNCTION } from "../bridge/transport";
import { readArgs } from "./args";
import { HANDLERS, MockFailure, refusedWhileLocked } from "./handlers";
import { World, type MockSeed } from "./world";
import type { TimelineFrameSummary } from "../bridge/records";

export interface Invocation {
  command: string;
  args: Record<string, unknown>;
  atMs: number;
}

type Scripted = { kind: "fail"; error: string } | { kind: "answer"; value: unknown } | { kind: "hold" };

interface Held {
  command: string;
  release(): void;
}

/** What tests reach as window.__vantrelMock. */
export interface MockControl {
  readonly world: World;
  log(): Invocation[];
  calls(command: string): Invocation[];
  clearLog(): void;
  emit(name: string, payload?: unknown): void;
  /** The next `count` invocations of the command wait until released. */
  holdNext(command: string, count?: number): void;
  heldCount(command: string): number;
  /** Releases the held invocation of the command at this position (0 is the oldest). */
  release(command: string, position?: number): boolean;
  failNext(command: string, error: string, count?: number): void;
  answerNext(command: string, value: unknown, count?: number): void;
  setLatency(command: string, ms: number): void;
  /** Stores a new moment and announces it, as a capture does. */
  captureFrame(frame?: Partial<TimelineFrameSummary>): TimelineFrameSummary;
  /** Changes the runtime snapshot and announces the change. */
  setSnapshot(change: Record<string, unknown>): void;
}

export function createMockHost(seed: MockSeed): { postMessage(message: string): Promise<string>; control: MockControl } {
  const world = new World(seed);
  const invocations: Invocation[] = [];
  const scripted = new Map<string, Scripted[]>();
  const latency = new Map<string, number>();
  const held: Held[] = [];

  const emit = (name: string, payload: unknown = {}) => {
    const receive = window[EVENT_FUNCTION];
    if (receive) receive(name, JSON.parse(JSON.stringify(payload)));
  };

  const script = (command: string, entry: Scripted, count: number) => {
    const queue = scripted.get(command) ?? [];
    for (let i = 0; i < count; i += 1) queue.push(entry);
    scripted.set(command, queue);
  };

  const answer = (command: string, args: unknown): string => {
    const fail = (error: string) => JSON.stringify({ ok: false, error });
    if (!Object.prototype.hasOwnProperty.call(COMMANDS, command)) return fail(`Command ${command} not found`);
    const name = command as CommandName;
    const read = readArgs(name, args);
    if (!read.ok) return fail(read.error);
    if (world.snapshot.appLockLocked && refusedWhileLocked(name)) return fail("App Lock is active");
    try {
      const ctx = { world, nowUnix: Math.floor(Date.now() / 1000), emit };
      const value = (HANDLERS[name] as (c: typeof ctx, a: Record<string, unknown>) => unknown)(ctx, read.values);
      return JSON.stringify({ ok: true, value: value ?? null });
    } catch (error) {
      if (error instanceof MockFailure) return fail(error.message);
      throw error;
    }
  };

  const postMessage = (message: string): Promise<string> => {
    let request: { command?: unknown; args?: unknown };
    try {
      request = JSON.parse(message);
    } catch {
      return Promise.resolve(JSON.stringify({ ok: false, error: "malformed command message" }));
    }
    const command = String(request.command);
    const args = (request.args ?? {}) as Record<string, unknown>;
    invocations.push({ command, args: JSON.parse(JSON.stringify(args)), atMs: performance.now() });
    const next = scripted.get(command)?.shift();
    return new Promise((resolve) => {
      const deliver = () => {
        if (next?.kind === "fail") resolve(JSON.stringify({ ok: false, error: next.error }));
        else if (next?.kind === "answer") resolve(JSON.stringify({ ok: true, value: next.value }));
        else resolve(answer(command, args));
      };
      const later = () => window.setTimeout(deliver, latency.get(command) ?? 0);
      if (next?.kind === "hold") held.push({ command, release: later });
      else later();
    });
  };

  const control: MockControl = {
    world,
    log: () => invocations.slice(),
    calls: (command) => invocations.filter((call) => call.command === command),
    clearLog: () => void invocations.splice(0),
    emit,
    holdNext: (command, count = 1) => script(command, { kind: "hold" }, count),
    heldCount: (command) => held.filter((entry) => entry.command === command).length,
    release: (command, position = 0) => {
      const matching = held.filter((entry) => entry.command === command);
      const entry = matching[position];
      if (!entry) return false;
      held.splice(held.indexOf(entry), 1);
      entry.release();
      return true;
    },
    failNext: (command, error, count = 1) => script(command, { kind: "fail", error }, count),
    answerNext: (command, value, count = 1) => script(command, { kind: "answer", value }, count),
    setLatency: (command, ms) => void latency.set(command, ms),
    captureFrame: (frame) => {
      const stored = world.appendFrame(frame);
      const { windowTitle: _title, ...summary } = stored;
      emit("vantrel://frame-captured", { snapshotId: summary.id, filename: summary.filename, frame: summary });
      return summary;
    },
    setSnapshot: (change) => {
      Object.assign(world.snapshot, change);
      if ("onboardingComplete" in change) world.settings.onboardingComplete = Boolean(change.onboardingComplete);
      emit("vantrel://runtime-state-changed", {});
    },
  };
  return { postMessage, control };
}
