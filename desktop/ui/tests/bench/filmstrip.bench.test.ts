// Scrolls 100,000 moments by wheel and by Shift-scrubbing in Chromium and prints how the frames
// kept pace. Only the bound on cells in the document is asserted; the figures are printed.
import { afterAll, beforeAll, expect, it } from "vitest";
import { generatedName, pageSuite } from "../browser/harness";

const suite = pageSuite();
beforeAll(() => suite.start());
afterAll(() => suite.stop());

interface Sample {
  intervals: number[];
  mostCells: number;
  viewportWidth: number;
}

it("scrolls 100,000 moments by wheel and Shift-scrub", async () => {
  const { page, mock } = await suite.open({ seed: { frames: { count: 100_000 } } });
  const slider = page.getByRole("slider", { name: "Scrub Timeline" });
  await expect.poll(() => slider.getAttribute("aria-valuenow"), { timeout: 15_000 }).toBe("99999");
  const box = (await slider.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);

  // Frame intervals and the most cells present, sampled on every animation frame.
  await page.evaluate(() => {
    const sample = { intervals: [] as number[], mostCells: 0, viewportWidth: 0, last: 0, on: true };
    (window as unknown as { __sample: typeof sample }).__sample = sample;
    const tick = (now: number) => {
      if (!sample.on) return;
      if (sample.last > 0) sample.intervals.push(now - sample.last);
      sample.last = now;
      sample.mostCells = Math.max(sample.mostCells, document.querySelectorAll(".vx-filmstrip-cell").length);
      sample.viewportWidth = document.querySelector(".vx-filmstrip-viewport")!.clientWidth;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  const loadsBefore = (await mock.calls("list_timeline_window")).length;

  // One notch per event, then a held Shift-scrub far enough back to page in new windows.
  for (let i = 0; i < 120; i += 1) await page.mouse.wheel(0, -100);
  await page.keyboard.down("Shift");
  for (let i = 0; i < 300; i += 1) await page.mouse.wheel(0, -600);
  await page.keyboard.up("Shift");
  await page.waitForTimeout(600);

  const sample = await page.evaluate(() => {
    const s = (window as unknown as { __sample: Sample & { on: boolean } }).__sample;
    s.on = false;
    return { intervals: s.intervals, mostCells: s.mostCells, viewportWidth: s.viewportWidth };
  });
  const loads = (await mock.calls("list_timeline_window")).length - loadsBefore;
  const index = Number(await slider.getAttribute("aria-valuenow"));
  const selected = await page.locator(".vx-filmstrip-cell.is-selected").getAttribute("data-frame-filename");

  // The scroll must have gone far back and still show the right moment before figures count.
  expect(index).toBeLessThan(99_999 - 4096);
  expect(selected).toBe(generatedName(index));
  const visible = Math.ceil(sample.viewportWidth / 160) + 1;
  expect(sample.mostCells).toBeLessThanOrEqual(visible + 12);

  const sorted = [...sample.intervals].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const lines = [
    `filmstrip_frame_p50: ${at(0.5).toFixed(2)} ms`,
    `filmstrip_frame_p95: ${at(0.95).toFixed(2)} ms`,
    `filmstrip_frame_max: ${sorted[sorted.length - 1].toFixed(2)} ms`,
    `filmstrip_frames_sampled: ${sorted.length} frames`,
    `filmstrip_window_loads: ${loads} loads`,
    `filmstrip_most_cells: ${sample.mostCells} cells`,
    `filmstrip_cell_bound: ${visible + 12} cells`,
  ];
  process.stdout.write(`${lines.join("\n")}\n`);
  await suite.finish();
}, 120_000);
