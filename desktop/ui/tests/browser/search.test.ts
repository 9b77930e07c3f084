import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { MockSeed } from "../../src/mock/world";
import { generatedName, pageSuite, type OpenedPage } from "./harness";

const suite = pageSuite();
beforeAll(() => suite.start());
afterAll(() => suite.stop());
afterEach(() => suite.finish());

const field = (page: Page) => page.getByRole("searchbox", { name: "Search Timeline" });
const options = (page: Page) => page.getByRole("region", { name: "Search options" });
const selectedName = (page: Page) => page.locator(".vx-filmstrip-cell.is-selected").getAttribute("data-frame-filename");
const searches = async (open: OpenedPage) => (await open.mock.calls("search_timeline")).map((call) => call.args);

/** Twenty moments; every third one (2, 5, 8, …) shows "invoice", and moment 14 "invoice total". */
function invoiceSeed(): MockSeed {
  const ocr: NonNullable<MockSeed["ocr"]> = {};
  for (let i = 2; i < 20; i += 3) {
    ocr[generatedName(i)] = {
      text: i === 14 ? "invoice total" : "invoice",
      regions: [{ text: "invoice", x: 0.1, y: 0.8, width: 0.2, height: 0.1 }],
    };
  }
  return { frames: { count: 20 }, ocr };
}

describe("short queries", () => {
  it("call nothing and count the characters still needed, after trimming", async () => {
    const open = await suite.open({ seed: invoiceSeed() });
    const { page } = open;
    await field(page).click();
    await page.keyboard.type("a");
    await expect.poll(() => options(page).textContent()).toContain("Type 2 more characters to search");
    await page.keyboard.type("b");
    await expect.poll(() => options(page).textContent()).toContain("Type one more character to search");
    await field(page).fill("  ab  ");
    await expect.poll(() => options(page).textContent()).toContain("Type one more character to search");
    await page.waitForTimeout(250);
    expect(await searches(open)).toEqual([]);
  });
});

describe("running a search", () => {
  it("sends one call 100 ms after the last key, with limit 500 and the chosen mode", async () => {
    const open = await suite.open({ seed: invoiceSeed() });
    const { page } = open;
    await field(page).click();
    await page.getByRole("radio", { name: "Exact Match" }).click();
    await field(page).click();
    await page.evaluate(() => {
      const inputs: { at: number; value: string }[] = [];
      (window as unknown as { inputs: typeof inputs }).inputs = inputs;
      // Seen in the capture phase, before the page's own handler starts its wait.
      window.addEventListener(
        "input",
        (event) => inputs.push({ at: performance.now(), value: (event.target as HTMLInputElement).value }),
        true,
      );
    });
    await page.keyboard.type("Verification");
    await page.waitForTimeout(400);
    const inputs = await page.evaluate(() => (window as unknown as { inputs: { at: number; value: string }[] }).inputs);
    const calls = await open.mock.calls("search_timeline");
    // A search follows only a pause of 100 ms after an input. Typed without pauses, the word gives
    // one search; a starved machine may leave pauses inside the word, and each may give one more.
    const pauses = inputs.filter((input, i) => i === inputs.length - 1 || inputs[i + 1].at - input.at >= 100);
    expect(calls.length).toBeGreaterThanOrEqual(1);
    expect(calls.length).toBeLessThanOrEqual(pauses.length);
    expect(calls.at(-1)?.args).toEqual({ query: "Verification", mode: "exact", limit: 500, filter: null });
    for (const call of calls) {
      const before = inputs.filter((input) => input.at <= call.atMs).at(-1)!;
      expect(call.atMs - before.at).toBeGreaterThanOrEqual(99);
      expect(call.args.query).toBe(before.value);
    }
    await expect.poll(() => options(page).textContent()).toContain("No matches");
  });

  it("drops a held answer that a later query superseded", async () => {
    const open = await suite.open({ seed: invoiceSeed() });
    const { page, mock } = open;
    await mock.holdNext("search_timeline", 2);
    await field(page).fill("invoice");
    await expect.poll(() => mock.heldCount("search_timeline")).toBe(1);
    await field(page).fill("invoice total");
    await expect.poll(() => mock.heldCount("search_timeline")).toBe(2);
    await mock.release("search_timeline", 1);
    await expect.poll(() => options(page).textContent()).toContain("1 of 1");
    await mock.release("search_timeline", 0);
    await page.waitForTimeout(150);
    expect(await options(page).textContent()).toContain("1 of 1");
    expect(await selectedName(page)).toBe(generatedName(14));
    expect(await page.locator(".vx-filmstrip-cell").count()).toBe(1);
  });

  it("shows the loaded moments that hits name when the answer has no matching frames", async () => {
    const open = await suite.open({ seed: { frames: { count: 12 } } });
    const { page, mock } = open;
    const hit = (i: number) => ({
      snapshotId: i + 1,
      filename: generatedName(i),
      startTime: 0,
      matchedMode: "exact",
      matchSources: ["ocr"],
      snippet: "",
      highlightRegions: [],
    });
    await mock.answerNext("search_timeline", { hits: [hit(9), hit(3)], matchingFrames: [], smartExactFallback: false });
    await field(page).fill("word");
    await expect.poll(() => options(page).textContent()).toContain("1 of 2");
    const shown = await page.locator(".vx-filmstrip-cell").evaluateAll((cells) => cells.map((c) => c.getAttribute("data-frame-filename")));
    expect(shown).toEqual([generatedName(3), generatedName(9)]);
    expect(await selectedName(page)).toBe(generatedName(9));
  });

  it("steps through the matches with wrap-around and restores the timeline on Escape", async () => {
    const open = await suite.open({ seed: invoiceSeed() });
    const { page } = open;
    await field(page).click();
    await page.keyboard.type("invoice");
    await expect.poll(() => options(page).textContent()).toContain("1 of 6");
    expect(await selectedName(page)).toBe(generatedName(17));
    await page.keyboard.press("Enter");
    await expect.poll(() => options(page).textContent()).toContain("2 of 6");
    expect(await selectedName(page)).toBe(generatedName(14));
    await page.keyboard.press("Shift+Enter");
    await page.keyboard.press("Shift+Enter");
    await expect.poll(() => options(page).textContent()).toContain("6 of 6");
    expect(await selectedName(page)).toBe(generatedName(2));
    await page.getByRole("button", { name: "Newer match" }).click();
    await expect.poll(() => options(page).textContent()).toContain("5 of 6");

    await page.keyboard.press("Escape");
    await expect.poll(() => options(page).count()).toBe(0);
    expect(await field(page).inputValue()).toBe("");
    await expect.poll(() => page.locator(".vx-filmstrip-cell").count()).toBeGreaterThan(6);
    expect(await selectedName(page)).toBe(generatedName(5));
  });

  it("reaches the mode control, the stepper and Done by Tab from the field", async () => {
    const { page } = await suite.open({ seed: invoiceSeed() });
    await field(page).click();
    await page.keyboard.type("invoice");
    await expect.poll(() => options(page).textContent()).toContain("1 of 6");
    const reached: string[] = [];
    for (let i = 0; i < 8; i += 1) {
      await page.keyboard.press("Tab");
      reached.push(await page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent ?? ""));
    }
    expect(reached).toEqual(["Clear search", "Settings and more", "Smart", "Exact Match", "Meaning", "Older match", "Newer match", "Done"]);
    expect(await page.getByRole("group", { name: "Step search matches" }).count()).toBe(1);
  });

  it("reports a failed search and runs it again on Try Again", async () => {
    const open = await suite.open({ seed: invoiceSeed() });
    const { page, mock } = open;
    await mock.failNext("search_timeline", "Timeline search task failed: cancelled");
    await field(page).fill("invoice");
    await expect.poll(() => options(page).textContent()).toContain("Search couldn’t finish");
    await page.getByRole("button", { name: "Try Again" }).click();
    await expect.poll(() => options(page).textContent()).toContain("1 of 6");
    expect(await searches(open)).toHaveLength(2);
  });

  it("explains meaning search before the model is ready, even with an empty query", async () => {
    const { page } = await suite.open({ seed: invoiceSeed() });
    await field(page).click();
    await page.getByRole("radio", { name: "Meaning" }).click();
    await page.getByText("Exact Match active until on-device Meaning model is installed.").waitFor();
    expect(await page.getByRole("radio", { name: "Meaning" }).getAttribute("aria-checked")).toBe("true");
    expect(await page.getByRole("radio", { name: "Meaning" }).getAttribute("title")).toBe(
      "Finds related concepts even when the exact words differ",
    );
  });

  it("says a meaning search has no model instead of offering a retry, and finds once a model is ready", async () => {
    const hint = "Exact Match active until on-device Meaning model is installed.";
    for (const ready of [false, true]) {
      const open = await suite.open({ seed: { ...invoiceSeed(), snapshot: { semanticModelReady: ready } } });
      const { page } = open;
      await field(page).click();
      await page.getByRole("radio", { name: "Meaning" }).click();
      await field(page).fill("invoice");
      if (ready) {
        await expect.poll(() => options(page).textContent()).toContain("1 of 6");
        expect(await page.getByText(hint).count()).toBe(0);
      } else {
        await expect.poll(() => options(page).textContent()).toContain("Meaning model not available");
        expect(await options(page).textContent()).not.toContain("Search couldn’t finish");
        expect(await page.getByRole("button", { name: "Try Again" }).count()).toBe(0);
        expect(await page.getByRole("status").filter({ hasText: hint }).count()).toBe(1);
        // Exact Match still answers, and the message goes with the mode.
        await page.getByRole("radio", { name: "Exact Match" }).click();
        await expect.poll(() => options(page).textContent()).toContain("1 of 6");
        expect(await options(page).textContent()).not.toContain("Meaning model not available");
      }
      expect((await searches(open)).map((args) => args.mode)).toEqual(ready ? ["meaning"] : ["meaning", "exact"]);
      await suite.finish();
    }
  });
});

describe("the previous 30 minutes", () => {
  const seed = (): MockSeed => ({
    frames: { count: 40, stepSeconds: 20, apps: [{ bundleId: "exe:code", appName: "Code" }, { bundleId: null, appName: null }], runLength: 5 },
    labels: [{ name: "Research", color: "#2196F3" }],
    frameLabels: { [generatedName(31)]: [1] },
    notes: [{ filename: generatedName(33), text: "check the figures" }],
    windowTitles: { [generatedName(36)]: "Quarterly report" },
  });

  async function openSidebar(page: Page) {
    await page.locator(".vx-filmstrip-viewport").focus();
    await page.keyboard.press("Control+i");
    const sidebar = page.getByRole("complementary", { name: "Previous 30 Minutes" });
    await sidebar.waitFor();
    return sidebar;
  }

  it("loads 120 ms after it opens, and not while the filmstrip is scrubbed", async () => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    await expect.poll(() => selectedName(page)).toBe(generatedName(39));
    const openedAt = await page.evaluate(() => performance.now());
    const sidebar = await openSidebar(page);
    await expect.poll(() => mock.calls("get_temporal_context")).toHaveLength(1);
    const [call] = await mock.calls("get_temporal_context");
    expect(call.atMs - openedAt).toBeGreaterThanOrEqual(110);
    expect(call.args).toMatchObject({ windowSeconds: 1800, filter: null });
    await sidebar.getByRole("heading", { name: "Moments" }).waitFor();

    // One wheel event per animation frame scrubs without a pause long enough to settle.
    await mock.clearLog();
    const during = await page.evaluate(async () => {
      const viewport = document.querySelector(".vx-filmstrip-viewport")!;
      const mock = (window as unknown as { __vantrelMock: { calls(c: string): unknown[] } }).__vantrelMock;
      for (let i = 0; i < 20; i += 1) {
        viewport.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, bubbles: true, cancelable: true }));
        await new Promise((resolve) => requestAnimationFrame(resolve));
      }
      return mock.calls("get_temporal_context").length;
    });
    expect(during).toBe(0);
    await expect.poll(() => mock.calls("get_temporal_context")).toHaveLength(1);
    await page.waitForTimeout(300);
    expect(await mock.calls("get_temporal_context")).toHaveLength(1);
  });

  it.each([
    [9, false],
    [10, true],
  ])("shows the Other / Unattributed row at %i seconds: %s", async (seconds, shown) => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    await mock.answerNext("get_temporal_context", {
      windowStart: 0,
      windowEnd: 1800,
      totalMoments: 3,
      apps: [{ canonicalId: "exe:code", displayName: "Code", seconds: 45, targetFilename: generatedName(1), targetStartTime: 0 }],
      unattributedSeconds: seconds,
      notes: [],
      labels: [],
      moments: [],
    });
    const sidebar = await openSidebar(page);
    await sidebar.getByText("45 sec").waitFor();
    expect(await sidebar.getByText("Other / Unattributed").count()).toBe(shown ? 1 : 0);
    if (shown) expect(await sidebar.getByText("10 sec").count()).toBe(1);
  });

  it.each([
    ["an application", "Code", 34],
    ["a note", "check the figures", 33],
    ["a label", "Research", 31],
    ["a moment's window title", "Quarterly report", 36],
  ])("jumps to %s's moment, closes and gives the filmstrip the focus", async (_kind, text, index) => {
    const { page } = await suite.open({ seed: seed() });
    await expect.poll(() => selectedName(page)).toBe(generatedName(39));
    const sidebar = await openSidebar(page);
    await sidebar.getByRole("button", { name: text }).first().click();
    await expect.poll(() => selectedName(page)).toBe(generatedName(index));
    expect(await sidebar.count()).toBe(0);
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.classList.contains("vx-filmstrip-viewport")))
      .toBe(true);
  });

  it("closes a running search before jumping to a moment that is not among its matches", async () => {
    const seeded = seed();
    seeded.ocr = { [generatedName(38)]: { text: "graphs" }, [generatedName(39)]: { text: "graphs" } };
    const { page } = await suite.open({ seed: seeded });
    await field(page).click();
    await page.keyboard.type("graphs");
    await expect.poll(() => options(page).textContent()).toContain("1 of 2");
    await page.locator(".vx-filmstrip-viewport").focus();
    await page.keyboard.press("Control+i");
    const sidebar = page.getByRole("complementary", { name: "Previous 30 Minutes" });
    await sidebar.getByRole("button", { name: "check the figures" }).click();
    await expect.poll(() => selectedName(page)).toBe(generatedName(33));
    expect(await field(page).inputValue()).toBe("");
    expect(await options(page).count()).toBe(0);
  });
});
