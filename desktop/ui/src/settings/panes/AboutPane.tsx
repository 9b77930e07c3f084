import links from "../../links/external-links.json";
import { useShell, useShellState } from "../../shell/useShell";
import { ProductIcon } from "../../ui/ProductIcon";
import { runAndSay } from "./common";

const PAGES = [
  { label: "Website", url: links.pages.website },
  { label: "Help Center", url: links.pages.helpCenter },
  { label: "Privacy Policy", url: links.pages.privacyPolicy },
  { label: "Open Source Licenses", url: links.pages.openSourceLicenses },
];

export function AboutPane({ onVersionClick }: { onVersionClick: () => void }) {
  const shell = useShell();
  const version = useShellState((s) => s.snapshot.appVersion);
  const platform = useShellState((s) => s.snapshot.platform);
  return (
    <div className="vx-about">
      <ProductIcon size={64} />
      <h3>Vantrel</h3>
      <button type="button" className="vx-button is-ghost" onClick={onVersionClick}>
        Version {version} · {platform}
      </button>
      <p>Private, encrypted local screen memory for macOS, Windows, and Linux.</p>
      <div className="vx-button-row">
        {PAGES.map((page) => (
          <button
            key={page.label}
            type="button"
            className="vx-button"
            onClick={() => void runAndSay(shell, () => shell.call("open_external_link", { url: page.url }), () => null)}
          >
            {page.label}
          </button>
        ))}
      </div>
    </div>
  );
}
