import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { MockSeed } from "../../src/mock/world";
import { generatedName, pageSuite, type OpenedPage } from "./harness";

const suite = pageSuite();
beforeAll(() => suite.start());
afterAll(() => suite.stop());
afterEach(() => suite.finish());

const seed = (): MockSeed => ({
  frames: { count: 6 },
  labels: [
    { name: "Research", color: "#2196F3" },
    { name: "Invoices", color: "#4CAF50" },
  ],
  frameLabels: { [generatedName(5)]: [1] },
  notes: [{ filename: generatedName(5), text: "remember the totals for the quarterly review" }],
  ocr: { [generatedName(5)]: { text: "Quarterly totals" } },
});

const menu = (page: Page) => page.getByRole("menu", { name: "Timeline moment actions" });
const focusedText = (page: Page) => page.evaluate(() => document.activeElement?.textContent?.trim() ?? "");
const toast = (page: Page) => page.locator(".vx-toast");

async function openMenu(open: OpenedPage, index = 5) {
  const { page } = open;
  await page.locator(`.vx-filmstrip-cell[data-frame-index="${index}"]`).click({ button: "right" });
  await menu(page).waitFor();
}

describe("the moment's context menu", () => {
  it("is driven by arrows with wrap-around, opens Labels to the right and closes the submenu first", async () => {
    const open = await suite.open({ seed: seed() });
    const { page } = open;
    await openMenu(open);
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("role"))).toBe("menu");
    await page.keyboard.press("ArrowDown");
    expect(await focusedText(page)).toBe("Copy ImageCtrl+C");
    await page.keyboard.press("ArrowUp");
    expect(await focusedText(page)).toBe("Delete Timeline Moment…");
    await page.keyboard.press("ArrowDown");
    for (let i = 0; i < 5; i += 1) await page.keyboard.press("ArrowDown");
    expect(await focusedText(page)).toBe("Labels");

    await page.keyboard.press("ArrowRight");
    const labels = page.getByRole("menu", { name: "Labels" });
    await labels.waitFor();
    await expect.poll(() => focusedText(page)).toBe("Research");
    expect(await labels.getByRole("menuitemcheckbox", { name: "Research" }).getAttribute("aria-checked")).toBe("true");
    expect(await labels.getByRole("menuitemcheckbox", { name: "Invoices" }).getAttribute("aria-checked")).toBe("false");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    expect(await focusedText(page)).toBe("Research");
    await page.keyboard.press("ArrowLeft");
    await expect.poll(() => labels.count()).toBe(0);
    expect(await focusedText(page)).toBe("Labels");

    await page.keyboard.press("ArrowRight");
    await labels.waitFor();
    await page.keyboard.press("Escape");
    await expect.poll(() => labels.count()).toBe(0);
    expect(await menu(page).count()).toBe(1);
    await page.keyboard.press("Escape");
    await expect.poll(() => menu(page).count()).toBe(0);
    await expect.poll(() => page.evaluate(() => document.activeElement?.classList.contains("vx-filmstrip-viewport"))).toBe(true);
  });

  it("lists the attached note under its title and closes on a press outside", async () => {
    const open = await suite.open({ seed: seed() });
    const { page } = open;
    await openMenu(open);
    expect(await menu(page).getByRole("menuitem", { name: "remember the totals for t…" }).count()).toBe(1);
    await page.mouse.click(5, 300);
    await expect.poll(() => menu(page).count()).toBe(0);
  });

  it.each([
    ["Copy Image", null, "Image Copied", "is-info"],
    ["Copy Image", { command: "copy_frame_image", error: "no clipboard owner" }, "Couldn’t copy image: no clipboard owner", "is-error"],
    ["Save Image As…", null, "Saved moment-0000006.png", "is-success"],
    ["Save Image As…", { command: "save_frame_image_as", error: "disk full" }, "Couldn’t save image: disk full", "is-error"],
    ["Copy Text", null, "Text Copied", "is-info"],
    ["Copy Text", { command: "get_frame_ocr_text", error: "App Lock is active" }, "Couldn’t copy screen text", "is-error"],
  ])("%s with failure %o toasts %s", async (item, failure, message, tone) => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    if (failure) await mock.failNext(failure.command, failure.error);
    await openMenu(open);
    await menu(page).getByRole("menuitem", { name: item, exact: false }).first().click();
    await expect.poll(() => toast(page).textContent()).toBe(message);
    expect(await toast(page).getAttribute("class")).toContain(tone);
    if (item === "Copy Text" && !failure) expect(await page.evaluate(() => navigator.clipboard.readText())).toBe("Quarterly totals");
  });

  it("says nothing when the save dialog is cancelled, and tells a moment without text", async () => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    await mock.answerNext("save_frame_image_as", null);
    await openMenu(open);
    await menu(page).getByRole("menuitem", { name: "Save Image As…" }).click();
    await expect.poll(() => mock.calls("save_frame_image_as")).toHaveLength(1);
    await page.waitForTimeout(200);
    expect(await toast(page).count()).toBe(0);

    await openMenu(open, 2);
    await menu(page).getByRole("menuitem", { name: "Copy Text" }).click();
    await expect.poll(() => toast(page).textContent()).toBe("No recognized text on this moment");
  });

  it("toasts a label change only when it succeeded, and refreshes either way", async () => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    await openMenu(open, 4);
    await menu(page).getByRole("menuitem", { name: "Labels" }).hover();
    await page.getByRole("menuitemcheckbox", { name: "Invoices" }).click();
    await expect.poll(() => toast(page).textContent()).toBe("Tagged with “Invoices”");
    await expect.poll(() => page.locator('.vx-filmstrip-cell[data-frame-index="4"] .vx-label-badge').count()).toBe(1);

    await page.waitForTimeout(1600);
    await mock.failNext("unassign_label", "Archive is not open");
    await mock.clearLog();
    await openMenu(open, 5);
    await menu(page).getByRole("menuitem", { name: "Labels" }).hover();
    await page.getByRole("menuitemcheckbox", { name: "Research" }).click();
    await expect.poll(() => mock.calls("list_labels")).toHaveLength(2);
    expect(await toast(page).count()).toBe(0);
  });

  it("copies a note's text from its submenu", async () => {
    const open = await suite.open({ seed: seed() });
    const { page } = open;
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    await openMenu(open);
    await menu(page).getByRole("menuitem", { name: "remember the totals for t…" }).hover();
    await page.getByRole("menu", { name: "remember the totals for t…" }).getByRole("menuitem", { name: "Copy Text" }).click();
    await expect.poll(() => toast(page).textContent()).toBe("Note Text Copied");
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe("remember the totals for the quarterly review");
  });
});

describe("the delete confirmation", () => {
  const dialog = (page: Page) => page.getByRole("alertdialog", { name: "Delete Timeline Moment?" });

  it("ignores Enter while the impact loads, then shows it and deletes the moment on Enter", async () => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    await mock.holdNext("get_snapshot_deletion_impact");
    await openMenu(open);
    await menu(page).getByRole("menuitem", { name: "Delete Timeline Moment…" }).click();
    await dialog(page).getByText("Checking attached labels and notes…").waitFor();
    await page.keyboard.press("Enter");
    await page.waitForTimeout(150);
    expect(await mock.calls("delete_snapshot")).toEqual([]);
    await mock.release("get_snapshot_deletion_impact");
    await dialog(page).getByText("Labels on this moment").waitFor();
    expect(await dialog(page).textContent()).toContain("Research");
    expect(await dialog(page).textContent()).toContain("(will delete)");
    await page.keyboard.press("Enter");
    await expect.poll(() => dialog(page).count()).toBe(0);
    expect((await mock.calls("delete_snapshot"))[0].args).toEqual({ filename: generatedName(5) });
    await expect.poll(() => toast(page).textContent()).toBe("Moment Deleted");
    await expect.poll(() => page.locator(`[data-frame-filename="${generatedName(5)}"]`).count()).toBe(0);
  });

  it("drops an impact answered for a moment that is no longer the one to delete", async () => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    await mock.holdNext("get_snapshot_deletion_impact");
    await openMenu(open, 5);
    await menu(page).getByRole("menuitem", { name: "Delete Timeline Moment…" }).click();
    await dialog(page).waitFor();
    await page.getByRole("button", { name: "Cancel" }).click();
    await openMenu(open, 3);
    await menu(page).getByRole("menuitem", { name: "Delete Timeline Moment…" }).click();
    await dialog(page).waitFor();
    await expect.poll(() => dialog(page).getByText("Checking attached labels and notes…").count()).toBe(0);
    await mock.release("get_snapshot_deletion_impact");
    await page.waitForTimeout(150);
    expect(await dialog(page).textContent()).not.toContain("Labels on this moment");
  });

  it("stays open when the deletion fails, and Escape closes it", async () => {
    const open = await suite.open({ seed: seed() });
    const { page, mock } = open;
    await mock.failNext("delete_snapshot", "Archive is not open");
    await openMenu(open, 2);
    await menu(page).getByRole("menuitem", { name: "Delete Timeline Moment…" }).click();
    await dialog(page).getByRole("button", { name: "Delete" }).click();
    await expect.poll(() => mock.calls("delete_snapshot")).toHaveLength(1);
    await page.waitForTimeout(100);
    expect(await dialog(page).count()).toBe(1);
    expect(await dialog(page).getByRole("button", { name: "Delete" }).isEnabled()).toBe(true);
    await page.keyboard.press("Escape");
    await expect.poll(() => dialog(page).count()).toBe(0);
    expect(await page.locator(`[data-frame-filename="${generatedName(2)}"]`).count()).toBe(1);
  });
});
