import { describe, expect, it } from "vitest";
import { appDisplayName, fallbackColor, fallbackLetter, IconFailures, isDesktopApp } from "../../src/shell/appIcon";
import {
  filterKey,
  filterSpec,
  filtersActive,
  isEmptyFilter,
  NO_FILTER_CHOICES,
  wireFilter,
  withoutApps,
  withoutLabels,
  type FilterChoices,
} from "../../src/shell/filter";
import { escapeTarget, resolveKey, type EscapeInputs, type KeyContext, type KeyPress } from "../../src/shell/keys";
import { appIconUrl, isWindowsUserAgent, mediaUrl } from "../../src/shell/media";
import { chooseScreen } from "../../src/shell/screen";
import { recordingStatus } from "../../src/shell/status";
import { clockTime } from "../../src/format/time";

const NO_CHOICES = NO_FILTER_CHOICES;

describe("the timeline filter", () => {
  it.each([
    ["nothing chosen", {}, { bundleId: null, labelId: null }, true],
    ["one application", { selectedAppIds: ["exe:code"] }, { bundleId: "exe:code", bundleIds: ["exe:code"] }, false],
    ["two applications", { selectedAppIds: ["exe:a", "exe:b"] }, { bundleId: null, bundleIds: ["exe:a", "exe:b"] }, false],
    ["one label", { selectedLabelIds: [7] }, { labelId: 7, labelIds: [7] }, false],
    ["two labels", { selectedLabelIds: [7, 8] }, { labelId: null, labelIds: [7, 8] }, false],
    ["a range", { rangeStart: 10, rangeEnd: 20, rangeLabel: "Today" }, { startTime: 10, endTime: 20 }, false],
    ["notes only", { onlyWithNotes: true }, { onlyWithNotes: true }, false],
  ] as [string, Partial<FilterChoices>, object, boolean][])("with %s", (_name, choices, expected, empty) => {
    const spec = filterSpec({ ...NO_CHOICES, ...choices });
    expect(spec).toMatchObject(expected);
    expect(isEmptyFilter(spec)).toBe(empty);
    expect(wireFilter(spec)).toBe(empty ? null : spec);
  });

  it("counts labels without the label choice and applications without the application choice", () => {
    const spec = filterSpec({ ...NO_CHOICES, selectedAppIds: ["exe:a"], selectedLabelIds: [3], onlyWithNotes: true });
    expect(withoutLabels(spec)).toMatchObject({ labelId: null, labelIds: [], bundleId: "exe:a", onlyWithNotes: true });
    expect(withoutApps(spec)).toMatchObject({ bundleId: null, bundleIds: [], labelIds: [3] });
    expect(wireFilter(withoutLabels(filterSpec({ ...NO_CHOICES, selectedLabelIds: [3] })))).toBeNull();
  });

  it("tells filters apart by their content, and every empty one alike", () => {
    const a = filterSpec({ ...NO_CHOICES, selectedLabelIds: [1] });
    const b = filterSpec({ ...NO_CHOICES, selectedLabelIds: [2] });
    expect(filterKey(a)).not.toBe(filterKey(b));
    expect(filterKey(a)).toBe(filterKey(filterSpec({ ...NO_CHOICES, selectedLabelIds: [1] })));
    expect(filterKey(filterSpec(NO_CHOICES))).toBe("null");
  });

  it.each([
    ["", {}, false],
    ["   ", {}, false],
    ["ab", {}, true],
    ["", { rangeLabel: "Today" }, true],
    ["", { rangeStart: 5 }, false],
    ["", { selectedAppIds: ["x"] }, true],
    ["", { selectedLabelIds: [1] }, true],
    ["", { onlyWithNotes: true }, true],
  ] as [string, Partial<FilterChoices>, boolean][])("query %j with %j is active: %s", (query, choices, active) => {
    expect(filtersActive({ ...NO_CHOICES, ...choices }, query)).toBe(active);
  });
});

describe("which screen shows", () => {
  it.each([
    [{ databaseRecoveryMode: null, onboardingComplete: true, appLockLocked: false }, { recovery: false, onboarding: false, lock: false }],
    [{ databaseRecoveryMode: null, onboardingComplete: false, appLockLocked: false }, { recovery: false, onboarding: true, lock: false }],
    [{ databaseRecoveryMode: null, onboardingComplete: false, appLockLocked: true }, { recovery: false, onboarding: true, lock: true }],
    [{ databaseRecoveryMode: null, onboardingComplete: true, appLockLocked: true }, { recovery: false, onboarding: false, lock: true }],
    [{ databaseRecoveryMode: "retryOnly", onboardingComplete: false, appLockLocked: true }, { recovery: true, onboarding: false, lock: false }],
  ] as const)("for %o: %o", (snapshot, screen) => {
    expect(chooseScreen(snapshot)).toEqual(screen);
  });
});

describe("application names and stand-in icons", () => {
  it.each([
    ["exe:code", "Code", "Code", false, "C"],
    ["exe:code", "", "Desktop", false, "C"],
    ["exe:notepad.EXE", "unknown", "Desktop", false, "N"],
    ["AUMID:Microsoft.Edge", null, "Desktop", false, "M"],
    ["shell:desktop", "Explorer", "Explorer", true, "E"],
    ["unknown", "Desktop", "Desktop", true, "D"],
    ["", "", "Desktop", true, "D"],
    ["  ", "Desktop", "Desktop", true, "D"],
    ["", "zed", "zed", false, "Z"],
    ["unknown", "UNKNOWN", "Desktop", true, "D"],
    ["exe:", "", "Desktop", false, "D"],
  ])("%j named %j shows as %j (desktop %s, letter %s)", (id, name, display, desktop, letter) => {
    expect(appDisplayName(name)).toBe(display);
    expect(isDesktopApp(id, name)).toBe(desktop);
    expect(fallbackLetter(id, name)).toBe(letter);
  });

  it("colours a tile by a 32-bit hash of the id, or of the name without an id", () => {
    const palette = ["#6B55E3", "#0A84FF", "#30B0C7", "#30D158", "#FF9F0A", "#FF453A", "#BF5AF2", "#5E5CE6"];
    expect(fallbackColor("a", null)).toBe(palette[97 % 8]);
    expect(fallbackColor("ab", null)).toBe(palette[(97 * 31 + 98) % 8]);
    expect(fallbackColor("", "ab")).toBe(fallbackColor("ab", "other"));
    // A key long enough to wrap the hash to a negative 32-bit value still picks a colour.
    const long = "exe:a-really-long-application-identifier.exe";
    expect(palette).toContain(fallbackColor(long, null));
  });

  it("forgets a failed icon after 20 seconds and keeps at most 512, dropping the oldest", () => {
    const failures = new IconFailures();
    failures.record("a", 1000);
    expect(failures.hasFailed("a", 21_000)).toBe(true);
    expect(failures.hasFailed("a", 21_001)).toBe(false);
    expect(failures.size).toBe(0);
    for (let i = 0; i < 513; i += 1) failures.record(`u${i}`, 5000);
    expect(failures.size).toBe(512);
    expect(failures.hasFailed("u0", 5000)).toBe(false);
    expect(failures.hasFailed("u1", 5000)).toBe(true);
  });
});

describe("media addresses", () => {
  it.each([
    ["frame", 3, "a b#c.webp", true, "http://vantrel-frame.localhost/3/a%20b%23c.webp"],
    ["thumb", 3, "x.webp", true, "http://vantrel-thumb.localhost/3/x.webp"],
    ["frame", 12, "x.webp", false, "vantrel-frame://localhost/12/x.webp"],
    ["thumb", 1, "y/z.webp", false, "vantrel-thumb://localhost/1/y%2Fz.webp"],
  ] as const)("%s of generation %i named %j (Windows %s) is %s", (kind, generation, name, windows, url) => {
    expect(mediaUrl(kind, generation, name, windows)).toBe(url);
  });

  it.each([
    [" exe:code ", true, "http://vantrel-appicon.localhost/exe%3Acode"],
    ["exe:code", false, "vantrel-appicon://localhost/exe%3Acode"],
    ["UNKNOWN", true, null],
    ["  ", false, null],
    [null, true, null],
  ])("the icon of %j (Windows %s) is %s", (id, windows, url) => {
    expect(appIconUrl(id, windows)).toBe(url);
  });

  it("counts a user agent as Windows when it names Windows in any case", () => {
    expect(isWindowsUserAgent("Mozilla/5.0 (Windows NT 10.0; Win64)")).toBe(true);
    expect(isWindowsUserAgent("something WINDOWS")).toBe(true);
    expect(isWindowsUserAgent("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15")).toBe(false);
  });
});

const CLOSED: EscapeInputs = {
  contextMenuOpen: false,
  deleteConfirmOpen: false,
  timedPauseDialogOpen: false,
  labelEditorOpen: false,
  noteViewerOpen: false,
  popoverOpen: false,
  modalOpen: false,
  sidebarOpen: false,
  searchOpen: false,
  query: "",
  zoomed: false,
  tourRunning: false,
};

describe("what Escape closes", () => {
  it.each([
    [{}, null],
    [{ tourRunning: true }, "tour"],
    [{ zoomed: true, tourRunning: true }, "zoom"],
    [{ query: "ab", zoomed: true }, "search"],
    [{ searchOpen: true }, "search"],
    [{ sidebarOpen: true, searchOpen: true }, "sidebar"],
    [{ modalOpen: true, sidebarOpen: true }, "modal"],
    [{ popoverOpen: true, modalOpen: true }, "popover"],
    [{ noteViewerOpen: true, popoverOpen: true }, "noteViewer"],
    [{ labelEditorOpen: true, noteViewerOpen: true }, "labelEditor"],
    [{ timedPauseDialogOpen: true, labelEditorOpen: true }, "timedPauseDialog"],
    [{ deleteConfirmOpen: true, timedPauseDialogOpen: true }, "deleteConfirm"],
    [{ contextMenuOpen: true, popoverOpen: true, deleteConfirmOpen: true }, "contextMenu"],
  ] as [Partial<EscapeInputs>, string | null][])("with %o open: %s", (open, target) => {
    expect(escapeTarget({ ...CLOSED, ...open })).toBe(target);
  });
});

const KEY: KeyPress = {
  key: "",
  ctrl: false,
  meta: false,
  alt: false,
  shift: false,
  composing: false,
  inEditable: false,
  textSelected: false,
};
const SHELL: KeyContext = {
  escape: null,
  tourRunning: false,
  mainKeysEnabled: true,
  popoverOpen: false,
  contextMenuOpen: false,
  listEmpty: false,
};

describe("the key map", () => {
  it.each([
    // press, context → action (null: the key is left to the page)
    [{ key: "é" }, {}, { type: "typeToSearch", text: "é" }],
    [{ key: "Ж" }, {}, { type: "typeToSearch", text: "Ж" }],
    [{ key: "٣" }, {}, { type: "typeToSearch", text: "٣" }],
    [{ key: "A", shift: true }, {}, { type: "typeToSearch", text: "A" }],
    [{ key: "!" }, {}, null],
    [{ key: " " }, {}, null],
    [{ key: "é", composing: true }, {}, null],
    [{ key: "a", inEditable: true }, {}, null],
    [{ key: "a" }, { popoverOpen: true }, null],
    [{ key: "a", alt: true }, {}, null],
    [{ key: "ArrowLeft" }, {}, { type: "step", direction: -1, count: 1, fast: false }],
    [{ key: "ArrowUp", shift: true }, {}, { type: "step", direction: -1, count: 10, fast: true }],
    [{ key: "ArrowDown" }, {}, { type: "step", direction: 1, count: 1, fast: false }],
    [{ key: "ArrowRight" }, { contextMenuOpen: true }, null],
    [{ key: "Home" }, {}, { type: "home" }],
    [{ key: "End" }, {}, { type: "end" }],
    [{ key: "ArrowRight", ctrl: true }, {}, { type: "step", direction: 1, count: 10, fast: true }],
    [{ key: "ArrowLeft", meta: true }, {}, { type: "step", direction: -1, count: 10, fast: true }],
    [{ key: "ArrowLeft", ctrl: true }, { listEmpty: true }, null],
    [{ key: "ArrowLeft", ctrl: true, inEditable: true }, {}, null],
    [{ key: "c", ctrl: true }, {}, { type: "copyImage" }],
    [{ key: "c", ctrl: true, textSelected: true }, {}, null],
    [{ key: "c", ctrl: true, inEditable: true }, {}, null],
    [{ key: "F", ctrl: true, shift: true }, {}, { type: "openSearch" }],
    [{ key: "j", ctrl: true, inEditable: true }, {}, { type: "togglePopover", popover: "time", refresh: null }],
    [{ key: "p", meta: true }, {}, { type: "togglePopover", popover: "apps", refresh: "apps" }],
    [{ key: "l", ctrl: true }, {}, { type: "togglePopover", popover: "labels", refresh: "labelsAndNotes" }],
    [{ key: "t", ctrl: true }, {}, { type: "openNoteEditor", modal: "note" }],
    [{ key: "d", ctrl: true }, {}, { type: "openNoteEditor", modal: "voice" }],
    [{ key: ",", ctrl: true }, {}, { type: "openSettings" }],
    [{ key: "+", ctrl: true }, {}, { type: "zoom", op: "in" }],
    [{ key: "=", ctrl: true }, {}, { type: "zoom", op: "in" }],
    [{ key: "0", ctrl: true }, {}, { type: "zoom", op: "reset" }],
    [{ key: "1", ctrl: true }, {}, { type: "zoom", op: "actual" }],
    [{ key: "z", ctrl: true }, {}, null],
    [{ key: "j", ctrl: true }, { mainKeysEnabled: false }, null],
    [{ key: "ArrowLeft" }, { mainKeysEnabled: false }, null],
    [{ key: "Escape" }, { escape: "popover" }, { type: "escape", target: "popover" }],
    [{ key: "Escape" }, { escape: null }, null],
    [{ key: "Escape" }, { escape: "tour", tourRunning: true, mainKeysEnabled: false }, { type: "escape", target: "tour" }],
    [{ key: "ArrowRight" }, { tourRunning: true, mainKeysEnabled: false }, { type: "tourNext" }],
    [{ key: "Enter" }, { tourRunning: true }, { type: "tourNext" }],
    [{ key: "ArrowLeft" }, { tourRunning: true }, { type: "tourBack" }],
    [{ key: "a" }, { tourRunning: true }, { type: "tourHold" }],
    [{ key: "ArrowRight", inEditable: true }, { tourRunning: true, mainKeysEnabled: false }, null],
    [{ key: "ArrowRight", ctrl: true }, { tourRunning: true, mainKeysEnabled: false }, null],
  ] as [Partial<KeyPress>, Partial<KeyContext>, object | null][])("%o in %o: %o", (press, context, action) => {
    const decision = resolveKey({ ...KEY, ...press }, { ...SHELL, ...context });
    expect(decision?.action ?? null).toEqual(action);
  });

  it("prevents the web view's own handling of the shortcuts it takes, not of Escape or held tour keys", () => {
    expect(resolveKey({ ...KEY, key: "w", ctrl: true }, SHELL)?.preventDefault).toBe(true);
    expect(resolveKey({ ...KEY, key: "Escape" }, { ...SHELL, escape: "modal" })?.preventDefault).toBe(false);
    expect(resolveKey({ ...KEY, key: "x" }, { ...SHELL, tourRunning: true })?.preventDefault).toBe(false);
  });
});

describe("the recording status pill", () => {
  const paused = { active: false, pausedAtUnix: null, resumesAtUnix: null, corruptedFailClosed: false };
  const timed = { active: true, pausedAtUnix: 1_700_000_000, resumesAtUnix: 1_700_003_600, corruptedFailClosed: false };
  it.each([
    ["recording", paused, "vx-status-dot", "Recording"],
    ["excluded", timed, "vx-status-dot is-warning", "Paused · Excluded App"],
    ["locked", paused, "vx-status-dot is-warning", "Screen Locked"],
    ["attention", timed, "vx-status-dot is-critical", "Not Recording"],
    ["paused", timed, "vx-status-dot is-paused", `Paused until ${clockTime(1_700_003_600)}`],
    ["paused", { ...timed, resumesAtUnix: null }, "vx-status-dot is-paused", "Paused"],
    ["paused", paused, "vx-status-dot is-paused", "Paused"],
  ] as const)("%s with %o reads %s %s", (state, pause, dot, text) => {
    expect(recordingStatus(state, pause)).toEqual({ dot, text });
  });
});
