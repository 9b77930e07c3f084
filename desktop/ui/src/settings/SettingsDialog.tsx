// The settings dialog: a searchable list of tabs beside the chosen tab's pane, the status line,
// and the version button that reveals the diagnostic logs.
import { useState, type ReactNode } from "react";
import { ShellInsightsView } from "../insights/InsightsView";
import { useShell, useShellState } from "../shell/useShell";
import { Dialog } from "../ui/Dialog";
import { Close } from "../ui/glyphs";
import { ProductIcon } from "../ui/ProductIcon";
import { AboutPane } from "./panes/AboutPane";
import { BackupsPane } from "./panes/BackupsPane";
import { GeneralPane } from "./panes/GeneralPane";
import { LogsPane } from "./panes/LogsPane";
import { PrivacyPane } from "./panes/PrivacyPane";
import { RecordingPane } from "./panes/RecordingPane";
import { ShortcutsPane } from "./panes/ShortcutsPane";
import { SpeechPane } from "./panes/SpeechPane";
import { StoragePane } from "./panes/StoragePane";
import { UpdatesPane } from "./panes/UpdatesPane";
import { SETTINGS_TABS, tabsMatching, type TabId } from "./rules";

const REVEAL_CLICKS = 5;

const PANES: Record<TabId, (props: { onVersionClick: () => void }) => ReactNode> = {
  general: () => <GeneralPane />,
  recording: () => <RecordingPane />,
  shortcuts: () => <ShortcutsPane />,
  storage: () => <StoragePane />,
  backups: () => <BackupsPane />,
  insights: () => <ShellInsightsView />,
  privacy: () => <PrivacyPane />,
  speech: () => <SpeechPane />,
  updates: () => <UpdatesPane />,
  about: ({ onVersionClick }) => <AboutPane onVersionClick={onVersionClick} />,
  logs: () => <LogsPane />,
};

export function SettingsDialog() {
  const shell = useShell();
  const initial = useShellState((s) => s.settingsTab);
  const status = useShellState((s) => s.settingsStatus);
  const version = useShellState((s) => s.snapshot.appVersion);
  const platform = useShellState((s) => s.snapshot.platform);
  const [tab, setTab] = useState<TabId>(() => (SETTINGS_TABS.some((t) => t.id === initial) ? (initial as TabId) : "general"));
  const [search, setSearch] = useState("");
  const [clicks, setClicks] = useState(0);
  const [logsShown, setLogsShown] = useState(initial === "logs");
  const tabs = tabsMatching(search, logsShown);
  const info = SETTINGS_TABS.find((t) => t.id === tab)!;

  const close = () => shell.update({ modal: "none", settingsStatus: null });
  const countClick = () => {
    const next = clicks + 1;
    setClicks(next);
    if (next >= REVEAL_CLICKS) setLogsShown(true);
  };
  const choose = (id: TabId) => {
    if (id !== tab) shell.update({ settingsStatus: null });
    setTab(id);
  };

  return (
    <Dialog label="Settings" className="vx-settings-shell" initialFocus=".vx-settings-search input">
      <aside className="vx-settings-sidebar">
        <div className="vx-settings-brand">
          <ProductIcon size={28} />
          <strong>Settings</strong>
        </div>
        <div className="vx-settings-search">
          <input type="search" placeholder="Search" aria-label="Search settings" value={search} onChange={(e) => setSearch(e.target.value)} />
        </div>
        <nav aria-label="Settings sections">
          {tabs.map((t) => (
            <button
              key={t.id}
              type="button"
              className={`vx-settings-tab${t.id === tab ? " is-selected" : ""}`}
              aria-current={t.id === tab ? "page" : undefined}
              onClick={() => choose(t.id)}
            >
              {t.label}
            </button>
          ))}
        </nav>
        <button type="button" className="vx-settings-version" title="Click 5 times to reveal diagnostic Logs tab" onClick={countClick}>
          Vantrel v{version} · {platform}
        </button>
      </aside>
      <section className="vx-settings-pane" aria-label={info.label}>
        <header className="vx-settings-pane-header">
          <div>
            <h2>{info.label}</h2>
            <p className="vx-muted">{info.description}</p>
          </div>
          <button type="button" className="vx-button is-primary" onClick={close}>
            Done
          </button>
        </header>
        {status !== null && (
          <div className="vx-banner is-success" role="status">
            <span>{status}</span>
            <button type="button" className="vx-tool-button" aria-label="Dismiss status" onClick={() => shell.update({ settingsStatus: null })}>
              <Close size={12} />
            </button>
          </div>
        )}
        <div className="vx-settings-body">{PANES[tab]({ onVersionClick: countClick })}</div>
      </section>
    </Dialog>
  );
}
