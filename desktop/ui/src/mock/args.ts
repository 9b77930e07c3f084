// Reads a command's arguments by the program's rules, so that a page sending a wrong key or
// type fails here as it would against the program: "invalid args `KEY` for command `NAME`: …".
import { COMMANDS, type ArgType, type CommandName } from "../bridge/commands";
import { SPEECH_MODEL_IDS } from "../bridge/records";

export type ArgsResult = { ok: true; values: Record<string, unknown> } | { ok: false; error: string };

const U32_MAX = 4294967295;

export function readArgs(name: CommandName, payload: unknown): ArgsResult {
  const object = isObject(payload) ? payload : {};
  const values: Record<string, unknown> = {};
  for (const [key, type] of Object.entries(COMMANDS[name].args) as [string, ArgType][]) {
    const present = Object.prototype.hasOwnProperty.call(object, key);
    const value = present ? object[key] : undefined;
    const optional = type.endsWith("?");
    const fail = (cause: string): ArgsResult => ({
      ok: false,
      error: `invalid args \`${key}\` for command \`${name}\`: ${cause}`,
    });
    if (!present && (optional || type === "json")) {
      if (type === "json") return fail(`command ${name} missing required key ${key}`);
      values[key] = null;
      continue;
    }
    if (!present) return fail(`command ${name} missing required key ${key}`);
    if (value === null && optional) {
      values[key] = null;
      continue;
    }
    const cause = checkValue(type, value);
    if (cause !== null) return fail(cause);
    values[key] = value;
  }
  return { ok: true, values };
}

function checkValue(type: ArgType, value: unknown): string | null {
  switch (type) {
    case "text":
    case "text?":
      return typeof value === "string" ? null : mismatch(value, "a string");
    case "text[]":
      if (!Array.isArray(value)) return mismatch(value, "a sequence");
      for (const item of value) if (typeof item !== "string") return mismatch(item, "a string");
      return null;
    case "i64":
    case "i64?":
      return integer(value, "i64", -Number.MAX_SAFE_INTEGER, Number.MAX_SAFE_INTEGER);
    case "u32":
      return integer(value, "u32", 0, U32_MAX);
    case "u64":
    case "u64?":
      return integer(value, "u64", 0, Number.MAX_SAFE_INTEGER);
    case "number":
    case "number?":
      return typeof value === "number" ? null : mismatch(value, "f64");
    case "bool":
    case "bool?":
      return typeof value === "boolean" ? null : mismatch(value, "a boolean");
    case "json":
      return null;
    case "model":
      return speechModel(value);
    case "patch":
      return patch(value);
    case "filter?":
      return filter(value);
  }
}

function integer(value: unknown, kind: string, low: number, high: number): string | null {
  if (typeof value !== "number") return mismatch(value, kind);
  if (!Number.isInteger(value)) return `invalid type: floating point \`${value}\`, expected ${kind}`;
  if (value < low || value > high) return `invalid value: integer \`${value}\`, expected ${kind}`;
  return null;
}

function speechModel(value: unknown): string | null {
  if (typeof value !== "string") return mismatch(value, "a speech model id");
  if ((SPEECH_MODEL_IDS as readonly string[]).includes(value)) return null;
  return `unknown variant \`${value}\`, expected one of ${SPEECH_MODEL_IDS.map((id) => `\`${id}\``).join(", ")}`;
}

const PATCH_TEXTS = [
  "recordingMode",
  "recordingQuality",
  "batterySaverPolicy",
  "timelineShortcutChord",
  "noteShortcutChord",
  "appearance",
  "logLevel",
];
const PATCH_BOOLS = [
  "timelineShortcutEnabled",
  "noteShortcutEnabled",
  "launchAtLogin",
  "autoCheckUpdates",
  "guidedTourCompleted",
  "batteryBannerDismissed",
];

function patch(value: unknown): string | null {
  if (!isObject(value)) return mismatch(value, "struct RecordingSettingsPatch");
  for (const [key, field] of Object.entries(value)) {
    if (field === null) continue;
    let cause: string | null = null;
    if (PATCH_TEXTS.includes(key)) cause = typeof field === "string" ? null : mismatch(field, "a string");
    else if (PATCH_BOOLS.includes(key)) cause = typeof field === "boolean" ? null : mismatch(field, "a boolean");
    else if (key === "storageCapGb" || key === "retentionDays") cause = integer(field, "u32", 0, U32_MAX);
    else if (key === "speechModel") cause = speechModel(field);
    if (cause !== null) return `${key}: ${cause}`;
  }
  return null;
}

function filter(value: unknown): string | null {
  if (!isObject(value)) return mismatch(value, "struct TimelineFilterSpec");
  const field = (key: string, check: (v: unknown) => string | null, nullable: boolean): string | null => {
    if (!(key in value)) return null;
    const v = value[key];
    if (v === null) return nullable ? null : `${key}: invalid type: null, expected a sequence`;
    const cause = check(v);
    return cause === null ? null : `${key}: ${cause}`;
  };
  const number = (v: unknown) => (typeof v === "number" ? null : mismatch(v, "f64"));
  const text = (v: unknown) => (typeof v === "string" ? null : mismatch(v, "a string"));
  const texts = (v: unknown) =>
    Array.isArray(v) && v.every((x) => typeof x === "string") ? null : mismatch(v, "a sequence of strings");
  const id = (v: unknown) => integer(v, "i64", -Number.MAX_SAFE_INTEGER, Number.MAX_SAFE_INTEGER);
  const ids = (v: unknown) => {
    if (!Array.isArray(v)) return mismatch(v, "a sequence");
    for (const x of v) {
      const cause = id(x);
      if (cause !== null) return cause;
    }
    return null;
  };
  const causes = [
    field("startTime", number, true),
    field("endTime", number, true),
    field("bundleId", text, true),
    field("bundleIds", texts, false),
    field("labelId", id, true),
    field("labelIds", ids, false),
  ];
  const first = causes.find((cause) => cause !== null);
  if (first) return first;
  if (!("onlyWithNotes" in value)) return "missing field `onlyWithNotes`";
  if (typeof value.onlyWithNotes !== "boolean") return `onlyWithNotes: ${mismatch(value.onlyWithNotes, "a boolean")}`;
  return null;
}

function mismatch(value: unknown, expected: string): string {
  return `invalid type: ${describe(value)}, expected ${expected}`;
}

function describe(value: unknown): string {
  if (value === null) return "null";
  if (Array.isArray(value)) return "sequence";
  switch (typeof value) {
    case "string":
      return `string ${JSON.stringify(value)}`;
    case "number":
      return Number.isInteger(value) ? `integer \`${value}\`` : `floating point \`${value}\``;
    case "boolean":
      return `boolean \`${value}\``;
    case "object":
      return "map";
    default:
      return typeof value;
  }
}

export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
