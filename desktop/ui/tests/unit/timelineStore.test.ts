import { describe, expect, it } from "vitest";
import type { TimelineFrameSummary } from "../../src/bridge/records";
import { ScrubAccelerator } from "../../src/timeline/scrubAccelerator";
import { TimelineStore } from "../../src/timeline/timelineStore";

function frame(id: number, startTime: number): TimelineFrameSummary {
  return {
    id,
    filename: `f${id}.webp`,
    startTime,
    duration: 2,
    bundleId: null,
    appName: null,
    displayWidth: 1920,
    displayHeight: 1080,
    hasNote: false,
    hasVoiceNote: false,
    labelIds: [],
  };
}

function storeWith(total: number, start: number, length: number): TimelineStore {
  const store = new TimelineStore();
  const base = new Date(2025, 5, 1, 12).getTime() / 1000;
  store.loadWindow(total, start, Array.from({ length }, (_, i) => frame(start + i, base + (start + i) * 60)));
  return store;
}

describe("the loaded window", () => {
  it("clamps its counts, keeps at most 4096 frames and addresses them by global index", () => {
    const store = new TimelineStore();
    store.loadWindow(-5, -3, Array.from({ length: 5000 }, (_, i) => frame(i, i)));
    expect([store.getTotalCount(), store.getWindowStart(), store.getWindowLength()]).toEqual([0, 0, 4096]);
    const paged = storeWith(10_000, 2000, 10);
    expect(paged.getFrameAt(2000)?.id).toBe(2000);
    expect(paged.getFrameAt(2009)?.id).toBe(2009);
    expect(paged.getFrameAt(1999)).toBeUndefined();
    expect(paged.getFrameAt(2010)).toBeUndefined();
  });

  it("marks a frame whose local date differs from the frame before it, never the first", () => {
    const store = new TimelineStore();
    const day = (d: number, h: number) => new Date(2025, 2, d, h).getTime() / 1000;
    store.loadWindow(4, 7, [frame(1, day(29, 23)), frame(2, day(30, 0)), frame(3, day(30, 12)), frame(4, day(31, 1))]);
    expect([6, 7, 8, 9, 10, 11].map((i) => store.hasDayBoundaryAt(i))).toEqual([false, false, true, false, true, false]);
  });
});

describe("filmstrip geometry", () => {
  it.each([
    // total, scroll px, index under it
    [0, 500, 0],
    [10, -5, 0],
    [10, 0, 0],
    [10, 79, 0],
    [10, 81, 1],
    [10, 1440, 9],
    [10, 99_999, 9],
    [1_000_000, 159_999_840, 999_999],
  ])("with %i moments puts %f px at index %i", (total, px, index) => {
    expect(storeWith(total, 0, 0).getIndexAtScrollPx(px)).toBe(index);
  });

  it("measures cells 160 px apart and scrolls up to the last cell", () => {
    const store = storeWith(1_000_000, 0, 0);
    expect([store.getCellOffsetPx(-4), store.getCellOffsetPx(3), store.getMaxScrollPx()]).toEqual([0, 480, 159_999_840]);
    expect(storeWith(1, 0, 1).getMaxScrollPx()).toBe(0);
    expect(store.getTotalExtraDayGapPx()).toBe(0);
  });

  it.each([
    // total, scroll, width → start, end, center, leadPad, anchor
    [0, 0, 1024, { startIndex: 0, endIndex: -1, centerIndex: 0, leadPadPx: 854, anchorOffsetPx: 933 }],
    [100, 0, 1024, { startIndex: 0, endIndex: 7, centerIndex: 0, leadPadPx: 854, anchorOffsetPx: 933 }],
    [100, 8000, 1024, { startIndex: 39, endIndex: 57, centerIndex: 50, leadPadPx: 854, anchorOffsetPx: 933 }],
    [100, 8000, 100, { startIndex: 44, endIndex: 57, centerIndex: 50, leadPadPx: 0, anchorOffsetPx: 79 }],
  ])("with %i moments at %i px in %i px shows %o", (total, scroll, width, range) => {
    expect(storeWith(total, 0, 0).computeVisibleRange(scroll, width)).toEqual(range);
  });

  it.each([
    // total, window start, window length, first, last visible → reload
    [0, 0, 0, 0, 10, false],
    [10_000, 100, 4096, 150, 170, true],
    [10_000, 0, 4096, 0, 20, false],
    [10_000, 200, 4096, 327, 340, true],
    [10_000, 200, 4096, 328, 340, false],
    [10_000, 0, 4096, 3960, 3968, false],
    [10_000, 0, 4096, 3960, 3969, true],
    [4096, 0, 4096, 4080, 4095, false],
  ])("total %i, window %i+%i, visible %i..%i asks for a reload: %s", (total, start, length, first, last, reload) => {
    expect(storeWith(total, start, length).needsWindowReload(first, last)).toBe(reload);
  });

  it.each([
    [0, 490, 510],
    [1, 475, 600],
    [-1, 400, 525],
  ])("prefetches around the centre in direction %i: %i to %i", (direction, from, to) => {
    const names = storeWith(10_000, 0, 4096).computePrefetchFilenames(500, direction);
    expect(names).toEqual(Array.from({ length: to - from + 1 }, (_, i) => `f${from + i}.webp`));
  });

  it("prefetches only loaded frames, clamped to the timeline", () => {
    expect(storeWith(0, 0, 0).computePrefetchFilenames(0, 0)).toEqual([]);
    const edge = storeWith(5, 0, 5).computePrefetchFilenames(4, 1);
    expect(edge).toEqual(["f0.webp", "f1.webp", "f2.webp", "f3.webp", "f4.webp"]);
    expect(storeWith(10_000, 2000, 10).computePrefetchFilenames(2003, 0)).toHaveLength(10);
  });
});

describe("the scrub accelerator", () => {
  type Step = [delta: number, accelerate: boolean, nowMs: number];
  const cases: [Step[], number[]][] = [
    [[[100, false, 0]], [1]],
    [[[100, true, 0], [100, true, 1000], [100, true, 3000], [100, true, 9000]], [1, 3, 7, 7]],
    [[[100, true, 0], [100, true, 2000], [-100, true, 2500], [-100, true, 3500]], [1, 5, 1, 3]],
    [[[100, true, 0], [0, true, 500], [100, true, 1000]], [1, 1, 1]],
    [[[100, true, 0], [100, false, 1000], [100, true, 2000]], [1, 1, 1]],
  ];
  it.each(cases)("gives %j the multipliers %j", (steps, multipliers) => {
    const accelerator = new ScrubAccelerator();
    const results = steps.map(([delta, accelerate, now]) => accelerator.step(delta, accelerate, now));
    expect(results.map((r) => r.multiplier)).toEqual(multipliers);
    results.forEach((r, i) => expect(r.delta).toBe(steps[i][0] * r.multiplier));
  });

  it("starts over after a reset", () => {
    const accelerator = new ScrubAccelerator();
    accelerator.step(100, true, 0);
    accelerator.reset();
    expect(accelerator.step(100, true, 2000).multiplier).toBe(1);
  });
});
