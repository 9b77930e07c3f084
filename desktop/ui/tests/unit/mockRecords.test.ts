import { describe, expect, it } from "vitest";
import type { CommandName } from "../../src/bridge/commands";
import { readArgs } from "../../src/mock/args";
import { HANDLERS } from "../../src/mock/handlers";
import { generatedFilename, World } from "../../src/mock/world";
import program from "../fixtures/program-records.json";

// The program's own records for these commands, written by its record writers (the C++ records
// test keeps the fixture equal to what they write). The mock host must answer with records of the
// same keys and value types, or page tests would check a page against answers the program never gives.

const NOW = 1_700_000_000;
const firstFrame = generatedFilename(1);

function world(): World {
  return new World({
    frames: { count: 30, endTime: NOW - 5 },
    labels: [{ name: "Work", color: "#4CAF50" }],
    frameLabels: { [firstFrame]: [1] },
    notes: [
      { filename: firstFrame, text: "invoice", createdAt: NOW - 100 },
      { filename: generatedFilename(2), hasAudio: true, transcription: "call back", createdAt: NOW - 90 },
    ],
    ocr: { [firstFrame]: { text: "invoice total", regions: [{ text: "invoice", x: 0.1, y: 0.1, width: 0.2, height: 0.1 }] } },
    windowTitles: { [firstFrame]: "Invoices — Firefox" },
    excludable: [{ canonicalId: "exe:firefox", displayName: "Firefox" }],
    exclusions: ["exe:firefox"],
    snapshot: { appLockEnabled: true, appLockMethod: "passcode", updateAvailableVersion: "2.4.0" },
    timedPause: { active: true, pausedAtUnix: NOW - 60, resumesAtUnix: NOW + 600 },
    passcode: "2468",
    updateCheck: {
      status: "available",
      currentVersion: "2.3.2",
      latestVersion: "2.4.0",
      channelLabel: "AppImage",
      canSelfUpdate: true,
      message: "Version 2.4.0 is available.",
      downloadUrl: "https://updates.vantrel.test/v.AppImage",
      releaseNotes: "Fixes",
      sizeBytes: 1,
      verifiedSignature: true,
    },
  });
}

/** The arguments each command is asked with; the mock reads them as the program's dispatcher does. */
const ASKED: Partial<Record<CommandName, Record<string, unknown>>> = {
  export_backup: { destinationDir: null, rangeStart: null, rangeEnd: null },
  find_frame_by_filename: { filename: firstFrame, filter: null },
  find_frame_for_timestamp: { targetUnix: NOW - 20, filter: null },
  get_activity_insights: { period: "today", startUnix: null, endUnix: null },
  get_snapshot_deletion_impact: { filename: firstFrame },
  get_temporal_context: { anchorTimestamp: NOW, windowSeconds: 1800, filter: null },
  list_captured_apps: { filter: null },
  list_labels: { filter: null },
  list_notes: { limit: 250 },
  list_timeline_window: { offset: 0, limit: 4096, filter: null, tail: true },
  preview_retention_cleanup: { retentionDays: 30 },
  search_timeline: { query: "invoice", mode: "smart", limit: 500, filter: null },
  stop_voice_recording: { filename: firstFrame, replaceNoteId: null },
  verify_app_lock_passcode: { passcode: "1111" },
  set_onboarding_complete: { complete: true },
  execute_app_lock_nuclear_reset: { confirmation: "DELETE" },
  repair_and_reset_archive: { confirmation: "RESET" },
  start_timed_pause: { minutes: 15 },
  extend_timed_pause: { extraMinutes: 5 },
  add_app_exclusion: { canonicalId: "exe:code" },
  remove_app_exclusion: { canonicalId: "exe:firefox" },
  set_timed_app_exclusion: { canonicalId: "exe:code", displayName: "Code", durationMinutes: 15 },
  extend_timed_app_exclusion: { canonicalId: "exe:firefox", extraMinutes: 15 },
};

/** Commands that answer with the same record as a command of the fixture. */
const SAME_RECORD: [CommandName, string][] = [
  ["toggle_recording_pause", "get_runtime_contract_snapshot"],
  ["set_onboarding_complete", "get_runtime_contract_snapshot"],
  ["lock_app_now", "get_runtime_contract_snapshot"],
  ["execute_app_lock_nuclear_reset", "get_runtime_contract_snapshot"],
  ["retry_open_archive", "get_runtime_contract_snapshot"],
  ["repair_and_reset_archive", "get_runtime_contract_snapshot"],
  ["start_timed_pause", "get_timed_pause_state"],
  ["extend_timed_pause", "get_timed_pause_state"],
  ["cancel_timed_pause", "get_timed_pause_state"],
  ["add_app_exclusion", "list_app_exclusions"],
  ["remove_app_exclusion", "list_app_exclusions"],
  ["clear_all_app_exclusions", "list_app_exclusions"],
  ["set_timed_app_exclusion", "list_app_exclusions"],
  ["extend_timed_app_exclusion", "list_app_exclusions"],
  ["get_cached_update_check", "check_for_updates"],
];

function mockAnswer(command: CommandName): unknown {
  const w = world();
  if (command === "stop_voice_recording") w.recordingSince = Date.now() - 2000;
  if (command === "install_verified_update" || command === "get_cached_update_check") w.cachedUpdate = w.updateCheck;
  const read = readArgs(command, ASKED[command] ?? {});
  if (!read.ok) throw new Error(read.error);
  const handler = HANDLERS[command] as (ctx: unknown, args: Record<string, unknown>) => unknown;
  return JSON.parse(JSON.stringify(handler({ world: w, nowUnix: NOW, emit: () => undefined }, read.values) ?? null));
}

/** Objects keyed by data (application ids), not by field names. */
const KEYED_BY_DATA = new Set(["hourlyAppSeconds"]);

/** Where the two records differ in keys or value types; null stands for any type. */
function differences(theirs: unknown, ours: unknown, path: string): string[] {
  if (theirs === null || ours === null) return [];
  const kind = (v: unknown) => (Array.isArray(v) ? "array" : typeof v);
  if (kind(theirs) !== kind(ours)) return [`${path}: the program gives ${kind(theirs)}, the mock ${kind(ours)}`];
  if (Array.isArray(theirs) && Array.isArray(ours)) {
    return theirs.length > 0 && ours.length > 0 ? differences(theirs[0], ours[0], `${path}[0]`) : [];
  }
  if (kind(theirs) !== "object") return [];
  const a = theirs as Record<string, unknown>;
  const b = ours as Record<string, unknown>;
  const name = path.split(".").at(-1) ?? "";
  if (KEYED_BY_DATA.has(name)) {
    const [x, y] = [Object.values(a)[0], Object.values(b)[0]];
    return x === undefined || y === undefined ? [] : differences(x, y, `${path}.*`);
  }
  const found: string[] = [];
  for (const key of Object.keys(a)) {
    if (!(key in b)) found.push(`${path}.${key}: missing in the mock`);
    else found.push(...differences(a[key], b[key], `${path}.${key}`));
  }
  for (const key of Object.keys(b)) if (!(key in a)) found.push(`${path}.${key}: the program has no such key`);
  return found;
}

describe("the mock host's records", () => {
  const records = program as Record<string, unknown>;

  it.each(Object.keys(records))("%s answers with the program's keys and types", (command) => {
    expect(differences(records[command], mockAnswer(command as CommandName), command)).toEqual([]);
  });

  it.each(SAME_RECORD)("%s answers with the record of %s", (command, like) => {
    expect(differences(records[like], mockAnswer(command), command)).toEqual([]);
  });

  it("lists the speech models exactly as the program does for a fresh data root", () => {
    expect(mockAnswer("list_speech_models_status")).toEqual(records.list_speech_models_status);
  });

  it("catches a renamed key, a changed type and a list of other records", () => {
    expect(differences({ a: 1, b: "x", c: [{ d: true }] }, { a: 1, bb: "x", c: [{ d: "yes" }] }, "r")).toEqual([
      "r.b: missing in the mock",
      "r.c[0].d: the program gives boolean, the mock string",
      "r.bb: the program has no such key",
    ]);
  });
});
