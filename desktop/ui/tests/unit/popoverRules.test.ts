import { describe, expect, it } from "vitest";
import type { CapturedAppSummary, LabelSummary } from "../../src/bridge/records";
import {
  appRows,
  customPauseMinutes,
  filterSummary,
  goToTargets,
  labelRows,
  placePopover,
  showOnlyPeriods,
} from "../../src/popovers/rules";

describe("placing a popover", () => {
  it.each([
    // anchor, width, align, window → placement
    [{ left: 200, right: 260, bottom: 40 }, 280, "right", { width: 300, height: 600 }, { left: 10, top: 46, maxHeight: 540, width: 280 }],
    [{ left: 900, right: 960, bottom: 40 }, 280, "right", { width: 1000, height: 800 }, { left: 680, top: 46, maxHeight: 540, width: 280 }],
    [{ left: 900, right: 960, bottom: 40 }, 296, "left", { width: 1000, height: 800 }, { left: 694, top: 46, maxHeight: 540, width: 296 }],
    [{ left: 400, right: 500, bottom: 40.4 }, 200, "center", { width: 1000, height: 800 }, { left: 350, top: 46, maxHeight: 540, width: 200 }],
    [{ left: 10, right: 50, bottom: 600 }, 280, "left", { width: 1000, height: 640 }, { left: 10, top: 520, maxHeight: 180, width: 280 }],
    [{ left: 10, right: 50, bottom: 40 }, 500, "left", { width: 300, height: 600 }, { left: 10, top: 46, maxHeight: 540, width: 280 }],
    [null, 280, "right", { width: 1000, height: 500 }, { left: 710, top: 54, maxHeight: 432, width: 280 }],
  ] as const)("under %o, %i wide, aligned %s in %o: %o", (anchor, width, align, win, placement) => {
    expect(placePopover(anchor, width, align, win)).toEqual(placement);
  });
});

describe("the periods to show", () => {
  const now = new Date(2025, 2, 12, 15, 30, 45, 600).getTime(); // a Wednesday
  const periods = Object.fromEntries(showOnlyPeriods(now).map((p) => [p.label, p]));
  const second = Math.floor(now / 1000);

  it("all end at the current second", () => {
    for (const period of Object.values(periods)) expect(period.end).toBe(second);
  });

  it("start at today's and this week's local midnights, and exactly 7 and 30 days back", () => {
    expect(periods.Today.start).toBe(new Date(2025, 2, 12).getTime() / 1000);
    expect(periods["This Week"].start).toBe(new Date(2025, 2, 10).getTime() / 1000);
    expect(periods["Last Week"].start).toBe(second - 604800);
    expect(periods["Last Month"].start).toBe(second - 30 * 86400);
  });

  it("take Monday as the week's first day, also on a Sunday and across a clock change", () => {
    const sunday = new Date(2025, 2, 30, 9).getTime();
    expect(showOnlyPeriods(sunday)[1].start).toBe(new Date(2025, 2, 24).getTime() / 1000);
    const monday = new Date(2025, 9, 27, 0, 30).getTime();
    expect(showOnlyPeriods(monday)[1].start).toBe(new Date(2025, 9, 27).getTime() / 1000);
  });

  it("offer times to go to an hour and four hours back, and late yesterday and the day before", () => {
    const targets = goToTargets(now);
    expect(targets.hourAgo).toBe(second - 3600);
    expect(targets.fourHoursAgo).toBe(second - 14400);
    expect(targets.yesterday).toBe(new Date(2025, 2, 11, 23, 59).getTime() / 1000);
    expect(targets.twoDaysAgo).toBe(new Date(2025, 2, 10, 23, 59).getTime() / 1000);
  });
});

describe("the custom pause field", () => {
  it.each([
    ["45", 45],
    [" 1 ", 1],
    ["9999", 9999],
    ["0", null],
    ["10000", null],
    ["2.5", null],
    ["-3", null],
    ["", null],
    ["1e3", null],
  ])("%j pauses for %s minutes", (text, minutes) => {
    expect(customPauseMinutes(text)).toBe(minutes);
  });
});

describe("the filter summary", () => {
  const labels: LabelSummary[] = [{ id: 3, name: "Research", color: "#fff", frameCount: 2 }];
  const apps: CapturedAppSummary[] = [{ canonicalId: "exe:code", displayName: "Code", frameCount: 4 }];
  it("names every active filter, with ids where the names are not known", () => {
    expect(
      filterSummary({
        query: "  invoice ",
        rangeLabel: "Last Week",
        selectedAppIds: ["exe:code", "exe:gone"],
        capturedApps: apps,
        selectedLabelIds: [3, 7],
        labels,
        onlyWithNotes: true,
      }),
    ).toEqual([
      "Search: “invoice”",
      "Time: Last Week",
      "Apps: Code, exe:gone",
      "Labels: Research, Label #7",
      "Notes: Moments with notes only",
    ]);
    expect(
      filterSummary({ query: " ", rangeLabel: null, selectedAppIds: [], capturedApps: apps, selectedLabelIds: [], labels, onlyWithNotes: false }),
    ).toEqual([]);
  });
});

describe("rows of the label and application lists", () => {
  const label = (id: number, name: string): LabelSummary => ({ id, name, color: "#000", frameCount: 0 });
  const app = (id: string, name: string, frames: number): CapturedAppSummary => ({ canonicalId: id, displayName: name, frameCount: frames });

  it("put labels chosen at opening first, then the rest by name, matching a lower-case search", () => {
    const labels = [label(1, "zeta"), label(2, "Alpha"), label(3, "Mixed Case"), label(4, "beta")];
    expect(labelRows(labels, [1], "").map((l) => l.id)).toEqual([1, 2, 4, 3]);
    expect(labelRows(labels, [], "  mixed c ").map((l) => l.id)).toEqual([3]);
    expect(labelRows(labels, [], "ZZ")).toEqual([]);
  });

  it("put applications chosen at opening first, then the most recorded, then by name; ids match too", () => {
    const apps = [app("exe:b", "Beta", 5), app("exe:a", "Alpha", 5), app("exe:c", "Gamma", 9), app("exe:d", "Delta", 1)];
    expect(appRows(apps, ["exe:d"], "").map((a) => a.canonicalId)).toEqual(["exe:d", "exe:c", "exe:a", "exe:b"]);
    expect(appRows(apps, [], "EXE:B").map((a) => a.canonicalId)).toEqual(["exe:b"]);
  });
});
