// Layout in the real engine: long texts, narrow fields and scrolling lists that must not clip or
// push controls out of view. Each case leaves a screenshot to look at (see saveScreenshot).
import type { Locator, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { MockSeed } from "../../src/mock/world";
import { generatedName, pageSuite, saveScreenshot as screenshot, type OpenedPage } from "./harness";

const suite = pageSuite();
beforeAll(() => suite.start());
afterAll(() => suite.stop());
afterEach(() => suite.finish());

const LONG_NOTE = "Compare the quarterly invoice totals with the figures in the shared budget sheet";
const LONG_LABEL = "Quarterly Invoices Review";
const APPS = [
  "Arc",
  "Code",
  "Firefox",
  "Terminal",
  "Thunderbird",
  "Files",
  "Calendar",
  "Contacts",
  "Maps",
  "Weather",
  "Clocks",
  "Music",
  "Photos",
  "Videos",
  "Text Editor",
];

const seed = (): MockSeed => ({
  frames: { count: 40 },
  snapshot: { appLockEnabled: true, appLockMethod: "passcode" },
  passcode: "2468",
  labels: [
    { name: LONG_LABEL, color: "#4CAF50" },
    { name: "Travel", color: "#FF5733" },
  ],
  notes: [
    { id: 1, filename: generatedName(8), text: LONG_NOTE },
    { id: 2, filename: generatedName(9), hasAudio: true, audioDurationSecs: 4, transcription: LONG_NOTE },
  ],
  excludable: APPS.map((name) => ({ canonicalId: `exe:${name.toLowerCase().replace(/ /g, "-")}`, displayName: name })),
  exclusions: ["exe:arc"],
});

const dialog = (page: Page) => page.getByRole("dialog", { name: "Settings" });

async function openPane(open: OpenedPage, tab: string) {
  await open.mock.emit("vantrel://open-modal", { modal: "settings", tab });
  await dialog(open.page).waitFor();
}

/** Lines the element's text is laid out on. */
function lineCount(target: Locator): Promise<number> {
  return target.evaluate((element) => {
    const range = document.createRange();
    range.selectNodeContents(element);
    return new Set(Array.from(range.getClientRects(), (rect) => Math.round(rect.top))).size;
  });
}

/** Elements of `selector` inside `scope` that stick out of it on the left or right. */
function outside(scope: Locator, selector: string): Promise<string[]> {
  return scope.evaluate((root, sel) => {
    const box = root.getBoundingClientRect();
    return Array.from(root.querySelectorAll<HTMLElement>(sel))
      .filter((element) => {
        const rect = element.getBoundingClientRect();
        return rect.left < box.left - 0.5 || rect.right > box.right + 0.5;
      })
      .map((element) => element.getAttribute("aria-label") ?? element.textContent ?? "");
  }, selector);
}

/** Placeholders of the fields inside `scope` that their field cuts off. */
function clippedPlaceholders(scope: Locator): Promise<string[]> {
  return scope.evaluate((root) =>
    Array.from(root.querySelectorAll<HTMLInputElement>("input[placeholder]"))
      .filter((input) => {
        const style = getComputedStyle(input);
        const context = document.createElement("canvas").getContext("2d")!;
        context.font = style.font;
        // Room for the number field's stepper, which the engine may show on hover.
        const stepper = input.type === "number" ? 16 : 0;
        const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - stepper;
        return context.measureText(input.placeholder).width > room;
      })
      .map((input) => input.placeholder),
  );
}

/** Texts of the badges inside `scope` laid out on more than one line. */
async function wrappedBadges(scope: Locator): Promise<string[]> {
  const wrapped: string[] = [];
  for (const badge of await scope.locator(".vx-badge").all()) {
    if ((await lineCount(badge)) > 1) wrapped.push((await badge.textContent()) ?? "");
  }
  return wrapped;
}

describe("settings panes", () => {
  it("storage: shows the disk usage bar at its height", async () => {
    const open = await suite.open({ seed: seed() });
    const { page } = open;
    await openPane(open, "storage");
    const bar = dialog(page).getByRole("img", { name: "Disk usage breakdown" });
    await bar.waitFor({ state: "attached" });
    expect((await bar.boundingBox())!.height).toBeGreaterThanOrEqual(8);
    await screenshot(dialog(page), "settings-storage");
    await dialog(page).locator(".vx-settings-body").evaluate((body) => body.scrollTo(0, body.scrollHeight));
    await screenshot(dialog(page), "settings-storage-end");
  });

  it("every pane keeps its fields' placeholders whole and its badges on one line", async () => {
    const open = await suite.open({ seed: seed() });
    const { page } = open;
    await openPane(open, "general");
    const nav = dialog(page).getByRole("navigation", { name: "Settings sections" });
    // Badges that must be there, so the check is known to have seen them.
    const expected: Record<string, string[]> = {
      Storage: ["40 moments"],
      Backup: ["Format v2 · Cross-OS"],
      Privacy: ["On · Passcode", "1 excluded"],
    };
    for (const label of await nav.getByRole("button").allTextContents()) {
      await nav.getByRole("button", { name: label, exact: true }).click();
      await dialog(page).getByRole("heading", { name: label, exact: true }).waitFor();
      for (const text of expected[label] ?? []) await dialog(page).locator(".vx-badge", { hasText: text }).waitFor();
      expect(await clippedPlaceholders(dialog(page)), label).toEqual([]);
      expect(await wrappedBadges(dialog(page)), label).toEqual([]);
      if (label === "Backup" || label === "Privacy") await screenshot(dialog(page), `settings-${label.toLowerCase()}`);
    }
  });

  it("privacy: keeps the excluded apps' ids clear of the list's scroll bar", async () => {
    const open = await suite.open({ seed: seed() });
    const { page } = open;
    await openPane(open, "privacy");
    const list = dialog(page).locator(".vx-exclusion-list");
    await list.getByText("exe:arc", { exact: true }).waitFor();
    const room = await list.evaluate((element) => {
      const right = element.getBoundingClientRect().right;
      const ids = Array.from(element.querySelectorAll<HTMLElement>(".vx-exclusion-row > :last-child"));
      return {
        scrolls: element.scrollHeight > element.clientHeight,
        gap: Math.min(...ids.map((id) => right - id.getBoundingClientRect().right)),
        cut: ids.filter((id) => id.scrollWidth > id.clientWidth).map((id) => id.textContent),
      };
    });
    expect(room.scrolls).toBe(true);
    // Overlay scroll bars take no room of their own; GTK's are up to 12 px wide when hovered.
    expect(room.gap).toBeGreaterThanOrEqual(12);
    expect(room.cut).toEqual([]);
  });
});

describe("popovers with long texts", () => {
  it.each([
    { button: "Notes", text: LONG_NOTE, shot: "popover-notes-long" },
    { button: "Labels", text: LONG_LABEL, shot: "popover-labels-long" },
  ])("$button: cuts the text with an ellipsis and keeps Edit and Delete in view", async ({ button, text, shot }) => {
    const open = await suite.open({ seed: seed() });
    const { page } = open;
    await page.getByRole("button", { name: button, exact: true }).click();
    const popover = page.getByRole("dialog", { name: button });
    await popover.waitFor();
    const row = popover.locator(".vx-popover-item", { hasText: text }).first();
    await row.hover();
    expect(await popover.evaluate((element) => element.scrollWidth - element.clientWidth)).toBe(0);
    const main = row.locator(".vx-popover-main");
    expect(await main.evaluate((element) => [getComputedStyle(element).textOverflow, element.scrollWidth > element.clientWidth])).toEqual([
      "ellipsis",
      true,
    ]);
    expect(await outside(popover, "button[aria-label]")).toEqual([]);
    const rowActions = row.locator(".vx-row-actions button");
    expect(await rowActions.count()).toBe(2);
    for (const action of await rowActions.all()) expect(await action.isVisible()).toBe(true);
    await screenshot(popover, shot);
  });

  it("rings the whole search field of a popover when it has the focus", async () => {
    const open = await suite.open({ seed: seed() });
    const { page } = open;
    await page.locator(".vx-filmstrip-viewport").focus();
    await page.keyboard.press("Control+l");
    const field = page.getByRole("dialog", { name: "Labels" }).locator(".vx-popover-search");
    await expect.poll(() => field.evaluate((element) => element.contains(document.activeElement))).toBe(true);
    const rings = await field.evaluate((element) => ({
      field: getComputedStyle(element).boxShadow,
      input: getComputedStyle(element.querySelector("input")!).boxShadow,
    }));
    expect(rings.input).toBe("none");
    expect(rings.field).not.toBe("none");
    await screenshot(page.getByRole("dialog", { name: "Labels" }), "popover-labels-focus");
  });
});
