import { describe, expect, it } from "vitest";
import { readArgs } from "../../src/mock/args";

// The mock host reads arguments as the program's dispatcher does, so page tests catch a page
// that sends a wrong key or type.
describe("the mock host's argument reading", () => {
  it.each([
    ["list_notes", {}, null],
    ["list_notes", { limit: null }, null],
    ["list_notes", { limit: -1 }, "invalid args `limit` for command `list_notes`: invalid value: integer `-1`, expected u64"],
    ["list_notes", { limit: 2.5 }, "invalid args `limit` for command `list_notes`: invalid type: floating point `2.5`, expected u64"],
    ["start_timed_pause", {}, "invalid args `minutes` for command `start_timed_pause`: command start_timed_pause missing required key minutes"],
    ["start_timed_pause", { minutes: 4294967296 }, "invalid args `minutes` for command `start_timed_pause`: invalid value: integer `4294967296`, expected u32"],
    ["start_timed_pause", { minutes: 4294967295 }, null],
    ["delete_note", { noteId: "5" }, 'invalid args `noteId` for command `delete_note`: invalid type: string "5", expected i64'],
    ["delete_note", { noteId: 5, extra: "ignored" }, null],
    ["finish_smoke_e2e", { report: null }, null],
    ["finish_smoke_e2e", {}, "invalid args `report` for command `finish_smoke_e2e`: command finish_smoke_e2e missing required key report"],
    ["assign_label", { filename: 3, labelId: "x" }, "invalid args `filename` for command `assign_label`: invalid type: integer `3`, expected a string"],
    ["list_labels", { filter: { onlyWithNotes: false, labelId: 5 } }, null],
    ["list_labels", { filter: { labelId: 5 } }, "invalid args `filter` for command `list_labels`: missing field `onlyWithNotes`"],
    ["list_labels", { filter: { bundleIds: null, onlyWithNotes: false } }, "invalid args `filter` for command `list_labels`: bundleIds: invalid type: null, expected a sequence"],
    ["list_labels", { filter: { labelId: 5.5, onlyWithNotes: false } }, "invalid args `filter` for command `list_labels`: labelId: invalid type: floating point `5.5`, expected i64"],
    ["update_recording_settings", { patch: { storageCapGb: 1.5 } }, "invalid args `patch` for command `update_recording_settings`: storageCapGb: invalid type: floating point `1.5`, expected u32"],
    ["update_recording_settings", { patch: { retentionDays: null, onboardingComplete: true } }, null],
    ["remove_speech_model", { modelId: "Parakeet-Ultra" }, "invalid args `modelId` for command `remove_speech_model`: unknown variant `Parakeet-Ultra`, expected one of `parakeet-ultra`, `parakeet-tdt-v3`, `whisper-large-v3-turbo`, `whisper-large-v3`"],
    ["prefetch_thumbnails", { filenames: ["a", 2] }, "invalid args `filenames` for command `prefetch_thumbnails`: invalid type: integer `2`, expected a string"],
  ] as const)("%s %j → %s", (command, args, error) => {
    const read = readArgs(command, args);
    expect(read.ok ? null : read.error).toBe(error);
  });

  it("reads a payload that is not an object as one without keys", () => {
    expect(readArgs("quit_app", "bytes")).toEqual({ ok: true, values: {} });
    expect(readArgs("delete_note", [5])).toMatchObject({ ok: false });
  });
});
