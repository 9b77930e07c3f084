// The program's rule for open_external_link over the publisher's list in external-links.json,
// the one file the program compiles in as well.
import links from "./external-links.json";

/** https, no user information, and a host on the list exactly. */
export function isAllowedExternalUrl(url: string): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  return parsed.protocol === "https:" && parsed.username === "" && parsed.password === "" && links.hosts.includes(parsed.hostname);
}
