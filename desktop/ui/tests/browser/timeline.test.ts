import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { generatedName, pageSuite } from "./harness";

const suite = pageSuite();
beforeAll(() => suite.start());
afterAll(() => suite.stop());
afterEach(() => suite.finish());

const slider = (page: Page) => page.getByRole("slider", { name: "Scrub Timeline" });
const selectedIndex = async (page: Page) => Number(await slider(page).getAttribute("aria-valuenow"));
const selectedName = (page: Page) => page.locator(".vx-filmstrip-cell.is-selected").getAttribute("data-frame-filename");
const cellCount = (page: Page) => page.locator(".vx-filmstrip-cell").count();

/** Every drawn cell shows the moment of its own index (generated names encode the index). */
async function cellsMatchTheirIndices(page: Page): Promise<boolean> {
  const cells = await page
    .locator(".vx-filmstrip-cell")
    .evaluateAll((all) => all.map((cell) => [Number(cell.getAttribute("data-frame-index")), cell.getAttribute("data-frame-filename")]));
  return cells.length > 0 && cells.every(([index, name]) => name === generatedName(index as number));
}

/** Horizontal distance between the playhead and the centre of the selected cell's thumbnail. */
async function playheadOffset(page: Page): Promise<number> {
  return page.evaluate(() => {
    const playhead = document.querySelector(".vx-playhead")!.getBoundingClientRect();
    const cell = document.querySelector(".vx-filmstrip-cell.is-selected .vx-filmstrip-thumb")!.getBoundingClientRect();
    return Math.abs(playhead.left + playhead.width / 2 - (cell.left + cell.width / 2));
  });
}

async function hoverFilmstrip(page: Page): Promise<void> {
  const box = (await slider(page).boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
}

const windowCalls = async (open: { mock: { calls(c: string): Promise<{ args: Record<string, unknown> }[]> } }) =>
  (await open.mock.calls("list_timeline_window")).map((call) => call.args);

describe("captured moments", () => {
  it("appends a new moment and selects it while following the tail, ignoring a duplicate", async () => {
    const open = await suite.open({ seed: { frames: { count: 10 } } });
    const { page, mock } = open;
    await expect.poll(() => cellCount(page)).toBe(10);
    expect(await selectedName(page)).toBe(generatedName(9));

    const captured = await mock.captureFrame({ filename: "fresh.webp" });
    await expect.poll(() => selectedName(page)).toBe("fresh.webp");
    expect(await selectedIndex(page)).toBe(10);
    expect(await slider(page).getAttribute("aria-valuemax")).toBe("10");

    await mock.clearLog();
    await mock.emit("vantrel://frame-captured", { snapshotId: captured.id, filename: captured.filename, frame: captured });
    await mock.emit("vantrel://frame-captured", { frame: { ...captured, id: 999 } });
    await page.waitForTimeout(100);
    expect(await cellCount(page)).toBe(11);
    expect(await windowCalls(open)).toEqual([]);
  });

  it("keeps at most 4096 moments, dropping the oldest and moving the window on", async () => {
    const open = await suite.open({ seed: { frames: { count: 4096 } } });
    const { page, mock } = open;
    await expect.poll(() => selectedIndex(page)).toBe(4095);
    await mock.captureFrame({ filename: "newest.webp" });
    await expect.poll(() => selectedName(page)).toBe("newest.webp");
    expect(await selectedIndex(page)).toBe(4096);
    expect(await windowCalls(open)).toHaveLength(1);

    // The first moment left the window, so Home must load the window at the start.
    await slider(page).focus();
    await page.keyboard.press("Home");
    await expect.poll(() => windowCalls(open)).toContainEqual({ offset: 0, limit: 4096, filter: null, tail: false });
    await expect.poll(() => selectedName(page)).toBe(generatedName(0));
  });

  it("reloads the window instead of appending when the moment is not for the live tail", async () => {
    const open = await suite.open({ seed: { frames: { count: 20 } } });
    const { page, mock } = open;
    await expect.poll(() => selectedIndex(page)).toBe(19);
    await slider(page).focus();
    await page.keyboard.press("ArrowLeft");
    await expect.poll(() => selectedIndex(page)).toBe(18);
    await mock.clearLog();
    await mock.captureFrame({ filename: "later.webp" });
    await expect.poll(() => windowCalls(open)).toEqual([{ offset: 0, limit: 4096, filter: null, tail: false }]);
    expect(await selectedIndex(page)).toBe(18);
    expect(await slider(page).getAttribute("aria-valuemax")).toBe("20");
  });
});

describe("the app lock", () => {
  it("clears the timeline when it engages and keeps it clear of answers asked for before", async () => {
    const open = await suite.open({ seed: { frames: { count: 30 }, snapshot: { appLockEnabled: true, appLockMethod: "passcode" } } });
    const { page, mock } = open;
    await expect.poll(() => cellCount(page)).toBeGreaterThan(10);

    await mock.holdNext("list_timeline_window");
    await mock.emit("vantrel://frame-captured", {});
    await expect.poll(() => mock.heldCount("list_timeline_window")).toBe(1);

    await mock.setSnapshot({ appLockLocked: true });
    await page.getByRole("dialog", { name: "Vantrel Locked" }).waitFor();
    await expect.poll(() => cellCount(page)).toBe(0);
    expect(await slider(page).getAttribute("aria-valuemax")).toBe("0");

    await mock.release("list_timeline_window");
    await page.waitForTimeout(150);
    expect(await cellCount(page)).toBe(0);
    expect(await page.locator(".vx-playhead").count()).toBe(0);
  });
});

describe("typing to search", () => {
  it("starts a search with a letter of any script and not with punctuation", async () => {
    const { page } = await suite.open({ seed: { frames: { count: 5 } } });
    const field = page.getByRole("searchbox", { name: "Search Timeline" });
    await slider(page).focus();
    await page.keyboard.press("!");
    expect(await field.inputValue()).toBe("");
    // "é" is on no key of the test keyboard: send it as a layout with the letter would.
    const session = await page.context().newCDPSession(page);
    await session.send("Input.dispatchKeyEvent", { type: "keyDown", key: "é", text: "é", unmodifiedText: "é" });
    await session.send("Input.dispatchKeyEvent", { type: "keyUp", key: "é" });
    await expect.poll(() => field.inputValue()).toBe("é");
    await expect.poll(() => field.evaluate((input) => input === document.activeElement)).toBe(true);
    await page.keyboard.press("t");
    expect(await field.inputValue()).toBe("ét");
  });
});

describe("scrolling the filmstrip", () => {
  it("moves one cell per wheel notch and snaps a small scroll back to the nearest cell", async () => {
    const { page } = await suite.open({ seed: { frames: { count: 200 } } });
    await expect.poll(() => selectedIndex(page)).toBe(199);
    await hoverFilmstrip(page);

    await page.mouse.wheel(0, -100);
    await expect.poll(() => selectedIndex(page)).toBe(198);
    await page.mouse.wheel(0, -40);
    await expect.poll(() => selectedIndex(page)).toBe(197);

    const track = page.locator(".vx-filmstrip-track");
    const settled = await track.evaluate((el) => el.style.transform);
    // Every transform the track takes, so a short-lived one is not missed between two looks.
    await track.evaluate((el) => {
      const seen: string[] = [];
      (window as unknown as { trackTransforms: string[] }).trackTransforms = seen;
      new MutationObserver(() => seen.push(el.style.transform)).observe(el, { attributeFilter: ["style"] });
    });
    await page.mouse.wheel(0, -20);
    await expect
      .poll(() =>
        page.evaluate(
          (before) => (window as unknown as { trackTransforms: string[] }).trackTransforms.some((t) => t !== before),
          settled,
        ),
      )
      .toBe(true);
    await expect.poll(() => track.evaluate((el) => el.style.transform)).toBe(settled);
    expect(await selectedIndex(page)).toBe(197);
    expect(await playheadOffset(page)).toBeLessThanOrEqual(1);
  });

  it("speeds up while Shift is held and shows the fast badge until Shift is released", async () => {
    const { page } = await suite.open({ seed: { frames: { count: 3000 } } });
    await expect.poll(() => selectedIndex(page)).toBe(2999);
    // One Shift-wheel event per animation frame, as a held scrub gives them.
    const seen = await page.evaluate(async () => {
      const viewport = document.querySelector(".vx-filmstrip-viewport")!;
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      let badge = false;
      for (let i = 0; i < 40; i += 1) {
        viewport.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, shiftKey: true, bubbles: true, cancelable: true }));
        await frame();
        const shown = document.querySelector(".vx-scrub-badge");
        badge ||= shown?.textContent === "Fast" && shown.querySelector("svg") !== null;
      }
      window.dispatchEvent(new KeyboardEvent("keyup", { key: "Shift" }));
      await frame();
      return { badge, afterRelease: document.querySelector(".vx-scrub-badge") !== null };
    });
    expect(seen).toEqual({ badge: true, afterRelease: false });
    // Without acceleration the forty events would move 4000 px, 25 cells.
    await page.waitForTimeout(250);
    expect(2999 - (await selectedIndex(page))).toBeGreaterThan(28);
  });

  it("scrubs by drag past a small threshold and ignores the click that ends the drag", async () => {
    const { page } = await suite.open({ seed: { frames: { count: 200 } } });
    await expect.poll(() => selectedIndex(page)).toBe(199);
    const box = (await slider(page).boundingBox())!;
    const y = box.y + 50;
    const startX = box.x + box.width - 400;
    await page.mouse.move(startX, y);
    await page.mouse.down();
    await page.mouse.move(startX + 3, y);
    await page.waitForTimeout(200);
    expect(await selectedIndex(page)).toBe(199);
    await page.mouse.move(startX + 163, y, { steps: 8 });
    await page.mouse.move(startX + 323, y, { steps: 8 });
    await page.mouse.up();
    await expect.poll(() => selectedIndex(page)).toBe(197);
    await page.waitForTimeout(250);
    expect(await selectedIndex(page)).toBe(197);
    expect(await playheadOffset(page)).toBeLessThanOrEqual(1);
  });

  it("selects a clicked cell and places it under the playhead", async () => {
    const { page } = await suite.open({ seed: { frames: { count: 50 } } });
    await expect.poll(() => selectedIndex(page)).toBe(49);
    await page.locator(`.vx-filmstrip-cell[data-frame-index="46"]`).click();
    await expect.poll(() => selectedIndex(page)).toBe(46);
    expect(await playheadOffset(page)).toBeLessThanOrEqual(1);
    await expect.poll(() => page.locator(".vx-title-line2").textContent()).not.toBe("Timeline");
  });
});

describe("loading windows", () => {
  it("asks once more for the newest moments when the tail answer stops short of them", async () => {
    const open = await suite.open({
      seed: { frames: { count: 5000 } },
      prelude: (mock) => {
        const view = mock.world.frames(null);
        const frames = [];
        for (let i = 800; i < 800 + 4096; i += 1) {
          const { windowTitle: _title, ...frame } = view.at(i);
          frames.push(frame);
        }
        mock.answerNext("list_timeline_window", { totalCount: 5000, windowStart: 800, frames });
      },
    });
    const { page } = open;
    await expect.poll(() => windowCalls(open)).toEqual([
      { offset: 0, limit: 4096, filter: null, tail: true },
      { offset: 904, limit: 4096, filter: null, tail: false },
    ]);
    await expect.poll(() => selectedName(page)).toBe(generatedName(4999));
    expect(await cellsMatchTheirIndices(page)).toBe(true);
  });

  it("pages in the window around the moments the filmstrip reaches", async () => {
    const open = await suite.open({ seed: { frames: { count: 20000 } } });
    const { page } = open;
    await expect.poll(() => selectedIndex(page)).toBe(19999);
    await hoverFilmstrip(page);
    // Each event scrolls about 300 cells; the window holds 4096 from index 15904 on.
    for (let i = 0; i < 40 && (await windowCalls(open)).length < 2; i += 1) {
      await page.mouse.wheel(0, -50_000);
      await page.waitForTimeout(30);
    }
    const paging = (await windowCalls(open))[1];
    expect(paging).toMatchObject({ limit: 4096, filter: null, tail: false });
    expect(paging.offset as number).toBeLessThan(15904 - 2048 + 128);
    await page.waitForTimeout(400);
    expect(await cellsMatchTheirIndices(page)).toBe(true);
    const index = await selectedIndex(page);
    expect(await selectedName(page)).toBe(generatedName(index));
    expect(await playheadOffset(page)).toBeLessThanOrEqual(1);
  });

  it("lands End on a million moments under the playhead, and Home on the first", async () => {
    const open = await suite.open({ seed: { frames: { count: 1_000_000 } } });
    const { page } = open;
    await expect.poll(() => selectedIndex(page), { timeout: 15_000 }).toBe(999_999);
    expect(await playheadOffset(page)).toBeLessThanOrEqual(1);

    await slider(page).focus();
    await page.keyboard.press("Home");
    await expect.poll(() => selectedName(page), { timeout: 15_000 }).toBe(generatedName(0));
    expect(await playheadOffset(page)).toBeLessThanOrEqual(1);

    await page.keyboard.press("End");
    await expect.poll(() => selectedName(page), { timeout: 15_000 }).toBe(generatedName(999_999));
    expect(await selectedIndex(page)).toBe(999_999);
    expect(await playheadOffset(page)).toBeLessThanOrEqual(1);
    expect(await cellsMatchTheirIndices(page)).toBe(true);
    const widest = await page.evaluate(() =>
      Math.max(...[...document.querySelectorAll<HTMLElement>(".vx-filmstrip-track, .vx-filmstrip-cell")].map((el) => el.offsetLeft + el.offsetWidth)),
    );
    expect(widest).toBeLessThan(200_000);
  });
});

describe("the media addresses", () => {
  it("loads thumbnails and the frame through routable http hosts under a Windows user agent", async () => {
    const { page } = await suite.open({ seed: { frames: { count: 3 }, snapshot: { databaseGeneration: 7 } } });
    await expect.poll(() => page.locator(".vx-filmstrip-thumb").count()).toBe(3);
    const thumb = await page.locator(".vx-filmstrip-thumb").first().getAttribute("src");
    expect(thumb).toBe(`http://vantrel-thumb.localhost/7/${generatedName(0)}`);
    const frame = page.locator(".vx-player-img");
    expect(await frame.getAttribute("src")).toBe(`http://vantrel-frame.localhost/7/${generatedName(2)}`);
    await expect.poll(() => frame.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(1920);
  });
});

describe("accessibility", () => {
  it("names the title bar's controls and the filmstrip, and reports the selection as the slider's value", async () => {
    const { page } = await suite.open({ seed: { frames: { count: 12 } } });
    for (const name of ["Recording controls", "Jump to Time", "Filter by App", "Labels", "Notes", "Now", "Settings and more"]) {
      expect(await page.getByRole("button", { name, exact: true }).count()).toBe(1);
    }
    expect(await page.getByRole("contentinfo", { name: "Timeline filmstrip" }).count()).toBe(1);
    await expect.poll(() => slider(page).getAttribute("aria-valuenow")).toBe("11");
    expect(await slider(page).getAttribute("aria-valuemin")).toBe("0");
    expect(await slider(page).getAttribute("aria-valuemax")).toBe("11");
  });

  it("moves the focus through the title bar in order with a visible ring, and on to the filmstrip", async () => {
    const { page } = await suite.open({ seed: { frames: { count: 4 } } });
    const name = () =>
      page.evaluate(() => {
        const el = document.activeElement as HTMLElement;
        return el.getAttribute("aria-label") ?? el.getAttribute("title") ?? el.textContent ?? "";
      });
    const order: string[] = [];
    for (let i = 0; i < 9; i += 1) {
      await page.keyboard.press("Tab");
      order.push(await name());
      expect(await page.evaluate(() => getComputedStyle(document.activeElement!).boxShadow)).not.toBe("none");
    }
    expect(order).toEqual([
      "Recording controls",
      "Jump to Time (Ctrl+J)",
      "Jump to Time",
      "Filter by App",
      "Labels",
      "Notes",
      "Jump to Now (Ctrl+N)",
      "Search Timeline",
      "Settings and more",
    ]);
    let reached = false;
    for (let i = 0; i < 12 && !reached; i += 1) {
      await page.keyboard.press("Tab");
      reached = (await name()) === "Scrub Timeline";
    }
    expect(reached).toBe(true);
  });

  it("gives the focus back to the filmstrip when Escape closes a popover", async () => {
    const { page } = await suite.open({ seed: { frames: { count: 4 } } });
    await page.getByRole("button", { name: "Labels", exact: true }).click();
    await page.keyboard.press("Escape");
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.classList.contains("vx-filmstrip-viewport")))
      .toBe(true);
  });
});
