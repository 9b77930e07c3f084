// What the page says when there is nothing to show, and what it offers to get something back.
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { MockSeed } from "../../src/mock/world";
import { pageSuite, saveScreenshot } from "./harness";

const suite = pageSuite();
beforeAll(() => suite.start());
afterAll(() => suite.stop());
afterEach(() => suite.finish());

const band = (page: Page) => page.locator(".vx-filmstrip-empty");
const cells = (page: Page) => page.locator(".vx-filmstrip-cell");
const player = (page: Page) => page.locator(".vx-player-empty");

async function search(page: Page, query: string) {
  await page.getByRole("searchbox", { name: "Search Timeline" }).fill(query);
  await page.getByRole("region", { name: "Search options" }).getByText("No matches").waitFor();
}

async function onlyWithNotes(page: Page) {
  await page.getByRole("button", { name: "Notes", exact: true }).click();
  await page.getByRole("dialog", { name: "Notes" }).getByRole("checkbox", { name: /Show Moments with Notes/ }).click();
  await page.keyboard.press("Escape");
}

describe("an empty timeline", () => {
  const moments = (): MockSeed => ({ frames: { count: 12 } });
  it.each([
    { state: "nothing recorded yet", seed: (): MockSeed => ({}), narrow: async () => {}, band: "Moments appear here as Vantrel records", button: null },
    { state: "a search alone", seed: moments, narrow: (page: Page) => search(page, "zebra"), band: "No moments match this search", button: "Clear Search" },
    { state: "a filter", seed: moments, narrow: onlyWithNotes, band: "No moments match your filters", button: "Clear Filters" },
    {
      state: "a filter and a search",
      seed: moments,
      narrow: async (page: Page) => {
        await onlyWithNotes(page);
        await search(page, "zebra");
      },
      band: "No moments match this search",
      button: "Clear Filters",
    },
  ])("with $state says so in the band and offers what undoes it", async ({ seed, narrow, band: text, button }) => {
    const open = await suite.open({ seed: seed() });
    const { page } = open;
    await narrow(page);
    await expect.poll(() => band(page).textContent()).toBe(text);
    await expect.poll(() => player(page).getByRole("button").allTextContents()).toEqual(button === null ? [] : [button]);
    if (button === null) {
      await saveScreenshot(page.locator("#root"), "timeline-empty");
      return;
    }
    await player(page).getByRole("button", { name: button }).click();
    await expect.poll(() => cells(page).count()).toBeGreaterThan(0);
    expect(await band(page).count()).toBe(0);
    expect(await page.getByRole("searchbox", { name: "Search Timeline" }).inputValue()).toBe("");
  });

  it("says in the “App Switching” section that no switch was seen", async () => {
    const open = await suite.open({ seed: {} });
    const { page } = open;
    await open.mock.emit("vantrel://open-modal", { modal: "settings", tab: "insights" });
    const section = page.getByRole("dialog", { name: "Settings" }).locator(".vx-insights-section", { hasText: "App Switching" });
    await section.getByRole("img", { name: "Hourly app switches" }).waitFor();
    await section.getByText("App switches will appear here as Vantrel records.").waitFor();
    await saveScreenshot(section, "insights-switching-empty");
  });
});

describe("the backup pane after a restore", () => {
  it("counts the moments the restore brought", async () => {
    const open = await suite.open({ seed: {} });
    const { page } = open;
    await open.mock.emit("vantrel://open-modal", { modal: "settings", tab: "backups" });
    const dialog = page.getByRole("dialog", { name: "Settings" });
    await expect.poll(() => dialog.getByText(/Timeline moment\(s\) will be included/).textContent()).toBe("0 Timeline moment(s) will be included");
    await dialog.getByRole("button", { name: "Select .vantrelbackup" }).click();
    await dialog.getByRole("button", { name: "Select .vantrelkey" }).click();
    await dialog.getByRole("button", { name: "Restore Backup" }).click();
    await expect.poll(() => dialog.getByRole("status").first().textContent()).toBe("Restored 3 segment(s) and 0 label(s)");
    await expect.poll(() => dialog.getByText(/Timeline moment\(s\) will be included/).textContent()).toBe("3 Timeline moment(s) will be included");
  });
});
