import { describe, expect, it } from "vitest";
import { clockDuration } from "../../src/format/durations";
import {
  columnHeight,
  deltaText,
  hourlySeries,
  hourName,
  insightsDuration,
  segmentHeight,
  switchBarHeight,
  topAppWidth,
} from "../../src/insights/rules";
import {
  attemptsWarning,
  backupRange,
  breakdownSegments,
  chordFromKey,
  dayEdge,
  formatBytes,
  GUESSABLE_CODES,
  lockBiometricName,
  passcodeDigits,
  platformWords,
  retentionDaysFrom,
  storageCapFrom,
  tabsMatching,
} from "../../src/settings/rules";
import { EMPTY_INSIGHTS } from "../../src/shell/defaults";
import { tourLayout } from "../../src/tour/placement";

describe("sizes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1024 ** 2 - 1, "1024.0 KB"],
    [1024 ** 2, "1.0 MB"],
    [1024 ** 3 - 1, "1024.0 MB"],
    [1024 ** 3, "1.00 GB"],
    [5.5 * 1024 ** 3, "5.50 GB"],
  ])("%i bytes read %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe("recording a shortcut chord", () => {
  it.each([
    [{ key: "k", shift: true }, "Shift+K"],
    [{ key: "t", ctrl: true, shift: true }, "Ctrl+Shift+T"],
    [{ key: "n", ctrl: true, alt: true }, "Ctrl+Alt+N"],
    [{ key: "F5", alt: true }, "Alt+F5"],
    [{ key: "k" }, null],
    [{ key: "Shift", shift: true }, null],
    [{ key: "Control", ctrl: true }, null],
    [{ key: "Meta" }, null],
    [{ key: "OS", ctrl: true }, null],
  ])("%o forms %s", (press, chord) => {
    expect(chordFromKey({ ctrl: false, alt: false, shift: false, ...press })).toBe(chord);
  });
});

describe("searching the tabs", () => {
  it.each([
    ["4k", ["recording"]],
    ["pin", ["privacy"]],
    ["  Storage ", ["storage"]],
    ["whisper large", ["speech"]],
    ["tdt", ["speech"]],
    ["diagnostics", []],
  ])("%j keeps %j", (search, ids) => {
    expect(tabsMatching(search, false).map((t) => t.id)).toEqual(ids);
  });

  it("keeps the logs tab only once it is shown", () => {
    expect(tabsMatching("", false).map((t) => t.id)).not.toContain("logs");
    expect(tabsMatching("diagnostics", true).map((t) => t.id)).toEqual(["logs"]);
  });
});

describe("number fields", () => {
  it.each([
    ["5000", 3650],
    ["2.7", 2],
    ["1", 1],
    ["0.9", null],
    ["0", null],
    ["", null],
    ["abc", null],
  ])("retention days %j apply %s", (text, days) => {
    expect(retentionDaysFrom(text)).toBe(days);
  });

  it.each([
    ["0.5", 1],
    ["", null],
    ["  ", null],
    ["1.5", 1.5],
    ["50", 50],
  ])("storage cap %j sends %s", (text, cap) => {
    expect(storageCapFrom(text)).toBe(cap);
  });

  it("keeps only digits of a passcode, at most four, and knows the guessable codes", () => {
    expect(passcodeDigits("1a2b3c4d5")).toBe("1234");
    expect(passcodeDigits("abc")).toBe("");
    expect(GUESSABLE_CODES).toHaveLength(17);
    expect(new Set(GUESSABLE_CODES).size).toBe(17);
    expect(GUESSABLE_CODES).toEqual(expect.arrayContaining(["0000", "7777", "9999", "1234"]));
    expect(GUESSABLE_CODES).not.toContain("7351");
  });
});

describe("the disk bar", () => {
  it("leaves out empty segments, joins recovery and logs, and draws small ones 2 per cent wide", () => {
    const segments = breakdownSegments({
      momentsBytes: 1_000_000,
      thumbnailsBytes: 3,
      voiceNotesBytes: 0,
      searchAndIndexBytes: 0,
      reclaimableBytes: 0,
      recoveryCopiesBytes: 100,
      logsBytes: 100,
    });
    expect(segments.map((s) => [s.label, s.bytes, s.widthPercent])).toEqual([
      ["Moments", 1_000_000, 100],
      ["Thumbnails", 3, 2],
      ["Recovery & Logs", 200, 2],
    ]);
  });
});

describe("backup and report ranges", () => {
  const now = new Date(2025, 5, 20, 10, 0).getTime();

  it("covers the last N days up to now, everything, or whole custom days", () => {
    expect(backupRange("all", now, "", "")).toEqual({ rangeStart: null, rangeEnd: null });
    expect(backupRange("30d", now, "", "")).toEqual({ rangeStart: now / 1000 - 30 * 86400, rangeEnd: now / 1000 });
    expect(backupRange("custom", now, "2025-06-01", "")).toEqual({
      rangeStart: new Date(2025, 5, 1).getTime() / 1000,
      rangeEnd: null,
    });
  });

  it("ends a custom range after the end date's last second, not at its start", () => {
    const { rangeEnd } = backupRange("custom", now, "2025-06-01", "2025-06-10");
    const lastSecond = new Date(2025, 5, 10, 23, 59, 59).getTime() / 1000;
    expect(rangeEnd).toBeGreaterThan(lastSecond);
    expect(rangeEnd).toBeLessThan(new Date(2025, 5, 11).getTime() / 1000);
    expect(dayEdge("2025-06-10", "end")).toBe(rangeEnd);
    expect(dayEdge("10/06/2025", "start")).toBeNull();
  });
});

describe("platform words", () => {
  it.each([
    ["windows/x86_64", "PC", "Windows Hello", "Windows Hello"],
    ["linux/x86_64", "computer", "system authentication", "System Auth"],
  ])("%s calls the computer %s, its unlock %s in settings and %s on the lock screen", (platform, computer, biometric, lock) => {
    expect(platformWords(platform)).toEqual({ computer, biometric });
    expect(lockBiometricName(platform)).toBe(lock);
  });
});

describe("the lock screen's counters", () => {
  it.each([
    [75, "1:15"],
    [59, "0:59"],
    [600, "10:00"],
    [0.4, "0:00"],
  ])("a lockout of %f s reads %s", (seconds, text) => {
    expect(clockDuration(seconds)).toBe(text);
  });

  it.each([
    [1, "Warning: 1 attempt left before local archive lock requires a full reset."],
    [3, "Warning: 3 attempts left before local archive lock requires a full reset."],
    [4, null],
    [0, null],
  ])("%i attempts left warn %s", (remaining, text) => {
    expect(attemptsWarning(remaining)).toBe(text);
  });
});

describe("drawing the activity report", () => {
  it.each([
    [125 * 60, "2h 5m"],
    [120 * 60, "2h"],
    [29, "0m"],
    [59 * 60 + 29, "59m"],
  ])("%i s read %s", (seconds, text) => {
    expect(insightsDuration(seconds)).toBe(text);
  });

  it.each([
    [0, "12 AM"],
    [1, "1 AM"],
    [12, "12 PM"],
    [13, "1 PM"],
    [23, "11 PM"],
  ])("hour %i is %s", (hour, name) => {
    expect(hourName(hour)).toBe(name);
  });

  it("scales bars to the busiest hour with their floors", () => {
    expect(columnHeight(90, 3600)).toBe(5);
    expect(columnHeight(0, 3600)).toBe(2);
    expect(columnHeight(3600, 3600)).toBe(100);
    expect(columnHeight(0, 0)).toBe(2);
    expect(segmentHeight(1, 100)).toBe(4);
    expect(switchBarHeight(1, 100)).toBe(8);
    expect(switchBarHeight(0, 100)).toBe(2);
    expect(topAppWidth(10, 1000)).toBe(4);
    expect(topAppWidth(500, 1000)).toBe(50);
  });

  it.each([
    [0, "+0"],
    [3, "+3"],
    [-4, "-4"],
    [null, null],
    [undefined, null],
  ])("a score change of %s reads %s", (delta, text) => {
    expect(deltaText(delta)).toBe(text);
  });

  it("draws five top applications and the rest as Other, only when Other has time", () => {
    const apps = Array.from({ length: 6 }, (_, i) => ({ canonicalId: `exe:a${i}`, name: i === 0 ? "" : `A${i}`, seconds: 60, sessionCount: 1 }));
    const hours = Array.from({ length: 24 }, () => 0);
    const report = { ...EMPTY_INSIGHTS, topApps: apps, hourlyAppSeconds: { "exe:a0": hours, __other__: hours } };
    expect(hourlySeries(report).map((s) => s.name)).toEqual(["Desktop", "A1", "A2", "A3", "A4"]);
    const busy = { ...report, hourlyAppSeconds: { __other__: hours.map((_, h) => (h === 3 ? 10 : 0)) } };
    expect(hourlySeries(busy).map((s) => [s.name, s.color])).toEqual([
      ["Desktop", "#6B55E3"],
      ["A1", "#2196F3"],
      ["A2", "#4CAF50"],
      ["A3", "#FFA500"],
      ["A4", "#E91E63"],
      ["Other", "#8E8E93"],
    ]);
  });
});

describe("placing the tour card", () => {
  const win = { width: 1280, height: 800 };
  it("goes above an anchor low in the window, arrow at its bottom, with a spotlight 3 px larger", () => {
    const layout = tourLayout({ left: 0, top: 678, width: 1280, height: 122 }, 0, win);
    expect(layout.card).toEqual({ left: 482, top: 678 - 14 - 146 });
    expect(layout.arrow).toEqual({ side: "bottom", x: 158 });
    expect(layout.spotlight).toEqual({ left: 2, top: 675, width: 1276, height: 123 });
  });

  it("goes below an anchor in the upper part, clamped at the edges, arrow at its top", () => {
    const layout = tourLayout({ left: 10, top: 9, width: 100, height: 30 }, 120, win);
    expect(layout.card).toEqual({ left: 14, top: 53 });
    expect(layout.arrow).toEqual({ side: "top", x: 46 });
    const right = tourLayout({ left: 1240, top: 9, width: 30, height: 30 }, 120, win);
    expect(right.card.left).toBe(1280 - 14 - 316);
    expect(right.arrow?.x).toBe(294);
  });

  it("is centred without arrow or spotlight when the anchor is missing or has no size", () => {
    for (const anchor of [null, { left: 5, top: 5, width: 0, height: 0 }]) {
      expect(tourLayout(anchor, 30, win)).toEqual({ card: { left: 482, top: 327 }, arrow: null, spotlight: null });
    }
  });
});
