import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { MockSeed } from "../../src/mock/world";
import { generatedName, pageSuite } from "./harness";

const suite = pageSuite();
beforeAll(() => suite.start());
afterAll(() => suite.stop());
afterEach(() => suite.finish());

const onboarding = (page: Page) => page.getByRole("dialog", { name: "Vantrel Setup" });
const lockScreen = (page: Page) => page.getByRole("dialog", { name: "Vantrel Locked" });
const tourCard = (page: Page) => page.locator(".vx-tour-popover");
const toast = (page: Page) => page.locator(".vx-toast");

describe("onboarding", () => {
  it("walks four steps, lets the user in and starts the tour", async () => {
    const open = await suite.open({
      seed: { frames: { count: 3 }, snapshot: { onboardingComplete: false }, settings: { guidedTourCompleted: false } },
    });
    const { page, mock } = open;
    const dialog = onboarding(page);
    await dialog.getByText("Step 1 of 4").waitFor();
    expect(await dialog.getByRole("button", { name: "Back" }).count()).toBe(0);
    for (const title of ["Smart Keyframe Capture", "Privacy & App Exclusions", "On-Device Search"]) {
      await dialog.getByRole("button", { name: "Continue" }).click();
      await dialog.getByRole("heading", { name: title }).waitFor();
    }
    await dialog.getByRole("button", { name: "Back" }).click();
    await dialog.getByText("Step 3 of 4").waitFor();
    await dialog.getByRole("button", { name: "Continue" }).click();
    await dialog.getByRole("button", { name: "Open Vantrel" }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    expect((await mock.calls("set_onboarding_complete"))[0].args).toEqual({ complete: true });
    await expect.poll(() => tourCard(page).getAttribute("aria-label")).toBe("Guided Tour: Your Timeline");
    expect(await tourCard(page).getAttribute("data-tour-step-id")).toBe("timeline");
  });

  it("still lets the user in when completing fails, and says why", async () => {
    const open = await suite.open({ seed: { frames: { count: 3 }, snapshot: { onboardingComplete: false } } });
    const { page, mock } = open;
    await mock.failNext("set_onboarding_complete", "Failed saving settings: disk full");
    const dialog = onboarding(page);
    for (let i = 0; i < 3; i += 1) await dialog.getByRole("button", { name: "Continue" }).click();
    await dialog.getByRole("button", { name: "Open Vantrel" }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    await expect.poll(() => toast(page).textContent()).toBe("Failed saving settings: disk full");
    expect(await toast(page).getAttribute("class")).toContain("is-error");
  });

  it("shows neither onboarding nor the lock screen while the first snapshot is awaited", async () => {
    const open = await suite.open({
      seed: { frames: { count: 3 }, snapshot: { onboardingComplete: false, appLockEnabled: true, appLockLocked: true } },
      prelude: (mock) => mock.holdNext("get_runtime_contract_snapshot"),
    });
    const { page, mock } = open;
    await page.waitForTimeout(200);
    expect(await onboarding(page).count()).toBe(0);
    expect(await lockScreen(page).count()).toBe(0);
    await mock.release("get_runtime_contract_snapshot");
    await lockScreen(page).waitFor();
    expect(await onboarding(page).count()).toBe(1);
  });
});

describe("the lock screen", () => {
  const locked = (extra: MockSeed["snapshot"] = {}): MockSeed => ({
    frames: { count: 3 },
    passcode: "2580",
    snapshot: { appLockEnabled: true, appLockLocked: true, appLockMethod: "passcode", ...extra },
  });
  const field = (page: Page) => lockScreen(page).getByRole("textbox", { name: "4-digit passcode" });

  it("takes the focus, sends on the fourth digit, empties the field and unlocks", async () => {
    const open = await suite.open({ seed: locked() });
    const { page, mock } = open;
    await lockScreen(page).waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("4-digit passcode");
    await page.keyboard.type("25a8");
    expect(await mock.calls("verify_app_lock_passcode")).toEqual([]);
    expect(await field(page).inputValue()).toBe("258");
    await page.keyboard.type("1");
    await expect.poll(() => mock.calls("verify_app_lock_passcode")).toHaveLength(1);
    expect(await field(page).inputValue()).toBe("");
    await lockScreen(page).getByText("Incorrect passcode.").waitFor();
    await page.keyboard.type("2580");
    await expect.poll(() => lockScreen(page).count()).toBe(0);
    await expect.poll(() => page.locator(".vx-filmstrip-cell").count()).toBe(3);
  });

  it("counts a lockout down from 1:15 with the field disabled, and warns of one attempt", async () => {
    const open = await suite.open({ seed: locked() });
    const { page, mock } = open;
    await mock.answerNext("verify_app_lock_passcode", {
      unlocked: false,
      remainingAttempts: 1,
      lockoutRemainingSecs: 75,
      nuclearResetRequired: false,
      error: "Too many attempts.",
    });
    await field(page).fill("1111");
    await lockScreen(page).getByText(/^Too many attempts\. Try again in 1:1[45]\.$/).waitFor();
    expect(await field(page).isDisabled()).toBe(true);
    await lockScreen(page).getByText("Warning: 1 attempt left before local archive lock requires a full reset.").waitFor();
    await expect.poll(() => lockScreen(page).getByRole("status").textContent(), { timeout: 5000 }).toMatch(/1:1[23]\.$/);
  });

  it("stops counting once the lockout has ended", async () => {
    const open = await suite.open({
      seed: locked(),
      // Keeps count of the page's running intervals.
      prelude: () => {
        const live = new Set<number>();
        (window as unknown as { liveIntervals: Set<number> }).liveIntervals = live;
        const set = window.setInterval.bind(window);
        const clear = window.clearInterval.bind(window);
        window.setInterval = ((handler: TimerHandler, ms?: number, ...rest: unknown[]) => {
          const id = set(handler, ms, ...rest);
          live.add(id);
          return id;
        }) as typeof window.setInterval;
        window.clearInterval = ((id?: number) => {
          if (id !== undefined) live.delete(id);
          clear(id);
        }) as typeof window.clearInterval;
      },
    });
    const { page, mock } = open;
    const running = () => page.evaluate(() => (window as unknown as { liveIntervals: Set<number> }).liveIntervals.size);
    const before = await running();
    await mock.answerNext("verify_app_lock_passcode", {
      unlocked: false,
      remainingAttempts: 3,
      lockoutRemainingSecs: 2,
      nuclearResetRequired: false,
      error: "Too many attempts.",
    });
    await field(page).fill("1111");
    await lockScreen(page).getByText(/^Too many attempts\. Try again in /).waitFor();
    expect(await running()).toBe(before + 1);
    await expect.poll(() => field(page).isDisabled(), { timeout: 10_000 }).toBe(false);
    await expect.poll(running).toBe(before);
  });

  it("asks for the passcode when biometric unlock is chosen but not available", async () => {
    const { page } = await suite.open({ seed: locked({ appLockMethod: "biometric", biometricAvailable: false }) });
    await lockScreen(page).getByText("Enter your 4-digit passcode to view your Timeline.").waitFor();
    expect(await lockScreen(page).getByRole("button", { name: /^Unlock with/ }).count()).toBe(0);
    await field(page).waitFor();
  });

  it("erases only for DELETE in capitals, blanks around it allowed", async () => {
    const open = await suite.open({ seed: locked() });
    const { page, mock } = open;
    await lockScreen(page).getByRole("button", { name: "Forgot passcode?" }).click();
    const erase = lockScreen(page).getByRole("button", { name: "Erase & Reset" });
    const confirm = lockScreen(page).getByRole("textbox", { name: "Type DELETE" });
    await confirm.fill("delete");
    expect(await erase.isDisabled()).toBe(true);
    await confirm.fill("  DELETE ");
    await erase.click();
    await expect.poll(() => lockScreen(page).count()).toBe(0);
    expect((await mock.calls("execute_app_lock_nuclear_reset"))[0].args).toEqual({ confirmation: "DELETE" });
  });
});

describe("the recovery screen", () => {
  const recovery = (page: Page) => page.getByRole("dialog", { name: "Archive Recovery" });

  it("offers only a retry when the archive was not touched", async () => {
    const open = await suite.open({ seed: { frames: { count: 3 }, snapshot: { databaseRecoveryMode: "retryOnly" } } });
    const { page } = open;
    await recovery(page).getByRole("heading", { name: "Unlock Credential Store & Retry" }).waitFor();
    expect(await recovery(page).getByRole("button").allTextContents()).toEqual(["Retry Opening Archive"]);
    await recovery(page).getByRole("button", { name: "Retry Opening Archive" }).click();
    await expect.poll(() => recovery(page).count()).toBe(0);
  });

  it("resets nothing when the backup's verification fails", async () => {
    const open = await suite.open({
      seed: { frames: { count: 3 }, snapshot: { databaseRecoveryMode: "standardRecovery", databaseRecoveryReason: "file is not a database" } },
    });
    const { page, mock } = open;
    await mock.failNext("verify_backup_archive", "Backup key does not match");
    await recovery(page).getByText("file is not a database").waitFor();
    await recovery(page).getByRole("button", { name: "Select .vantrelbackup" }).click();
    await recovery(page).getByRole("button", { name: "Select .vantrelkey" }).click();
    await recovery(page).getByRole("button", { name: "Restore Backup" }).click();
    await recovery(page).getByRole("alert").getByText("Backup key does not match").waitFor();
    const order = (await mock.log()).map((call) => call.command).filter((c) => /backup|reset|restore/.test(c));
    expect(order).toEqual(["pick_backup_file", "verify_backup_archive"]);
    expect(await recovery(page).count()).toBe(1);
  });
});

describe("the guided tour", () => {
  it("moves with the arrows, finishes with Escape, and patches its completion once", async () => {
    const open = await suite.open({ seed: { frames: { count: 3 }, settings: { guidedTourCompleted: false } } });
    const { page, mock } = open;
    await page.getByRole("button", { name: "Settings and more" }).click();
    await page.getByRole("menuitem", { name: "Guided Tour" }).click();
    await tourCard(page).waitFor();
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => tourCard(page).getAttribute("data-tour-anchor-target")).toBe("recording");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowLeft");
    await expect.poll(() => tourCard(page).getAttribute("data-tour-step-id")).toBe("timeline");
    expect(await tourCard(page).textContent()).toContain("1 of 6");
    // The filmstrip sits at the bottom: the card goes above it.
    const card = (await tourCard(page).boundingBox())!;
    const strip = (await page.locator('[data-tour-anchor="timeline"]').boundingBox())!;
    expect(card.y + card.height).toBeLessThanOrEqual(strip.y - 13);
    expect(await page.locator(".vx-tour-arrow.is-bottom").count()).toBe(1);
    await page.keyboard.press("Escape");
    await expect.poll(() => tourCard(page).count()).toBe(0);

    await page.getByRole("button", { name: "Settings and more" }).click();
    await page.getByRole("menuitem", { name: "Guided Tour" }).click();
    for (let i = 0; i < 6; i += 1) await page.keyboard.press("Enter");
    await expect.poll(() => tourCard(page).count()).toBe(0);
    const patches = (await mock.calls("update_recording_settings")).map((c) => c.args);
    expect(patches).toEqual([{ patch: { guidedTourCompleted: true } }]);
  });
});

describe("the self-test", () => {
  const smoke = (): MockSeed => ({
    frames: { count: 5 },
    snapshot: { smokeTestMode: true, platform: "windows/x86_64", installChannel: "Windows Installer", semanticModelReady: true },
    ocr: {
      [generatedName(0)]: {
        text: "Verification passed",
        regions: [{ text: "Verification", x: 0.1, y: 0.8, width: 0.2, height: 0.05 }],
      },
    },
  });
  const reports = (page: Page) =>
    page.evaluate(() => (window as unknown as { __vantrelMock: { world: { smokeReports: unknown[] } } }).__vantrelMock.world.smokeReports);

  it("passes against the mock host and reports what it saw", async () => {
    const { page } = await suite.open({ seed: smoke() });
    await expect.poll(() => reports(page), { timeout: 15_000 }).toHaveLength(1);
    const [report] = (await reports(page)) as Record<string, unknown>[];
    expect(report).toMatchObject({
      ok: true,
      platform: "windows/x86_64",
      installChannel: "Windows Installer",
      semanticModelReady: true,
      stuckLoadSpinnerCount: 0,
      timelineCount: 5,
      searchHits: 1,
      runtimeErrors: [],
    });
    expect((report.frameImg as { naturalWidth: number }).naturalWidth).toBe(1920);
    expect((report.appIconImg as { url: string }).url).toBe("http://vantrel-appicon.localhost/exe%3Aexplorer.exe");
    expect(report.labelId).toBeGreaterThan(0);
    expect(report.backupSummary).toMatch(/^Exported /);
  });

  it("sends a failing report naming the failed step", async () => {
    const open = await suite.open({ seed: smoke(), prelude: (mock) => mock.failNext("search_timeline", "Timeline search task failed: cancelled") });
    const { page } = open;
    await expect.poll(() => reports(page), { timeout: 15_000 }).toHaveLength(1);
    const [report] = (await reports(page)) as Record<string, unknown>[];
    expect(Object.keys(report).sort()).toEqual(["error", "ok", "runtimeErrors", "userAgent"]);
    expect(report).toMatchObject({ ok: false, error: "Timeline search task failed: cancelled", runtimeErrors: [] });
    expect(report.userAgent).toContain("Windows");
  });

  it("names the checks that failed when every step answered", async () => {
    const open = await suite.open({
      seed: smoke(),
      prelude: (mock) => {
        mock.answerNext("export_backup", { message: "Nothing to export", segmentCount: 0, backupPath: "", keyPath: "" });
        mock.answerNext("get_frame_ocr_text", null);
      },
    });
    await expect.poll(() => reports(open.page), { timeout: 15_000 }).toHaveLength(1);
    const [report] = (await reports(open.page)) as Record<string, unknown>[];
    expect(report).toMatchObject({ ok: false, error: "checks failed: recognised text reads back, backup exports" });
  });
});
