import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { join } from "node:path";
import { distFolder, pageSuite } from "./harness";

const suite = pageSuite();
beforeAll(() => suite.start());
afterAll(() => suite.stop());
afterEach(() => suite.finish());

describe("the banner strip", () => {
  it("offers battery saver, hides for the run, and remembers when told not to show again", async () => {
    const open = await suite.open({ seed: { frames: { count: 2 }, snapshot: { batterySaverBannerVisible: true } } });
    const { page, mock } = open;
    const banner = page.getByText("Running on battery power. Enable Battery Saver to cut capture overhead.");
    await banner.waitFor();
    await page.getByRole("button", { name: "Enable Battery Saver" }).click();
    await expect.poll(() => mock.calls("update_recording_settings")).toHaveLength(1);
    expect((await mock.calls("update_recording_settings"))[0].args).toEqual({ patch: { batterySaverPolicy: "throttleOnBattery" } });
    await page.getByRole("button", { name: "Not Now" }).click();
    await expect.poll(() => banner.count()).toBe(0);
    expect(await mock.calls("update_recording_settings")).toHaveLength(1);

    const again = await suite.open({ seed: { frames: { count: 2 }, snapshot: { batterySaverBannerVisible: true } } });
    await again.page.getByRole("button", { name: "Don’t Show Again" }).click();
    await expect.poll(() => again.page.getByText("Running on battery power.", { exact: false }).count()).toBe(0);
    await expect.poll(() => again.mock.calls("update_recording_settings")).toHaveLength(1);
    expect((await again.mock.calls("update_recording_settings"))[0].args).toEqual({ patch: { batteryBannerDismissed: true } });
  });

  it("explains missing active-window detection with the program's reason or its own", async () => {
    const reason = "This desktop does not report the active window.";
    const given = await suite.open({
      seed: { snapshot: { attribution: { capability: "unavailable", unavailableReason: reason } } },
    });
    await given.page.getByText(reason).waitFor();
    const fallback = await suite.open({
      seed: { snapshot: { attribution: { capability: "unavailable", unavailableReason: null } } },
    });
    await fallback.page.getByText("Your Wayland desktop restricts active-window detection", { exact: false }).waitFor();
  });
});

describe("the title bar", () => {
  it("names the selected moment's day, time and application, or the product without one", async () => {
    const empty = await suite.open();
    await expect.poll(() => empty.page.locator(".vx-title-center").textContent()).toBe("VantrelTimeline");

    const startTime = new Date(2024, 2, 5, 14, 7).getTime() / 1000;
    const { page } = await suite.open({
      seed: { extraFrames: [{ filename: "old.webp", startTime, appName: "Firefox", bundleId: "exe:firefox" }] },
    });
    const line1 = await page.locator(".vx-title-line1").textContent();
    expect(line1).toBe(
      `${new Date(startTime * 1000).toLocaleDateString(undefined, { weekday: "short", month: "short", day: "numeric", year: "numeric" })} · ${new Date(
        startTime * 1000,
      ).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" })}`,
    );
    expect(await page.locator(".vx-title-line2").textContent()).toBe("Firefox");
  });

  it("shows the update dot while an update is available and the pill's timed pause", async () => {
    const resumes = Math.floor(Date.now() / 1000) + 3600;
    const { page } = await suite.open({
      seed: { snapshot: { updateAvailableVersion: "2.4.0" }, timedPause: { active: true, pausedAtUnix: resumes - 3600, resumesAtUnix: resumes } },
    });
    await page.getByRole("img", { name: "Update available" }).waitFor();
    const until = new Date(resumes * 1000).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
    await expect.poll(() => page.locator(".vx-status-text").textContent()).toBe(`Paused until ${until}`);
  });

  it("keeps each title line on one line at the window's minimum width", async () => {
    const resumes = Math.floor(Date.now() / 1000) + 3600;
    const { page } = await suite.open({
      viewport: { width: 820, height: 560 },
      seed: {
        timedPause: { active: true, pausedAtUnix: resumes - 3600, resumesAtUnix: resumes },
        extraFrames: [{ filename: "long.webp", startTime: Date.now() / 1000, appName: "LibreOffice Calc Spreadsheet", bundleId: "exe:soffice" }],
      },
    });
    await page.locator(".vx-title-line2", { hasText: "LibreOffice" }).waitFor();
    // Kept beside the bundle for a person to look at.
    await page.screenshot({ path: join(distFolder(), "..", "page-screenshots", "titlebar-820.png"), clip: { x: 0, y: 0, width: 820, height: 60 } });
    const lines = await page.evaluate(() =>
      [".vx-title-line1", ".vx-title-line2", ".vx-status-text"].map((css) => {
        const e = document.querySelector(css)!;
        return { css, height: e.getBoundingClientRect().height, lineHeight: parseFloat(getComputedStyle(e).lineHeight) || 16 };
      }),
    );
    for (const line of lines) expect(line.height, line.css).toBeLessThan(line.lineHeight * 1.5);
    const bar = await page.locator(".vx-titlebar").boundingBox();
    expect(bar!.height).toBeLessThanOrEqual(49);
  });
});
