import { describe, expect, it } from "vitest";
import links from "../../src/links/external-links.json";
import { isAllowedExternalUrl } from "../../src/links/externalLinks";
import { HANDLERS, type HandlerContext } from "../../src/mock/handlers";

// The publisher's file as the UI reads it: its pages pass the program's rule, and the mock host
// refuses links the program refuses.
describe("external links", () => {
  const host = links.hosts[0];

  it("lists pages that are all secure links to listed hosts", () => {
    expect(Object.keys(links.pages).sort()).toEqual(["helpCenter", "openSourceLicenses", "privacyPolicy", "website"]);
    for (const page of Object.values(links.pages)) expect(isAllowedExternalUrl(page), page).toBe(true);
  });

  it.each([
    [`https://${host}/a?b#c`, true],
    [`HTTPS://${host.toUpperCase()}/`, true],
    [`http://${host}/`, false],
    [`https://sub.${host}/`, false],
    [`https://${host}.elsewhere.example/`, false],
    [`https://me@${host}/`, false],
    [`https://me:secret@${host}/`, false],
    ["not a link", false],
  ])("%s is allowed: %s", (url, allowed) => {
    expect(isAllowedExternalUrl(url)).toBe(allowed);
    const open = () => HANDLERS.open_external_link({} as HandlerContext, { url });
    if (allowed) {
      expect(open()).toBeNull();
    } else {
      expect(open).toThrow("Blocked disallowed external URL");
    }
  });
});
