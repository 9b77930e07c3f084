// The publisher's web presence, read from the one file the program compiles in as well
// (desktop/external_links.json): the hosts a link may open and the pages the UI links to.
import links from "../../../external_links.json";

export const EXTERNAL_LINK_HOSTS: readonly string[] = links.hosts;

/** The pages behind the About tab's buttons. */
export const EXTERNAL_LINK_PAGES: Readonly<{
  website: string;
  helpCenter: string;
  privacyPolicy: string;
  openSourceLicenses: string;
}> = links.pages;

/** The program's rule for open_external_link: https, no user information, a listed host exactly. */
export function isAllowedExternalUrl(url: string): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  return (
    parsed.protocol === "https:" &&
    parsed.username === "" &&
    parsed.password === "" &&
    EXTERNAL_LINK_HOSTS.includes(parsed.hostname)
  );
}
