// How an application is named and drawn when its icon is missing.

const TILE_COLORS = ["#6B55E3", "#0A84FF", "#30B0C7", "#30D158", "#FF9F0A", "#FF453A", "#BF5AF2", "#5E5CE6"];
const ID_PREFIX = /^(?:exe|aumid|desktop|flatpak|uwp|shell):/i;

/** An application's name everywhere in the UI. */
export function appDisplayName(appName: string | null | undefined): string {
  const name = appName ?? "";
  return name === "" || name.toLowerCase() === "unknown" ? "Desktop" : name;
}

/** The desktop itself, or a moment without an application. */
export function isDesktopApp(bundleId: string | null | undefined, appName: string | null | undefined): boolean {
  const id = (bundleId ?? "").trim().toLowerCase();
  if (id !== "shell:desktop" && id !== "unknown" && id !== "") return false;
  const name = (appName ?? "").trim().toLowerCase();
  return id === "shell:desktop" || name === "" || name === "desktop" || name === "unknown";
}

export function fallbackLetter(bundleId: string | null | undefined, appName: string | null | undefined): string {
  const name = (appName ?? "").trim();
  if (name !== "" && name.toLowerCase() !== "unknown") return firstUpper(name);
  const bare = (bundleId ?? "").replace(ID_PREFIX, "").replace(/\.exe$/i, "").trim();
  if (bare !== "" && bare.toLowerCase() !== "unknown") return firstUpper(bare);
  return "D";
}

export function fallbackColor(bundleId: string | null | undefined, appName: string | null | undefined): string {
  const key = (bundleId ?? "") !== "" ? (bundleId as string) : (appName ?? "");
  let h = 0;
  for (let i = 0; i < key.length; i += 1) h = (Math.imul(h, 31) + key.charCodeAt(i)) | 0;
  return TILE_COLORS[Math.abs(h) % TILE_COLORS.length];
}

function firstUpper(text: string): string {
  return (String.fromCodePoint(text.codePointAt(0) ?? 68)).toUpperCase();
}

/**
 * Icon addresses that failed to load, so they are not asked for again for a while. One table
 * serves the page; the oldest entry goes when it is full.
 */
export class IconFailures {
  private readonly failedAt = new Map<string, number>();

  constructor(
    private readonly capacity = 512,
    private readonly forgetAfterMs = 20_000,
  ) {}

  record(url: string, nowMs: number): void {
    this.failedAt.delete(url);
    if (this.failedAt.size >= this.capacity) {
      const oldest = this.failedAt.keys().next().value;
      if (oldest !== undefined) this.failedAt.delete(oldest);
    }
    this.failedAt.set(url, nowMs);
  }

  hasFailed(url: string, nowMs: number): boolean {
    const at = this.failedAt.get(url);
    if (at === undefined) return false;
    if (nowMs - at > this.forgetAfterMs) {
      this.failedAt.delete(url);
      return false;
    }
    return true;
  }

  get size(): number {
    return this.failedAt.size;
  }
}
