// The one place that knows how commands and events travel between the page and the program.
// The wire is written down in README.md beside this file; the program's host follows it.
import type { Invoke } from "./commands";
import type { EventName, EventPayloads } from "./events";

/** The script message handler (with reply) that the host registers. */
export const HANDLER_NAME = "vantrel";
/** The page function through which the host delivers events. */
export const EVENT_FUNCTION = "__vantrelReceiveEvent";

interface ReplyingHandler {
  postMessage(message: string): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, ReplyingHandler | undefined> };
    [EVENT_FUNCTION]?: (name: string, payload: unknown) => void;
  }
}

/** A command's failure; the message is the program's error text, shown to the user as it is. */
export class CommandError extends Error {}

/** The text to show for any failure a command promise rejects with. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

/** Sends one command and completes with its answer, or fails with its error text. */
export const invokeCommand: Invoke = async (name, ...rest) => {
  const handler = window.webkit?.messageHandlers?.[HANDLER_NAME];
  if (!handler) throw new CommandError(`Command ${name} cannot be sent: this page is not running inside Vantrel`);
  let reply: unknown;
  try {
    reply = await handler.postMessage(JSON.stringify({ command: name, args: rest[0] ?? {} }));
  } catch (error) {
    throw new CommandError(`Command ${name} was not delivered: ${errorText(error)}`);
  }
  return readReply(name, reply) as never;
};

function readReply(name: string, reply: unknown): unknown {
  let parsed: unknown;
  try {
    parsed = typeof reply === "string" ? JSON.parse(reply) : undefined;
  } catch {
    parsed = undefined;
  }
  if (typeof parsed === "object" && parsed !== null) {
    const answer = parsed as { ok?: unknown; value?: unknown; error?: unknown };
    if (answer.ok === true && "value" in answer) return answer.value;
    if (answer.ok === false && typeof answer.error === "string") throw new CommandError(answer.error);
  }
  throw new CommandError(`Command ${name} got a malformed answer from the program`);
}

type Handler = (payload: unknown) => void;
const listeners = new Map<string, Set<Handler>>();

/** Installs the page function through which the host delivers events; safe to call again. */
export function installEventReceiver(): void {
  window[EVENT_FUNCTION] = (name: string, payload: unknown) => {
    for (const handler of [...(listeners.get(name) ?? [])]) {
      try {
        handler(payload);
      } catch (error) {
        // One failing view must not keep the event from the others.
        queueMicrotask(() => {
          throw error;
        });
      }
    }
  };
}

/** Subscribes to an event; completes with the function that unsubscribes. */
export async function listenEvent<E extends EventName>(
  name: E,
  handler: (payload: EventPayloads[E]) => void,
): Promise<() => void> {
  if (!window[EVENT_FUNCTION]) installEventReceiver();
  const entry: Handler = (payload) => handler((typeof payload === "object" && payload !== null ? payload : {}) as EventPayloads[E]);
  let set = listeners.get(name);
  if (!set) listeners.set(name, (set = new Set()));
  set.add(entry);
  return () => {
    set.delete(entry);
  };
}
