import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import links from "../../src/links/external-links.json";
import type { MockSeed } from "../../src/mock/world";
import { deliverReleased, pageSuite, type OpenedPage } from "./harness";

const suite = pageSuite();
beforeAll(() => suite.start());
afterAll(() => suite.stop());
afterEach(() => suite.finish());

const dialog = (page: Page) => page.getByRole("dialog", { name: "Settings" });
const status = (page: Page) => dialog(page).getByRole("status").first();
const nav = (page: Page) => dialog(page).getByRole("navigation", { name: "Settings sections" });

async function openSettings(open: OpenedPage, tab?: string) {
  await open.mock.emit("vantrel://open-modal", tab ? { modal: "settings", tab } : { modal: "settings" });
  await dialog(open.page).waitFor();
}

async function showTab(page: Page, label: string) {
  await nav(page).getByRole("button", { name: label, exact: true }).click();
}

const DAY = 86_400;
const seed = (): MockSeed => ({
  frames: { count: 50, stepSeconds: 3 * DAY, endTime: Math.floor(Date.now() / 1000) - 5 },
  excludable: [{ canonicalId: "exe:firefox", displayName: "Firefox" }],
});

describe("the settings frame", () => {
  it("takes the focus in its search, searches tabs, and reveals the logs after five version clicks", async () => {
    const open = await suite.open({ seed: seed() });
    const { page } = open;
    await openSettings(open);
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Search settings");
    await page.keyboard.type("pin");
    expect(await nav(page).getByRole("button").allTextContents()).toEqual(["Privacy"]);
    await dialog(page).getByRole("searchbox", { name: "Search settings" }).fill("");
    expect(await nav(page).getByRole("button", { name: "Logs" }).count()).toBe(0);
    const version = dialog(page).getByRole("button", { name: /^Vantrel v2\.3\.2 · / });
    for (let i = 0; i < 4; i += 1) await version.click();
    expect(await nav(page).getByRole("button", { name: "Logs" }).count()).toBe(0);
    await version.click();
    await showTab(page, "Logs");
    await dialog(page).getByRole("radiogroup", { name: "Log level" }).waitFor();

    await page.keyboard.press("Escape");
    await expect.poll(() => dialog(page).count()).toBe(0);
    await openSettings(open);
    expect(await nav(page).getByRole("button", { name: "Logs" }).count()).toBe(0);
  });

  it("keeps Tab inside in order — search, sections, version, Done — and gives the focus back on closing", async () => {
    const open = await suite.open({ seed: seed() });
    const { page } = open;
    await page.locator(".vx-filmstrip-viewport").focus();
    await page.keyboard.press("Control+,");
    await dialog(page).waitFor();
    const names: string[] = [];
    for (let i = 0; i < 13; i += 1) {
      await page.keyboard.press("Tab");
      names.push(await page.evaluate(() => (document.activeElement as HTMLElement).textContent?.trim() || document.activeElement!.getAttribute("aria-label") || ""));
    }
    expect(names.slice(0, 12)).toEqual([
      "General",
      "Recording",
      "Shortcuts",
      "Storage",
      "Backup",
      "Insights",
      "Privacy",
      "Speech",
      "Updates",
      "About",
      "Vantrel v2.3.2 · linux/x86_64",
      "Done",
    ]);
    for (let i = 0; i < 12; i += 1) await page.keyboard.press("Tab");
    expect(await page.evaluate(() => !!document.activeElement?.closest(".vx-settings-shell"))).toBe(true);
    await page.keyboard.press("Escape");
    await expect.poll(() => dialog(page).count()).toBe(0);
    await expect.poll(() => page.evaluate(() => document.activeElement?.classList.contains("vx-filmstrip-viewport"))).toBe(true);
  });

  it("shows the logs at once when it opens on them, read once", async () => {
    const open = await suite.open({ seed: { ...seed(), logLines: ["[2025-01-01 10:00:00.000] [Bootstrap] started"] } });
    const { page, mock } = open;
    await openSettings(open, "logs");
    await dialog(page).getByText("[Bootstrap] started", { exact: false }).waitFor();
    expect((await mock.calls("read_recent_logs"))[0].args).toEqual({ maxLines: 160 });
    await dialog(page).getByRole("button", { name: "Clear All Logs…" }).click();
    await dialog(page).getByRole("button", { name: "Clear Logs" }).click();
    await expect.poll(() => status(page).textContent()).toBe("Cleared 3 log file(s).");
    await dialog(page).getByText("No log lines recorded yet.").waitFor();
  });
});

describe("recording and storage settings", () => {
  it("sends nothing for “ultra” until it is confirmed", async () => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    await openSettings(open, "recording");
    await dialog(page).getByRole("radio", { name: "Ultra" }).click();
    await dialog(page).getByText("Enable Ultra Mode (3s cadence, deduplication off)?").waitFor();
    expect(await mock.calls("update_recording_settings")).toEqual([]);
    await dialog(page).getByRole("button", { name: "Confirm" }).click();
    await expect.poll(() => mock.calls("update_recording_settings")).toHaveLength(1);
    expect((await mock.calls("update_recording_settings"))[0].args).toEqual({ patch: { recordingMode: "ultra" } });
    await expect.poll(() => dialog(page).getByRole("radio", { name: "Ultra" }).getAttribute("aria-checked")).toBe("true");
  });

  it("reports a refused patch as “Failed saving settings: …”", async () => {
    const open = await suite.open({ seed: seed() });
    const { page } = open;
    await openSettings(open, "storage");
    await dialog(page).getByRole("spinbutton", { name: "Storage cap in GB" }).fill("1.5");
    await dialog(page).getByRole("button", { name: "Apply Cap" }).click();
    await expect.poll(() => status(page).textContent()).toMatch(
      /^Failed saving settings: invalid args `patch` for command `update_recording_settings`: storageCapGb: /,
    );
  });

  it("asks before deleting history and says what the program did", async () => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    await openSettings(open, "storage");
    await dialog(page).getByRole("button", { name: "Last Hour" }).click();
    const confirm = dialog(page).getByRole("alert");
    await confirm.getByText("Permanently delete Last Hour? This cannot be undone.").waitFor();
    expect(await mock.calls("quick_clean_history")).toEqual([]);
    await confirm.getByRole("button", { name: "Delete" }).click();
    await expect.poll(() => status(page).textContent()).toBe("Deleted history.");
    expect((await mock.calls("quick_clean_history"))[0].args).toEqual({ scope: "lastHour", beforeUnix: null });
    expect(await dialog(page).getByRole("button", { name: "Delete Before Date…" }).isDisabled()).toBe(true);
  });

  it("warns before a retention that removes moments, and clamps custom days", async () => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    await openSettings(open, "storage");
    await dialog(page).getByRole("button", { name: "30 Days" }).click();
    const warning = dialog(page).getByRole("alert");
    await warning.getByText(/^Setting retention to 30 days will permanently remove \d+ older moment\(s\)\.$/).waitFor();
    expect(await mock.calls("apply_retention_cleanup")).toEqual([]);
    await warning.getByRole("button", { name: "Apply" }).click();
    await expect.poll(() => mock.calls("apply_retention_cleanup")).toHaveLength(1);
    expect((await mock.calls("apply_retention_cleanup"))[0].args).toEqual({ retentionDays: 30 });

    await dialog(page).getByRole("spinbutton", { name: "Custom retention days" }).fill("5000");
    await dialog(page).getByRole("button", { name: "Apply Days" }).click();
    await expect.poll(() => mock.calls("apply_retention_cleanup")).toHaveLength(2);
    expect((await mock.calls("preview_retention_cleanup")).at(-1)?.args).toEqual({ retentionDays: 3650 });
  });
});

describe("a retention preview answered late", () => {
  // Each case holds the 30-day preview, then the user moves on; the preview's answer must not count.
  const recent = (): MockSeed => ({ frames: { count: 20, stepSeconds: 60, endTime: Math.floor(Date.now() / 1000) - 5 } });
  it.each([
    { moveOn: "Forever", seed: recent, why: "nothing would be removed, so it would apply at once" },
    { moveOn: "Forever", seed, why: "moments would be removed, so it would ask" },
    { moveOn: "close", seed: recent, why: "the dialog has gone" },
  ])("is dropped after $moveOn: $why", async ({ moveOn, seed: seedOf }) => {
    const open = await suite.open({ seed: seedOf() });
    const { page, mock } = open;
    await openSettings(open, "storage");
    await mock.holdNext("preview_retention_cleanup");
    await dialog(page).getByRole("button", { name: "30 Days" }).click();
    await expect.poll(() => mock.heldCount("preview_retention_cleanup")).toBe(1);
    if (moveOn === "Forever") {
      await dialog(page).getByRole("button", { name: "Forever" }).click();
      await expect.poll(() => status(page).textContent()).toBe("Retention set to keep Timeline forever.");
    } else {
      await page.keyboard.press("Escape");
      await expect.poll(() => dialog(page).count()).toBe(0);
    }
    await mock.release("preview_retention_cleanup");
    await deliverReleased(page);
    expect(await mock.calls("apply_retention_cleanup")).toEqual([]);
    if (moveOn === "close") await openSettings(open, "storage");
    expect(await dialog(page).getByText(/^Setting retention to/).count()).toBe(0);
    expect(await dialog(page).getByRole("button", { name: "Forever" }).getAttribute("aria-pressed")).toBe("true");
  });
});

describe("backups", () => {
  it("drops a count answered for an earlier period and counts a custom range to its end date's last second", async () => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    await mock.holdNext("preview_backup_count");
    await openSettings(open, "backups");
    await expect.poll(() => mock.heldCount("preview_backup_count")).toBe(1);
    await dialog(page).getByRole("combobox", { name: "Period" }).selectOption("custom");
    await dialog(page).getByLabel("Backup start date").fill("2025-06-01");
    await dialog(page).getByLabel("Backup end date").fill("2025-06-10");
    const last = (await mock.calls("preview_backup_count")).at(-1)!.args;
    expect(last.rangeStart).toBe(new Date(2025, 5, 1).getTime() / 1000);
    expect(last.rangeEnd as number).toBeGreaterThan(new Date(2025, 5, 10, 23, 59, 59).getTime() / 1000);
    await expect.poll(() => dialog(page).getByText(/Timeline moment\(s\) will be included/).textContent()).toMatch(/^\d+ Timeline/);
    const shown = await dialog(page).getByText(/Timeline moment\(s\) will be included/).textContent();
    await mock.release("preview_backup_count");
    await page.waitForTimeout(150);
    expect(await dialog(page).getByText(/Timeline moment\(s\) will be included/).textContent()).toBe(shown);
  });

  it("exports with a receipt and restores only with both paths", async () => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    await openSettings(open, "backups");
    await dialog(page).getByRole("button", { name: "Export Backup", exact: true }).click();
    await expect.poll(() => status(page).textContent()).toMatch(/^Exported 50 moments to /);
    await dialog(page).getByText("Verified Export (50 moments)").waitFor();

    const restore = dialog(page).getByRole("button", { name: "Restore Backup" });
    expect(await restore.isDisabled()).toBe(true);
    await dialog(page).getByText("Or enter file paths manually").click();
    await dialog(page).getByRole("textbox", { name: "Path to .vantrelbackup file" }).fill("  /backups/a.vantrelbackup ");
    expect(await restore.isDisabled()).toBe(true);
    await dialog(page).getByRole("textbox", { name: "Path to matching .vantrelkey file" }).fill("/backups/a.vantrelkey");
    await restore.click();
    await expect.poll(() => mock.calls("restore_backup")).toHaveLength(1);
    expect((await mock.calls("restore_backup"))[0].args).toEqual({ backupPath: "/backups/a.vantrelbackup", keyPath: "/backups/a.vantrelkey" });
  });
});

describe("the app lock settings", () => {
  it("enables a passcode lock after the checks, warns of a guessable one, and disables it again", async () => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    await openSettings(open, "privacy");
    const card = dialog(page).locator(".vx-card").first();
    await card.getByText("Off", { exact: true }).waitFor();
    const enable = card.getByRole("button", { name: "Enable Passcode Lock" });
    await card.getByRole("textbox", { name: "4-digit passcode" }).fill("77x77");
    expect(await card.getByRole("textbox", { name: "4-digit passcode" }).inputValue()).toBe("7777");
    await card.getByText("This passcode is easy to guess. Consider choosing 4 distinct digits.").waitFor();
    await card.getByRole("textbox", { name: "Confirm passcode" }).fill("7778");
    expect(await enable.isDisabled()).toBe(true);
    await card.getByRole("checkbox").check();
    await enable.click();
    await card.getByText("Passcodes do not match.").waitFor();
    expect(await mock.calls("enable_app_lock_passcode")).toEqual([]);
    await card.getByRole("textbox", { name: "Confirm passcode" }).fill("7777");
    await enable.click();
    await expect.poll(() => status(page).textContent()).toBe("App Lock enabled.");
    await card.getByText("On · Passcode").waitFor();

    await card.getByRole("button", { name: "Disable App Lock" }).click();
    await card.getByText("Enter current 4-digit passcode to disable App Lock").waitFor();
    await card.getByRole("textbox", { name: "Current passcode" }).fill("7777");
    await card.getByRole("button", { name: "Confirm Disable" }).click();
    await expect.poll(() => status(page).textContent()).toBe("App Lock disabled.");
    await card.getByText("Off", { exact: true }).waitFor();
  });

  it("keeps app lock failures in the card, out of the status line", async () => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    await mock.failNext("enable_app_lock_passcode", "The secret store is locked");
    await openSettings(open, "privacy");
    const card = dialog(page).locator(".vx-card").first();
    await card.getByRole("textbox", { name: "4-digit passcode" }).fill("2468");
    await card.getByRole("textbox", { name: "Confirm passcode" }).fill("2468");
    await card.getByRole("checkbox").check();
    await card.getByRole("button", { name: "Enable Passcode Lock" }).click();
    await card.getByRole("alert").getByText("The secret store is locked").waitFor();
    expect(await dialog(page).getByRole("status").count()).toBe(0);
  });
});

describe("about and insights", () => {
  it("opens the project's own pages, each accepted by the link allow-list", async () => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    await openSettings(open, "about");
    for (const label of ["Website", "Help Center", "Privacy Policy", "Open Source Licenses"]) {
      await dialog(page).getByRole("button", { name: label }).click();
    }
    await expect.poll(() => mock.calls("open_external_link")).toHaveLength(4);
    expect((await mock.calls("open_external_link")).map((c) => c.args.url)).toEqual(Object.values(links.pages));
    expect(await dialog(page).getByRole("status").count()).toBe(0);
  });

  it("loads a custom period through its end date's last second, and nothing for one that ends before it starts", async () => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    await openSettings(open, "insights");
    const view = dialog(page);
    await view.getByRole("radio", { name: "Custom" }).click();
    await view.getByLabel("Insights start date").fill("2025-03-10");
    await view.getByLabel("Insights end date").fill("2025-03-09");
    const before = (await mock.calls("get_activity_insights")).length;
    await view.getByRole("button", { name: "Apply" }).click();
    await page.waitForTimeout(150);
    expect(await mock.calls("get_activity_insights")).toHaveLength(before);
    await view.getByLabel("Insights end date").fill("2025-03-12");
    await view.getByRole("button", { name: "Apply" }).click();
    await expect.poll(() => mock.calls("get_activity_insights")).toHaveLength(before + 1);
    const args = (await mock.calls("get_activity_insights")).at(-1)!.args;
    expect(args.period).toBe("custom");
    expect(args.startUnix).toBe(new Date(2025, 2, 10).getTime() / 1000);
    expect((args.endUnix as number) - new Date(2025, 2, 12, 23, 59, 59).getTime() / 1000).toBeCloseTo(0.999, 3);
    await view.getByRole("img", { name: "24-hour activity chart" }).waitFor();
  });
});
