import { execFileSync } from "node:child_process";
import { createReadStream, existsSync, readdirSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize, relative, sep } from "node:path";
import { chromium, type Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

const dist = process.env.VANTREL_UI_DIST;

const CONTENT_TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
};

function filesUnder(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? filesUnder(path) : [path];
  });
}

// Serves the built folder on 127.0.0.1 with a free port; nothing outside it is reachable.
function serve(root: string): Promise<Server> {
  const server = createServer((request, response) => {
    const path = normalize(join(root, decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname)));
    const inside = path === root || path.startsWith(root + sep);
    const file = inside && existsSync(path) && statSync(path).isDirectory() ? join(path, "index.html") : path;
    if (!inside || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": CONTENT_TYPES[extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// Debian's Chromium from PATH; a browser is never downloaded.
function chromiumOnPath(): string {
  return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
}

describe("the built page", () => {
  let server: Server;
  let browser: Browser;
  let url: string;

  beforeAll(async () => {
    if (!dist) throw new Error("VANTREL_UI_DIST must name the built bundle's folder");
    server = await serve(normalize(dist));
    url = `http://127.0.0.1:${(server.address() as AddressInfo).port}/`;
    const asRoot = process.getuid?.() === 0;
    browser = await chromium.launch({
      executablePath: chromiumOnPath(),
      headless: true,
      args: asRoot ? ["--no-sandbox"] : [],
      timeout: 30_000,
    });
  });

  afterAll(async () => {
    await browser?.close();
    await new Promise((resolve) => (server ? server.close(resolve) : resolve(undefined)));
  });

  it("is one page, one script and one stylesheet", () => {
    const files = filesUnder(dist!).map((path) => relative(dist!, path)).sort();
    expect(files).toEqual(["assets/vantrel-ui.css", "assets/vantrel-ui.js", "index.html"]);
  });

  it("renders in Chromium with its script and stylesheet applied", async () => {
    const page = await browser.newPage();
    const problems: string[] = [];
    page.on("pageerror", (error) => problems.push(error.message));
    page.on("console", (message) => {
      if (message.type() === "error") problems.push(message.text());
    });
    page.on("requestfailed", (request) => problems.push(`failed ${request.url()}`));

    await page.goto(url, { waitUntil: "load", timeout: 30_000 });
    const title = page.locator("h1.app-title");
    await title.waitFor({ timeout: 15_000 });
    expect(await title.textContent()).toBe("Vantrel");
    expect(await page.locator("main.app-shell").evaluate((shell) => getComputedStyle(shell).display)).toBe("flex");
    expect(problems).toEqual([]);
    await page.close();
  });
});
