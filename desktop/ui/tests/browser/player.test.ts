import type { Page, Route } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { generatedName, pageSuite, pngImage } from "./harness";

const suite = pageSuite();
beforeAll(() => suite.start());
afterAll(() => suite.stop());
afterEach(() => suite.finish());

const pill = (page: Page) => page.locator(".vx-frame-loading-pill");
const frameWrap = (page: Page) => page.locator(".vx-player-frame-wrap");
const zoomLevel = async (page: Page) => Number(await frameWrap(page).getAttribute("data-zoom-level"));

/** Holds the answers for one frame's image until released. */
function holdFrame(filename: string) {
  const held: Route[] = [];
  return {
    pattern: new RegExp(`^http://vantrel-frame\\.localhost/\\d+/${filename.replace(".", "\\.")}`),
    handler: (route: Route) => void held.push(route),
    held,
    async release() {
      for (const route of held.splice(0)) await route.fulfill({ status: 200, contentType: "image/png", body: pngImage(1920, 1080) });
    },
  };
}

/**
 * From now on the page notes when each frame address is first given to an image. The page sets
 * it as an attribute while it commits, before its effects start the pill's timer; an observer of
 * the change would see it only after them, later by as long as they took.
 */
async function noteWhenSrcIsSet(page: Page) {
  await page.evaluate(() => {
    const firstSet = new Map<string, number>();
    (window as unknown as { srcSet: Map<string, number> }).srcSet = firstSet;
    const setAttribute = Element.prototype.setAttribute;
    Element.prototype.setAttribute = function (name: string, value: string) {
      if (name === "src" && value.includes("vantrel-frame") && !firstSet.has(value)) firstSet.set(value, performance.now());
      setAttribute.call(this, name, value);
    };
  });
}

function srcSetAt(page: Page, filename: string): Promise<number> {
  return page.evaluate((name) => {
    const firstSet = (window as unknown as { srcSet: Map<string, number> }).srcSet;
    const found = [...firstSet].find(([address]) => address.includes(name));
    if (!found) throw new Error(`no frame address with ${name} was set`);
    return found[1];
  }, filename);
}

describe("loading a moment", () => {
  it("shows the loading pill only once the image has taken 180 ms, and hides it when it arrives", async () => {
    const open = await suite.open({ seed: { frames: { count: 3 } } });
    const { page, context } = open;
    await page.locator(".vx-player-img").waitFor();
    await expect.poll(() => page.locator(".vx-player-img").evaluate((img: HTMLImageElement) => img.complete)).toBe(true);
    expect(await pill(page).count()).toBe(0);

    const hold = holdFrame(generatedName(1));
    await context.route(hold.pattern, hold.handler);
    await noteWhenSrcIsSet(page);
    await page.evaluate(() => {
      const seen = { pillAt: 0 };
      (window as unknown as { seen: typeof seen }).seen = seen;
      new MutationObserver(() => {
        if (!seen.pillAt && document.querySelector(".vx-frame-loading-pill")) seen.pillAt = performance.now();
      }).observe(document.body, { subtree: true, childList: true, attributes: true });
    });
    await page.locator(".vx-filmstrip-viewport").focus();
    await page.keyboard.press("ArrowLeft");
    await expect.poll(() => hold.held.length).toBe(1);
    await pill(page).waitFor();
    const seen = await page.evaluate(() => (window as unknown as { seen: { pillAt: number } }).seen);
    expect(seen.pillAt - (await srcSetAt(page, "moment-0000002"))).toBeGreaterThanOrEqual(175);
    expect(await pill(page).getAttribute("aria-label")).toBe("Loading moment");
    await hold.release();
    await expect.poll(() => pill(page).count()).toBe(0);

    // A moment whose image arrives within 180 ms gets no pill; how long it took is measured here,
    // so a starved machine cannot turn a slow load into a false alarm.
    await page.evaluate(() => {
      const seen = { loadAt: 0, pill: false };
      (window as unknown as { quick: typeof seen }).quick = seen;
      document.addEventListener("load", (event) => {
        const img = event.target as HTMLImageElement;
        if (img.classList?.contains("vx-player-img") && img.src.includes("moment-0000003") && !seen.loadAt) seen.loadAt = performance.now();
      }, true);
      new MutationObserver(() => {
        if (document.querySelector(".vx-frame-loading-pill")) seen.pill = true;
      }).observe(document.body, { subtree: true, childList: true, attributes: true });
    });
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => page.evaluate(() => (window as unknown as { quick: { loadAt: number } }).quick.loadAt)).toBeGreaterThan(0);
    await page.waitForTimeout(250);
    const quick = await page.evaluate(() => (window as unknown as { quick: { loadAt: number; pill: boolean } }).quick);
    if (quick.loadAt - (await srcSetAt(page, "moment-0000003")) < 170) expect(quick.pill).toBe(false);
  });

  it("shows the error state and asks again with a new address on Try Again", async () => {
    const open = await suite.open({ seed: { frames: { count: 2 }, extraFrames: [] } });
    const { page, context } = open;
    const asked: string[] = [];
    await context.route(/^http:\/\/vantrel-frame\.localhost\//, async (route) => {
      asked.push(route.request().url());
      if (asked.length === 1) await route.fulfill({ status: 404, contentType: "text/plain", body: "media not found" });
      else await route.fulfill({ status: 200, contentType: "image/png", body: pngImage(1920, 1080) });
    });
    open.allow(/status of 404/);
    await page.reload();
    const alert = page.getByRole("alert");
    await alert.getByRole("heading", { name: "Couldn’t load this moment" }).waitFor();
    expect(await alert.textContent()).toContain("Code · ");
    await alert.getByRole("button", { name: "Try Again" }).click();
    await page.locator(".vx-player-img").waitFor();
    expect(asked).toEqual([
      `http://vantrel-frame.localhost/1/${generatedName(1)}`,
      `http://vantrel-frame.localhost/1/${generatedName(1)}?r=1`,
    ]);
    await expect.poll(() => page.getByRole("alert").count()).toBe(0);
  });
});

describe("zooming and panning", () => {
  async function stagePoint(page: Page, fx: number, fy: number) {
    const box = (await frameWrap(page).boundingBox())!;
    return { x: box.x + box.width * fx, y: box.y + box.height * fy };
  }

  it("keeps the image point under the pointer when zooming with Ctrl and the wheel", async () => {
    const { page } = await suite.open({ seed: { frames: { count: 2 } } });
    await page.locator(".vx-player-img").waitFor();
    const point = await stagePoint(page, 0.75, 0.25);
    await page.mouse.move(point.x, point.y);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, -100);
    await page.keyboard.up("Control");
    await expect.poll(() => zoomLevel(page)).toBeGreaterThan(1.5);
    const box = (await frameWrap(page).boundingBox())!;
    expect(box.x + box.width * 0.75).toBeCloseTo(point.x, -0.5);
    expect(box.y + box.height * 0.25).toBeCloseTo(point.y, -0.5);
    expect(await frameWrap(page).getAttribute("class")).toContain("is-zoomed");
  });

  it("pans a zoomed image by wheel and by drag, never past its edges", async () => {
    const { page } = await suite.open({ seed: { frames: { count: 2 } } });
    await page.locator(".vx-player-img").waitFor();
    await page.getByRole("button", { name: "Zoom in" }).click();
    await page.getByRole("button", { name: "Zoom in" }).click();
    const start = (await frameWrap(page).boundingBox())!;
    const stage = (await page.locator(".vx-player").boundingBox())!;
    await page.mouse.move(stage.x + stage.width / 2, stage.y + stage.height / 2);
    await page.mouse.wheel(40, 30);
    await expect.poll(async () => (await frameWrap(page).boundingBox())!.x).toBeCloseTo(start.x - 40, 0);
    expect((await frameWrap(page).boundingBox())!.y).toBeCloseTo(start.y - 30, 0);

    await page.mouse.move(stage.x + 100, stage.y + 100);
    await page.mouse.down();
    await page.mouse.move(stage.x + 700, stage.y + 500, { steps: 10 });
    expect(await frameWrap(page).getAttribute("class")).toContain("is-panning");
    await page.mouse.up();
    const panned = (await frameWrap(page).boundingBox())!;
    // The image's left and top edges stop at the stage's.
    expect(panned.x).toBeCloseTo(stage.x, 0);
    expect(panned.y).toBeCloseTo(stage.y, 0);
    expect(await frameWrap(page).getAttribute("class")).not.toContain("is-panning");
  });

  it("offers zoom buttons and the readout by Tab, with actual size and reset to fit", async () => {
    const { page } = await suite.open({ seed: { frames: { count: 2 } } });
    await page.locator(".vx-player-img").waitFor();
    const pillGroup = page.getByRole("group", { name: "Screenshot zoom controls" });
    const out = pillGroup.getByRole("button", { name: "Zoom out" });
    expect(await out.isDisabled()).toBe(true);
    const readout = pillGroup.locator(".vx-zoom-readout");
    await readout.focus();
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Zoom in");
    await page.keyboard.press("Enter");
    await expect.poll(() => zoomLevel(page)).toBeCloseTo(1.35, 2);
    expect(await readout.textContent()).toMatch(/^\d+% · Fit$/);
    expect(await readout.getAttribute("title")).toBe("Reset to Fit (Ctrl+0 or double-click)");
    await readout.click();
    await expect.poll(() => zoomLevel(page)).toBe(1);
    await page.keyboard.press("Control+1");
    await expect.poll(() => zoomLevel(page)).toBeGreaterThan(1);
    await page.keyboard.press("Escape");
    await expect.poll(() => zoomLevel(page)).toBe(1);
  });

  it("boxes the matched words where the region says, counted from the image's bottom", async () => {
    const { page } = await suite.open({
      seed: {
        frames: { count: 3 },
        ocr: { [generatedName(2)]: { text: "invoice", regions: [{ text: "invoice", x: 0.1, y: 0.8, width: 0.2, height: 0.1 }] } },
      },
    });
    await page.getByRole("searchbox", { name: "Search Timeline" }).click();
    await page.keyboard.type("invoice");
    const highlight = page.locator(".vx-highlight-box");
    await highlight.waitFor();
    const placement = async () => {
      const frame = (await frameWrap(page).boundingBox())!;
      const box = (await highlight.boundingBox())!;
      const unit = (v: number) => Math.round(v * 100) / 100;
      return [unit((box.x - frame.x) / frame.width), unit((box.y - frame.y) / frame.height), unit(box.width / frame.width), unit(box.height / frame.height)];
    };
    await expect.poll(placement).toEqual([0.1, 0.1, 0.2, 0.1]);
  });
});
