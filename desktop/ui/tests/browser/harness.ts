// Page tests run the shipped bundle in Debian's Chromium, served under the program's content
// security policy, against the mock host installed before the page's own script.
import { execFileSync } from "node:child_process";
import { createReadStream, existsSync, mkdirSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { dirname, extname, join, normalize, sep } from "node:path";
import { deflateSync } from "node:zlib";
import { chromium, type Browser, type BrowserContext, type Locator, type Page, type Route } from "playwright-core";
import { expect, inject } from "vitest";
import type { MockControl } from "../../src/mock/host";
import type { MockSeed } from "../../src/mock/world";

/** The program's policy, exactly as it serves the page. */
export const CONTENT_SECURITY_POLICY =
  "default-src 'self'; img-src 'self' vantrel-frame: vantrel-thumb: vantrel-appicon: http://vantrel-frame.localhost http://vantrel-thumb.localhost http://vantrel-appicon.localhost https://vantrel-frame.localhost https://vantrel-thumb.localhost https://vantrel-appicon.localhost data: blob:; media-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; connect-src 'self' ipc: http://ipc.localhost";

/** A user agent naming Windows: the page then reaches media through routable http hosts. */
export const WINDOWS_USER_AGENT =
  "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Safari/537.36";

const CONTENT_TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
};

export function distFolder(): string {
  const dist = process.env.VANTREL_UI_DIST;
  if (!dist) throw new Error("VANTREL_UI_DIST must name the built bundle's folder");
  return normalize(dist);
}

/** Serves the built folder on 127.0.0.1 with the program's policy; nothing outside it. */
export function serve(root: string): Promise<Server> {
  const server = createServer((request, response) => {
    const path = normalize(join(root, decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname)));
    const inside = path === root || path.startsWith(root + sep);
    const file = inside && existsSync(path) && statSync(path).isDirectory() ? join(path, "index.html") : path;
    if (!inside || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      "Content-Type": CONTENT_TYPES[extname(file)] ?? "application/octet-stream",
      "Content-Security-Policy": CONTENT_SECURITY_POLICY,
    });
    createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

export function launchChromium(): Promise<Browser> {
  const executablePath = execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
  return chromium.launch({
    executablePath,
    headless: true,
    args: process.getuid?.() === 0 ? ["--no-sandbox"] : [],
    timeout: 30_000,
  });
}

/** A plain PNG of the given size and colour, as the program's schemes would answer with a frame. */
export function pngImage(width: number, height: number, rgb: [number, number, number] = [58, 110, 165]): Buffer {
  const row = Buffer.alloc(1 + width * 3);
  for (let x = 0; x < width; x += 1) row.set(rgb, 1 + x * 3);
  const pixels = deflateSync(Buffer.concat(Array.from({ length: height }, () => row)));
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", pixels),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

function crc32(bytes: Buffer): number {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k += 1) crc = crc & 1 ? (crc >>> 1) ^ 0xedb88320 : crc >>> 1;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

const FRAME_PNG = pngImage(1920, 1080);
const THUMB_PNG = pngImage(320, 180);
const ICON_PNG = pngImage(32, 32, [200, 120, 40]);

async function answerMedia(route: Route): Promise<void> {
  const host = new URL(route.request().url()).hostname;
  const body = host.startsWith("vantrel-frame") ? FRAME_PNG : host.startsWith("vantrel-thumb") ? THUMB_PNG : ICON_PNG;
  await route.fulfill({ status: 200, contentType: "image/png", body });
}

type Remote<T> = { [K in keyof T]: T[K] extends (...args: infer A) => infer R ? (...args: A) => Promise<Awaited<R>> : never };

export interface OpenedPage {
  page: Page;
  context: BrowserContext;
  /** The mock host's control surface, reached inside the page. */
  mock: Remote<Omit<MockControl, "world">>;
  /** Fails the test on script errors, failed requests and policy violations. */
  expectClean(): Promise<void>;
  /** Lets problems the test causes on purpose pass (a refused image, for one). */
  allow(pattern: RegExp): void;
  close(): Promise<void>;
}

export interface PageOptions {
  seed?: MockSeed;
  userAgent?: string;
  viewport?: { width: number; height: number };
  colorScheme?: "light" | "dark";
  /** Fixes the page's clock (Date) at this time; timers keep running. */
  fixedTime?: Date;
  /** Runs inside the page once the mock host is installed, before the page's own script. */
  prelude?: (mock: MockControl) => void;
  /** Waits for the first timeline window to be shown (default true). */
  waitForTimeline?: boolean;
}

export async function openPage(browser: Browser, url: string, options: PageOptions = {}): Promise<OpenedPage> {
  const context = await browser.newContext({
    userAgent: options.userAgent ?? WINDOWS_USER_AGENT,
    viewport: options.viewport ?? { width: 1280, height: 800 },
    colorScheme: options.colorScheme ?? "light",
  });
  await context.route(/^https?:\/\/vantrel-(frame|thumb|appicon)\.localhost\//, answerMedia);
  const page = await context.newPage();
  if (options.fixedTime) await page.clock.setFixedTime(options.fixedTime);
  const problems: string[] = [];
  const allowed: RegExp[] = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  page.on("requestfailed", (request) => {
    const failure = request.failure()?.errorText ?? "";
    // An image replaced by a newer one is cancelled by the engine; that is no fault.
    if (!failure.includes("ERR_ABORTED")) problems.push(`request failed: ${request.url()} ${failure}`);
  });
  await page.addInitScript(() => {
    const seen: string[] = [];
    (window as unknown as { __policyViolations: string[] }).__policyViolations = seen;
    document.addEventListener("securitypolicyviolation", (event) => seen.push(`${event.violatedDirective} ${event.blockedURI}`));
  });
  await page.addInitScript({ content: `window.__vantrelMockSeed = ${JSON.stringify(options.seed ?? {})};` });
  await page.addInitScript({ content: inject("mockScript") });
  if (options.prelude) await page.addInitScript({ content: `(${options.prelude.toString()})(window.__vantrelMock);` });
  await page.goto(url, { waitUntil: "load", timeout: 30_000 });
  if (options.waitForTimeline ?? true) await page.locator(".vx-filmstrip-viewport").waitFor({ timeout: 15_000 });

  const mock = new Proxy(
    {},
    {
      get: (_target, name: string) =>
        (...args: unknown[]) =>
          page.evaluate(
            ([method, list]) =>
              (window.__vantrelMock as unknown as Record<string, (...a: unknown[]) => unknown>)[method as string](
                ...(list as unknown[]),
              ),
            [name, args] as const,
          ),
    },
  ) as OpenedPage["mock"];

  return {
    page,
    context,
    mock,
    async expectClean() {
      const violations = await page.evaluate(() => (window as unknown as { __policyViolations: string[] }).__policyViolations);
      const found = [...problems, ...violations.map((v) => `policy violation: ${v}`)];
      expect(found.filter((problem) => !allowed.some((pattern) => pattern.test(problem)))).toEqual([]);
    },
    allow: (pattern) => void allowed.push(pattern),
    close: () => context.close(),
  };
}

/**
 * Waits until answers the mock has released reach the page: it delivers them on timers in order,
 * so one later timer runs after each of them and the promise work it set off.
 */
export async function deliverReleased(page: Page): Promise<void> {
  await page.evaluate(() => new Promise((done) => setTimeout(done, 0)));
}

/** Saves a picture of the element as ui-screenshots/<name>.png beside the built bundle, to look at. */
export async function saveScreenshot(target: Locator, name: string): Promise<void> {
  const folder = join(dirname(distFolder()), "ui-screenshots");
  mkdirSync(folder, { recursive: true });
  await target.screenshot({ path: join(folder, `${name}.png`), animations: "disabled" });
}

/** Frames generated by the mock host are named after their index: moment-0000001.webp is index 0. */
export function generatedName(index: number): string {
  return `moment-${String(index + 1).padStart(7, "0")}.webp`;
}

/** The browser, server and page helpers for one test file. */
export function pageSuite() {
  let server: Server | undefined;
  let browser: Browser | undefined;
  let url = "";
  const opened: OpenedPage[] = [];
  return {
    async start() {
      server = await serve(distFolder());
      url = `http://127.0.0.1:${(server.address() as AddressInfo).port}/`;
      browser = await launchChromium();
    },
    async stop() {
      await browser?.close();
      await new Promise((resolve) => (server ? server.close(resolve) : resolve(undefined)));
    },
    async open(options: PageOptions = {}): Promise<OpenedPage> {
      if (!browser) throw new Error("the suite was not started");
      const page = await openPage(browser, url, options);
      opened.push(page);
      return page;
    },
    /** Checks every page opened since the last call for faults and closes it. */
    async finish() {
      const pages = opened.splice(0);
      try {
        for (const page of pages) await page.expectClean();
      } finally {
        for (const page of pages) await page.close();
      }
    },
  };
}
