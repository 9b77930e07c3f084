import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { COMMANDS } from "../../src/bridge/commands";
import { EVENT_FUNCTION, HANDLER_NAME, installEventReceiver, invokeCommand, listenEvent } from "../../src/bridge/transport";

type Host = { messages: string[]; reply: (message: string) => unknown };

function installHost(reply: (message: string) => unknown): Host {
  const host: Host = { messages: [], reply };
  vi.stubGlobal("window", {
    webkit: {
      messageHandlers: {
        [HANDLER_NAME]: {
          postMessage: async (message: string) => {
            host.messages.push(message);
            return host.reply(message);
          },
        },
      },
    },
  });
  return host;
}

beforeEach(() => vi.stubGlobal("window", {}));
afterEach(() => vi.unstubAllGlobals());

describe("sending a command", () => {
  it("posts one JSON text of the command and its argument object", async () => {
    const host = installHost(() => '{"ok":true,"value":{"totalCount":0}}');
    await expect(invokeCommand("list_timeline_window", { offset: 0, limit: 4096, filter: null, tail: true })).resolves.toEqual({
      totalCount: 0,
    });
    await invokeCommand("get_runtime_contract_snapshot");
    expect(host.messages.map((m) => JSON.parse(m))).toEqual([
      { command: "list_timeline_window", args: { offset: 0, limit: 4096, filter: null, tail: true } },
      { command: "get_runtime_contract_snapshot", args: {} },
    ]);
  });

  it.each([
    ['{"ok":false,"error":"App Lock is active"}', "App Lock is active"],
    ['{"ok":true}', "Command quit_app got a malformed answer from the program"],
    ['{"ok":false,"error":5}', "Command quit_app got a malformed answer from the program"],
    ["not json", "Command quit_app got a malformed answer from the program"],
    [{ ok: true, value: null }, "Command quit_app got a malformed answer from the program"],
  ])("fails with the program's text or a clear one for the reply %j", async (reply, text) => {
    installHost(() => reply);
    await expect(invokeCommand("quit_app")).rejects.toThrow(text);
  });

  it("answers null as a value", async () => {
    installHost(() => '{"ok":true,"value":null}');
    await expect(invokeCommand("quit_app")).resolves.toBeNull();
  });

  it("fails clearly when the host refuses the message or is not there", async () => {
    installHost(() => {
      throw new Error("handler gone");
    });
    await expect(invokeCommand("quit_app")).rejects.toThrow("Command quit_app was not delivered: handler gone");
    vi.stubGlobal("window", {});
    await expect(invokeCommand("quit_app")).rejects.toThrow(
      "Command quit_app cannot be sent: this page is not running inside Vantrel",
    );
  });
});

describe("receiving events", () => {
  it("delivers an event to its listeners until they unsubscribe, with {} for a missing payload", async () => {
    installEventReceiver();
    const seen: unknown[] = [];
    const stop = await listenEvent("vantrel://ocr-indexed", (payload) => seen.push(payload));
    await listenEvent("vantrel://frame-captured", () => seen.push("wrong event"));
    const receive = (window as unknown as Record<string, (n: string, p: unknown) => void>)[EVENT_FUNCTION];
    receive("vantrel://ocr-indexed", { snapshotId: 4 });
    receive("vantrel://ocr-indexed", null);
    stop();
    receive("vantrel://ocr-indexed", { snapshotId: 5 });
    expect(seen).toEqual([{ snapshotId: 4 }, {}]);
  });
});

describe("the command table", () => {
  it("holds the program's 56 synchronous and 25 asynchronous commands", () => {
    const kinds = Object.values(COMMANDS).map((spec) => spec.kind);
    expect(kinds.filter((kind) => kind === "sync")).toHaveLength(56);
    expect(kinds.filter((kind) => kind === "async")).toHaveLength(25);
  });
});
