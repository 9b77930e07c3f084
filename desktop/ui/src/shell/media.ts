// Addresses of stored frames, thumbnails and application icons. The program serves them through
// its own schemes; where the web view reaches custom schemes only as http hosts (Windows), the
// http form is used. The database generation in a frame address changes when the archive is
// replaced, so an image of an old archive is never shown for a new one.

export type MediaKind = "frame" | "thumb";

export function isWindowsUserAgent(userAgent: string): boolean {
  return userAgent.toLowerCase().includes("windows");
}

export function mediaUrl(kind: MediaKind, databaseGeneration: number, filename: string, windows: boolean): string {
  const scheme = kind === "frame" ? "vantrel-frame" : "vantrel-thumb";
  const path = `${databaseGeneration}/${encodeURIComponent(filename)}`;
  return windows ? `http://${scheme}.localhost/${path}` : `${scheme}://localhost/${path}`;
}

export function appIconUrl(appId: string | null | undefined, windows: boolean): string | null {
  const id = (appId ?? "").trim();
  if (id === "" || id.toLowerCase() === "unknown") return null;
  const encoded = encodeURIComponent(id);
  return windows ? `http://vantrel-appicon.localhost/${encoded}` : `vantrel-appicon://localhost/${encoded}`;
}
