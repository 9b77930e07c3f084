import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { MockSeed } from "../../src/mock/world";
import { generatedName, pageSuite } from "./harness";

const suite = pageSuite();
beforeAll(() => suite.start());
afterAll(() => suite.stop());
afterEach(() => suite.finish());

const toast = (page: Page) => page.locator(".vx-toast");
const selectedName = (page: Page) => page.locator(".vx-filmstrip-cell.is-selected").getAttribute("data-frame-filename");
const focusedIsFilmstrip = (page: Page) => page.evaluate(() => document.activeElement?.classList.contains("vx-filmstrip-viewport"));
const focusedPlaceholder = (page: Page) => page.evaluate(() => (document.activeElement as HTMLInputElement | null)?.placeholder ?? "");

// Wednesday 17 December 2025, 15:30 local time.
const NOW = new Date(2025, 11, 17, 15, 30, 0);
const NOW_SECS = NOW.getTime() / 1000;

async function openTime(page: Page) {
  await page.getByRole("button", { name: "Jump to Time", exact: true }).click();
  const popover = page.getByRole("dialog", { name: "Jump to Time" });
  await popover.waitFor();
  await expect.poll(() => focusedPlaceholder(page)).toBe("Date or time");
  return popover;
}

describe("the time popover", () => {
  const seed: MockSeed = { frames: { count: 100, stepSeconds: 60, endTime: NOW_SECS - 5 } };

  it("offers a range for “9am to noon” and shows only that range when chosen", async () => {
    const open = await suite.open({ seed, fixedTime: NOW });
    const { page, mock } = open;
    const popover = await openTime(page);
    await page.keyboard.type("9am to noon");
    const row = popover.getByRole("button", { name: /^Show only .*Enter$/ });
    await row.waitFor();
    await page.keyboard.press("Enter");
    await expect.poll(() => popover.count()).toBe(0);
    await expect.poll(async () => (await mock.calls("list_timeline_window")).at(-1)?.args.filter).toMatchObject({
      startTime: new Date(2025, 11, 17, 9).getTime() / 1000,
      endTime: new Date(2025, 11, 17, 12).getTime() / 1000,
    });
    expect(await page.getByRole("button", { name: "Jump to Time", exact: true }).getAttribute("class")).toContain("is-active");
    await expect.poll(() => focusedIsFilmstrip(page)).toBe(true);

    // The typed range shows as its own ticked row under "Show only".
    const again = await openTime(page);
    expect(await again.locator(".vx-popover-row", { has: page.locator(".vx-tick svg") }).count()).toBe(1);
    expect(await again.getByRole("button", { name: "All Time" }).locator(".vx-tick svg").count()).toBe(0);
  });

  it.each([
    ["tomorrow", "That time hasn’t happened yet.", true],
    ["2/30", "Try “2 hours ago”, “yesterday 3pm”, or “9am to noon”", false],
  ])("for “%s” offers no row and hints “%s”", async (text, hint, critical) => {
    const { page } = await suite.open({ seed, fixedTime: NOW });
    const popover = await openTime(page);
    await page.keyboard.type(text);
    const line = popover.locator(".vx-popover-hint");
    await expect.poll(() => line.textContent()).toBe(hint);
    expect(await popover.getByRole("button", { name: /Enter$/ }).count()).toBe(0);
    expect((await line.getAttribute("class"))?.includes("is-critical")).toBe(critical);
    await page.keyboard.press("Enter");
    if (!critical) {
      await expect.poll(() => line.textContent()).toBe("Couldn’t understand that time.");
      expect(await line.getAttribute("class")).toContain("is-critical");
    }
    expect(await popover.count()).toBe(1);
  });

  it("picks the nearest loaded moment when the time lookup fails", async () => {
    const open = await suite.open({ seed, fixedTime: NOW });
    const { page, mock } = open;
    await mock.failNext("find_frame_for_timestamp", "Frame timestamp lookup failed: cancelled");
    const popover = await openTime(page);
    await popover.getByRole("button", { name: /^1 Hour Ago/ }).click();
    await expect.poll(() => selectedName(page)).toBe(generatedName(39));
    expect((await mock.calls("find_frame_for_timestamp"))[0].args).toEqual({ targetUnix: NOW_SECS - 3600, filter: null });
  });

  it("shows exactly the last 604800 seconds for “Last Week”", async () => {
    const open = await suite.open({ seed, fixedTime: NOW });
    const { page, mock } = open;
    const popover = await openTime(page);
    await popover.getByRole("button", { name: "Last Week" }).click();
    await expect.poll(async () => (await mock.calls("list_timeline_window")).at(-1)?.args.filter).toMatchObject({
      startTime: NOW_SECS - 604800,
      endTime: NOW_SECS,
    });
    const again = await openTime(page);
    expect(await again.getByRole("button", { name: "Last Week" }).locator(".vx-tick svg").count()).toBe(1);
    await again.getByRole("button", { name: "All Time" }).click();
    await expect.poll(async () => (await mock.calls("list_timeline_window")).at(-1)?.args.filter).toBeNull();
  });
});

async function openRecording(page: Page) {
  await page.getByRole("button", { name: "Recording controls" }).click();
  const popover = page.getByRole("dialog", { name: "Recording controls" });
  await popover.waitFor();
  return popover;
}

const timedPause = () => {
  const now = Math.floor(Date.now() / 1000);
  return { active: true, pausedAtUnix: now - 60, resumesAtUnix: now + 600, corruptedFailClosed: false };
};

describe("the recording popover", () => {
  it("warns before a second timed pause and starts nothing until Replace or Extend", async () => {
    const open = await suite.open({ seed: { frames: { count: 3 }, timedPause: timedPause() } });
    const { page, mock } = open;
    const popover = await openRecording(page);
    await popover.getByRole("button", { name: "30 min" }).click();
    const warning = popover.getByRole("alert");
    await warning.getByText("A Timed Pause is already active").waitFor();
    expect(await mock.calls("start_timed_pause")).toEqual([]);
    await warning.getByRole("button", { name: "Keep" }).click();
    await expect.poll(() => warning.count()).toBe(0);
    await popover.getByRole("button", { name: "30 min" }).click();
    await popover.getByRole("button", { name: "Extend +30m" }).click();
    await expect.poll(() => mock.calls("extend_timed_pause")).toHaveLength(1);
    expect((await mock.calls("extend_timed_pause"))[0].args).toEqual({ extraMinutes: 30 });
    expect(await mock.calls("start_timed_pause")).toEqual([]);
    await expect.poll(() => popover.count()).toBe(0);
  });

  it("pauses for a custom number of minutes only when it is a whole number from 1 to 9999", async () => {
    const open = await suite.open({ seed: { frames: { count: 3 } } });
    const { page, mock } = open;
    const popover = await openRecording(page);
    const field = popover.getByRole("spinbutton", { name: "Custom pause minutes" });
    expect(await field.inputValue()).toBe("45");
    for (const value of ["0", "10000", "2.5"]) {
      await field.fill(value);
      await popover.getByRole("button", { name: "Pause", exact: true }).click();
    }
    await page.waitForTimeout(100);
    expect(await mock.calls("start_timed_pause")).toEqual([]);
    await field.fill("20");
    await popover.getByRole("button", { name: "Pause", exact: true }).click();
    await expect.poll(() => mock.calls("start_timed_pause")).toHaveLength(1);
    expect((await mock.calls("start_timed_pause"))[0].args).toEqual({ minutes: 20 });
    const until = new Date((Math.floor(Date.now() / 1000) + 1200) * 1000).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
    await expect.poll(() => page.locator(".vx-status-text").textContent()).toMatch(/^Paused until /);
    expect([until, new Date(Date.now() + 1_260_000).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" })]).toContain(
      (await page.locator(".vx-status-text").textContent())?.replace("Paused until ", ""),
    );
  });

  it("opens the timed-pause dialog on Ctrl+R during a timed pause, and resumes from it", async () => {
    const open = await suite.open({ seed: { frames: { count: 3 }, timedPause: timedPause() } });
    const { page, mock } = open;
    await page.locator(".vx-filmstrip-viewport").focus();
    await page.keyboard.press("Control+r");
    const dialog = page.getByRole("alertdialog", { name: "Timed Pause Active" });
    await dialog.waitFor();
    expect(await mock.calls("toggle_recording_pause")).toEqual([]);
    expect(await dialog.textContent()).toContain("Resume now or extend the timer?");
    await dialog.getByRole("button", { name: "Resume Now" }).click();
    await expect.poll(() => toast(page).textContent()).toBe("Recording Resumed");
    expect(await mock.calls("cancel_timed_pause")).toHaveLength(1);
    await expect.poll(() => page.locator(".vx-status-text").textContent()).toBe("Recording");
  });

  it("says a failed resume as the program's error instead of reporting it done", async () => {
    const open = await suite.open({ seed: { frames: { count: 3 }, timedPause: timedPause() } });
    const { page, mock } = open;
    await mock.failNext("cancel_timed_pause", "App Lock is active");
    await page.locator(".vx-filmstrip-viewport").focus();
    await page.keyboard.press("Control+r");
    await page.getByRole("alertdialog", { name: "Timed Pause Active" }).getByRole("button", { name: "Resume Now" }).click();
    await expect.poll(() => toast(page).textContent()).toBe("App Lock is active");
    expect(await toast(page).getAttribute("class")).toContain("is-error");
    await expect.poll(() => page.locator(".vx-status-text").textContent()).toMatch(/^Paused until /);
  });

  it("toggles the pause with Ctrl+R and says which way it went", async () => {
    const open = await suite.open({ seed: { frames: { count: 3 }, snapshot: { recordingState: "recording" } } });
    const { page } = open;
    await expect.poll(() => page.locator(".vx-status-text").textContent()).toBe("Recording");
    await page.locator(".vx-filmstrip-viewport").focus();
    await page.keyboard.press("Control+r");
    await expect.poll(() => toast(page).textContent()).toBe("Recording Paused");
    await expect.poll(() => page.locator(".vx-status-text").textContent()).toBe("Paused");
  });
});

describe("excluding applications", () => {
  const seed = (): MockSeed => ({
    frames: { count: 3 },
    excludable: [
      { canonicalId: "exe:firefox", displayName: "Firefox" },
      { canonicalId: "exe:keepassxc", displayName: "KeePassXC" },
    ],
  });

  async function openExclusions(page: Page) {
    const recording = await openRecording(page);
    await recording.getByRole("button", { name: /^Exclude Apps…/ }).click();
    const popover = page.getByRole("dialog", { name: "Exclude Apps" });
    await popover.waitFor();
    return popover;
  }

  it("toggles an exclusion, excludes for a while, extends it and records everything again", async () => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    let popover = await openExclusions(page);
    await expect.poll(() => focusedPlaceholder(page)).toBe("Search apps to exclude");
    await page.keyboard.press("Enter");
    await expect.poll(() => popover.getByRole("checkbox", { name: /Firefox/ }).getAttribute("aria-checked")).toBe("true");
    expect((await mock.calls("add_app_exclusion"))[0].args).toEqual({ canonicalId: "exe:firefox" });

    await popover.locator(".vx-popover-item", { hasText: "KeePassXC" }).hover();
    await popover.getByRole("button", { name: "Timed exclusion for KeePassXC" }).click();
    await popover.getByRole("button", { name: "15m" }).click();
    await expect.poll(() => toast(page).textContent()).toBe("Excluded KeePassXC for 15 min");
    expect((await mock.calls("set_timed_app_exclusion"))[0].args).toEqual({
      canonicalId: "exe:keepassxc",
      displayName: "KeePassXC",
      durationMinutes: 15,
    });
    await expect.poll(() => popover.getByRole("checkbox", { name: /KeePassXC/ }).textContent()).toMatch(/until /);
    await popover.locator(".vx-popover-item", { hasText: "KeePassXC" }).hover();
    await popover.getByRole("button", { name: "Timed exclusion for KeePassXC" }).click();
    await popover.getByRole("button", { name: "+15m" }).click();
    await expect.poll(() => mock.calls("extend_timed_app_exclusion")).toHaveLength(1);

    await page.waitForTimeout(1600);
    await popover.getByRole("button", { name: "Record All Apps Again" }).click();
    await expect.poll(() => toast(page).textContent()).toBe("Recording all apps again");
    await expect.poll(() => popover.getByRole("checkbox", { checked: true }).count()).toBe(0);

    popover = page.getByRole("dialog", { name: "Exclude Apps" });
    await popover.getByRole("button", { name: "Privacy Settings…" }).click();
    await expect.poll(() => popover.count()).toBe(0);
    await expect.poll(() => mock.calls("get_cached_update_check")).toHaveLength(1);
  });

  it("says a failed timed exclusion as the program's error, never as done", async () => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    await mock.failNext("set_timed_app_exclusion", "App Lock is active");
    const popover = await openExclusions(page);
    await popover.locator(".vx-popover-item", { hasText: "Firefox" }).hover();
    await popover.getByRole("button", { name: "Timed exclusion for Firefox" }).click();
    const refreshes = (await mock.calls("list_excludable_apps")).length;
    await popover.getByRole("button", { name: "30m" }).click();
    await expect.poll(() => toast(page).textContent()).toBe("App Lock is active");
    expect(await toast(page).getAttribute("class")).toContain("is-error");
    await expect.poll(() => mock.calls("list_excludable_apps")).toHaveLength(refreshes + 1);
  });
});

describe("the Now popover and the settings menu", () => {
  it("offers the latest match or clearing the filters, naming a label the list no longer holds", async () => {
    const open = await suite.open({
      seed: { frames: { count: 20 }, labels: [{ id: 7, name: "Gone", color: "#000" }], frameLabels: { [generatedName(3)]: [7] } },
    });
    const { page, mock } = open;
    await page.getByRole("button", { name: "Labels", exact: true }).click();
    await page.getByRole("checkbox", { name: /^Gone/ }).click();
    await page.keyboard.press("Escape");
    await page.evaluate(() => {
      const world = (window as unknown as { __vantrelMock: { world: { labels: unknown[] } } }).__vantrelMock.world;
      world.labels = [];
    });
    await page.getByRole("button", { name: "Labels", exact: true }).click();
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Now" }).click();
    const popover = page.getByRole("dialog", { name: "Jump to Now options" });
    await popover.getByText("Labels: Label #7").waitFor();
    await popover.getByRole("button", { name: "Clear Filters & Jump to Now" }).click();
    await expect.poll(async () => (await mock.calls("list_timeline_window")).at(-1)?.args.filter).toBeNull();
    await expect.poll(() => selectedName(page)).toBe(generatedName(19));
    await expect.poll(() => focusedIsFilmstrip(page)).toBe(true);
  });

  it("locks only when a lock is set, offers the update and quits", async () => {
    const open = await suite.open({
      seed: { frames: { count: 3 }, snapshot: { appLockEnabled: true, appLockMethod: "passcode", updateAvailableVersion: "2.4.0" } },
    });
    const { page, mock } = open;
    await page.getByRole("button", { name: "Settings and more" }).click();
    const menu = page.getByRole("dialog", { name: "Settings and more" });
    expect(await menu.getByRole("menuitem").allTextContents()).toEqual([
      "Activity Insights",
      "Settings…Ctrl+,",
      "Update to v2.4.0…",
      "Lock Vantrel",
      "Guided Tour",
      "Quit Vantrel",
    ]);
    await page.keyboard.press("ArrowDown");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Activity Insights");
    await menu.getByRole("menuitem", { name: "Lock Vantrel" }).click();
    await page.getByRole("dialog", { name: "Vantrel Locked" }).waitFor();
    expect(await mock.calls("lock_app_now")).toHaveLength(1);

    const plain = await suite.open({ seed: { frames: { count: 3 } } });
    await plain.page.getByRole("button", { name: "Settings and more" }).click();
    const items = plain.page.getByRole("dialog", { name: "Settings and more" }).getByRole("menuitem");
    expect(await items.allTextContents()).not.toContain("Lock Vantrel");
    await plain.page.getByRole("menuitem", { name: "Quit Vantrel" }).click();
    await expect.poll(() => plain.mock.calls("quit_app")).toHaveLength(1);
  });

  it("closes on a press outside and gives the filmstrip the focus", async () => {
    const { page } = await suite.open({ seed: { frames: { count: 3 } } });
    await page.getByRole("button", { name: "Filter by App" }).click();
    const popover = page.getByRole("dialog", { name: "Filter by App" });
    await popover.waitFor();
    await expect.poll(() => focusedPlaceholder(page)).toBe("Search apps");
    await page.mouse.click(400, 300);
    await expect.poll(() => popover.count()).toBe(0);
    await expect.poll(() => focusedIsFilmstrip(page)).toBe(true);
  });
});
