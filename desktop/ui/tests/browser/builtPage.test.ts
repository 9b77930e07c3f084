import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { distFolder, pageSuite } from "./harness";

function filesUnder(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? filesUnder(path) : [path];
  });
}

describe("the built page", () => {
  const suite = pageSuite();
  beforeAll(() => suite.start());
  afterAll(() => suite.stop());
  afterEach(() => suite.finish());

  it("is one page, one script, one stylesheet and the two product icons, without the mock host", () => {
    const dist = distFolder();
    const files = filesUnder(dist).map((path) => relative(dist, path)).sort();
    expect(files).toEqual([
      "assets/vantrel-icon-dark.png",
      "assets/vantrel-icon-light.png",
      "assets/vantrel-ui.css",
      "assets/vantrel-ui.js",
      "index.html",
    ]);
    const script = readFileSync(join(dist, "assets/vantrel-ui.js"), "utf8");
    expect(script).not.toContain("__vantrelMock");
  });

  it("renders its shell under the program's policy with its stylesheet applied", async () => {
    const { page } = await suite.open({ seed: { frames: { count: 3 } } });
    await expect.poll(() => page.locator(".vx-filmstrip-cell").count()).toBe(3);
    expect(await page.title()).toBe("Vantrel");
    expect(await page.locator(".vx-titlebar").evaluate((bar) => getComputedStyle(bar).height)).toBe("48px");
    expect(await page.locator(".vx-filmstrip-shell").evaluate((strip) => getComputedStyle(strip).height)).toBe("122px");
  });

  it("leaves its loading state and shows the empty timeline when no program answers", async () => {
    const { page } = await suite.open({ prelude: () => void delete (window as { webkit?: unknown }).webkit });
    await expect.poll(() => page.locator(".vx-player-empty").textContent()).toContain("Your Timeline is ready");
    expect(await page.locator(".vx-filmstrip-cell").count()).toBe(0);
  });

  it.each([
    ["system", "light", null, "rgb(107, 85, 227)", "light"],
    ["system", "dark", null, "rgb(139, 124, 246)", "dark"],
    ["light", "dark", "light", "rgb(107, 85, 227)", "light"],
    ["dark", "light", "dark", "rgb(139, 124, 246)", "dark"],
  ] as const)("under appearance %s with a %s system shows data-theme %s, accent %s and the %s icon", async (appearance, scheme, attribute, accent, icon) => {
    const { page } = await suite.open({
      colorScheme: scheme,
      seed: { frames: { count: 2 }, settings: { appearance }, snapshot: { appLockEnabled: true, appLockLocked: true } },
    });
    const root = page.locator("html");
    await expect.poll(() => page.locator(".vx-product-icon").count()).toBe(1);
    await expect.poll(() => root.getAttribute("data-theme")).toBe(attribute);
    const probe = await page.evaluate(() => {
      const el = document.createElement("div");
      el.style.color = "var(--vx-accent)";
      document.body.append(el);
      const color = getComputedStyle(el).color;
      el.remove();
      return color;
    });
    expect(probe).toBe(accent);
    expect(await page.locator(".vx-product-icon").getAttribute("src")).toMatch(new RegExp(`vantrel-icon-${icon}\\.png$`));
  });
});
