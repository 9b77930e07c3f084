import { describe, expect, it } from "vitest";
import { spokenDuration } from "../../src/format/durations";
import { noteTitle } from "../../src/format/notes";
import { placeMenu, submenuLift, submenusOpenLeft } from "../../src/menu/placement";
import {
  clampPan,
  displayedBox,
  fitImage,
  frameGeometry,
  regionBoxes,
  setZoom,
  wheelZoomLevel,
  zoomInLevel,
  zoomOutLevel,
  zoomPercent,
} from "../../src/player/geometry";
import { matchNumber, shortQueryHint, stepMatch } from "../../src/search/rules";

describe("fitting and zooming the frame", () => {
  it("fits the image into the stage and has no fit without sizes", () => {
    const fit = fitImage({ width: 1000, height: 1000 }, { width: 1920, height: 1080 });
    expect(fit?.width).toBeCloseTo(1000, 9);
    expect(fit?.height).toBeCloseTo(562.5, 9);
    expect(fitImage({ width: 0, height: 500 }, { width: 1920, height: 1080 })).toBeNull();
    expect(fitImage({ width: 500, height: 500 }, { width: 0, height: 1080 })).toBeNull();
  });

  it("steps in through 1.35 and 1.8225 and lands on the target of 2", () => {
    const levels = [1];
    for (let i = 0; i < 3; i += 1) levels.push(zoomInLevel(levels[levels.length - 1], 2));
    expect(levels.map((z) => Number(z.toFixed(4)))).toEqual([1, 1.35, 1.8225, 2]);
  });

  it.each([
    [1.4, 1],
    [2, 2 / 1.35],
    [1.43, 1],
    [1.45, 1.45 / 1.35],
  ])("steps out from %f to %f", (from, to) => {
    expect(zoomOutLevel(from)).toBeCloseTo(to, 10);
  });

  it("zooms with the wheel smoothly, back to fit when nearly there", () => {
    expect(wheelZoomLevel(1, -100)).toBeCloseTo(Math.exp(0.45), 10);
    expect(wheelZoomLevel(1, -1000)).toBeCloseTo(Math.exp(0.81), 10);
    expect(wheelZoomLevel(1.05, 10)).toBe(1);
  });

  it("aims actual size and its doubling at the image's own pixels", () => {
    const small = frameGeometry({ width: 1000, height: 1000 }, { width: 1920, height: 1080 }, 1);
    expect(small.actual).toBeCloseTo(1.92, 10);
    expect(small.maxZoom).toBe(6);
    expect(small.target).toBe(small.actual);
    const big = frameGeometry({ width: 1000, height: 600 }, { width: 3840, height: 2160 }, 2);
    expect(big.actual).toBeCloseTo(1.92, 10);
    const fitting = frameGeometry({ width: 2000, height: 2000 }, { width: 1920, height: 1080 }, 1);
    expect(fitting.actual).toBeCloseTo(0.96, 10);
    expect(fitting.target).toBe(2);
    expect(frameGeometry({ width: 0, height: 0 }, { width: 1920, height: 1080 }, 1).actual).toBe(1);
    expect(zoomPercent(small, 1, 1920, 1)).toBe(52);
    expect(zoomPercent(frameGeometry({ width: 0, height: 0 }, { width: 1, height: 1 }, 1), 3, 1, 1)).toBe(100);
  });

  it.each([
    // box, stage → largest pan each way
    [{ width: 1200, height: 500 }, { width: 1000, height: 500 }, { x: 100, y: 0 }],
    [{ width: 900, height: 400 }, { width: 1000, height: 500 }, { x: 0, y: 0 }],
    [{ width: 3000, height: 1700 }, { width: 1000, height: 500 }, { x: 1000, y: 600 }],
  ])("lets a %o box in a %o stage pan by at most %o", (box, stage, limit) => {
    expect(clampPan({ x: 5000, y: 5000 }, box, stage)).toEqual(limit);
    expect(clampPan({ x: -5000, y: -5000 }, box, stage)).toEqual({ x: -limit.x, y: -limit.y });
  });

  it("keeps the image point under the pointer where it was", () => {
    const g = frameGeometry({ width: 1000, height: 562.5 }, { width: 1920, height: 1080 }, 1);
    const pointer = { x: 800, y: 100 };
    const before = displayedBox(g, { zoom: 1, pan: { x: 0, y: 0 } });
    const u = (pointer.x - before.left) / before.width;
    const v = (pointer.y - before.top) / before.height;
    const view = setZoom(g, { zoom: 1, pan: { x: 0, y: 0 } }, 2, pointer);
    const after = displayedBox(g, view);
    expect(after.left + u * after.width).toBeCloseTo(pointer.x, 0);
    expect(after.top + v * after.height).toBeCloseTo(pointer.y, 0);
    expect(setZoom(g, view, 1.004, pointer)).toEqual({ zoom: 1, pan: { x: 0, y: 0 } });
    expect(setZoom(g, view, 50, null).zoom).toBe(6);
  });
});

describe("boxes over the matched words", () => {
  it("places a region counted from the bottom as a box from the top, in per cent", () => {
    const [box] = regionBoxes([{ text: "w", x: 0.1, y: 0.8, width: 0.2, height: 0.1 }]);
    expect(box.left).toBeCloseTo(10);
    expect(box.top).toBeCloseTo(10);
    expect(box.width).toBeCloseTo(20);
    expect(box.height).toBeCloseTo(10);
  });

  it("clamps regions reaching past the image and draws at most 256", () => {
    const [box] = regionBoxes([{ text: "w", x: 0.9, y: -0.1, width: 0.5, height: 0.3 }]);
    expect(box.left).toBeCloseTo(90);
    expect(box.width).toBeCloseTo(10);
    expect(box.top).toBeCloseTo(80);
    expect(box.height).toBeCloseTo(30);
    const many = Array.from({ length: 300 }, () => ({ text: "w", x: 0, y: 0, width: 0.1, height: 0.1 }));
    expect(regionBoxes(many)).toHaveLength(256);
  });
});

describe("counting matches", () => {
  it.each([
    [7, 6, 1],
    [7, 5, 2],
    [7, 0, 7],
    [7, 9, 1],
    [1, 0, 1],
  ])("with %i matches and position %i selected reads %i", (count, index, number) => {
    expect(matchNumber(count, index)).toBe(number);
  });

  it.each([
    [6, 7, "older", 5],
    [0, 7, "older", 6],
    [6, 7, "newer", 0],
    [3, 7, "newer", 4],
    [40, 7, "older", 5],
  ] as const)("from position %i of %i steps %s to %i", (from, count, toward, to) => {
    expect(stepMatch(from, count, toward)).toBe(to);
  });

  it.each([
    [0, null],
    [1, "Type 2 more characters to search"],
    [2, "Type one more character to search"],
    [3, null],
  ])("with %i characters hints %s", (length, hint) => {
    expect(shortQueryHint(length)).toBe(hint);
  });
});

describe("written durations", () => {
  it.each([
    [0, "1 sec"],
    [45, "45 sec"],
    [59.4, "59 sec"],
    [59.6, "1 min"],
    [720, "12 min"],
    [3570, "1 hr"],
    [3900, "1 hr 5 min"],
    [7200, "2 hr"],
  ])("%f seconds read %s", (seconds, text) => {
    expect(spokenDuration(seconds)).toBe(text);
  });
});

describe("note titles", () => {
  const note = (text: string, transcription: string | null = null, hasAudio = false) => ({ text, transcription, hasAudio });
  it.each([
    [note("  Short  "), "Short"],
    [note("x".repeat(25)), "x".repeat(25)],
    [note("x".repeat(26)), `${"x".repeat(25)}…`],
    [note("😀".repeat(13)), `${"😀".repeat(12)}\ud83d…`],
    [note("", "y".repeat(23), true), `${"y".repeat(22)}…`],
    [note("", "  said  ", true), "said"],
    [note("", null, true), "Voice note"],
    [note("  ", "  "), "Note"],
  ])("%o is titled %j", (n, title) => {
    expect(noteTitle(n)).toBe(title);
  });
});

describe("placing the context menu", () => {
  const win = { width: 1000, height: 700 };
  it.each([
    [100, 100, { left: 100, top: 100 }],
    [950, 100, { left: 772, top: 100 }],
    [100, 690, { left: 100, top: 392 }],
    [-20, -20, { left: 8, top: 8 }],
  ])("at %i, %i goes to %o", (x, y, place) => {
    expect(placeMenu(x, y, { width: 220, height: 300 }, win)).toEqual(place);
  });

  it("opens submenus to the left near the right edge and lifts them inside the window", () => {
    expect(submenusOpenLeft(500, 220, 1000)).toBe(false);
    expect(submenusOpenLeft(560, 220, 1000)).toBe(true);
    expect(submenuLift(600, 80, 700)).toBe(0);
    expect(submenuLift(650, 80, 700)).toBe(38);
    expect(submenuLift(100, 900, 700)).toBe(92);
  });
});
