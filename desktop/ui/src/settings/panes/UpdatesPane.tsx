import { useState } from "react";
import { errorText } from "../../bridge/transport";
import { dateAndTime } from "../../format/time";
import { useShell, useShellState } from "../../shell/useShell";
import { SettingRow } from "./common";

export function UpdatesPane() {
  const shell = useShell();
  const version = useShellState((s) => s.snapshot.appVersion);
  const lastChecked = useShellState((s) => s.snapshot.lastUpdateCheckedUnix);
  const auto = useShellState((s) => s.settings.autoCheckUpdates);
  const check = useShellState((s) => s.cachedUpdate);
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [command, setCommand] = useState<string | null>(null);
  const available = check?.status === "available";
  const installable = available && check?.verifiedSignature === true;

  const runCheck = async () => {
    setChecking(true);
    setMessage(null);
    setCommand(null);
    try {
      shell.update({ cachedUpdate: await shell.call("check_for_updates") });
      void shell.refreshSnapshot();
    } catch {
      // A failed check says nothing; the cached result stays.
    } finally {
      setChecking(false);
    }
  };
  const install = async () => {
    setInstalling(true);
    setMessage("Downloading and verifying update signature & SHA-256…");
    setCommand(null);
    try {
      const result = await shell.call("install_verified_update");
      setMessage(result.message);
      setCommand(result.installCommand);
    } catch (error) {
      setMessage(`Update failed: ${errorText(error)}`);
    } finally {
      setInstalling(false);
    }
  };

  return (
    <>
      <SettingRow title="Software Updates">
        <span className="vx-badge">v{version}</span>
      </SettingRow>
      <SettingRow
        title="Check for Updates Automatically"
        description={lastChecked !== null ? `Last checked ${dateAndTime(lastChecked)}` : "Checks signed releases in the background without interrupting recording."}
      >
        <input
          type="checkbox"
          aria-label="Check for Updates Automatically"
          checked={auto}
          onChange={(event) => {
            const autoCheckUpdates = event.target.checked;
            shell.update((s) => ({ settings: { ...s.settings, autoCheckUpdates } }));
            void shell.applySettingsPatch({ autoCheckUpdates });
          }}
        />
      </SettingRow>
      <p className="vx-muted">
        {check ? `${check.channelLabel} · ${check.message}` : "Vantrel verifies Ed25519 signatures and SHA-256 digests before installing updates."}
      </p>
      {available && check?.releaseNotes && <p className="vx-small">{check.releaseNotes}</p>}
      {message !== null && <p>{message}</p>}
      {command !== null && <pre className="vx-code">{command}</pre>}
      <div className="vx-button-row">
        {installable && (
          <button type="button" className="vx-button is-primary" disabled={checking || installing} onClick={() => void install()}>
            {installing ? "Downloading & Verifying…" : check?.canSelfUpdate ? "Install & Restart" : "Download Verified Package"}
          </button>
        )}
        <button
          type="button"
          className={`vx-button${installable ? "" : " is-primary"}`}
          disabled={checking || installing}
          onClick={() => void runCheck()}
        >
          {checking ? "Checking…" : "Check for Updates"}
        </button>
        {available && check?.downloadUrl && (
          <button
            type="button"
            className="vx-button"
            onClick={() => void shell.call("open_external_link", { url: check.downloadUrl! }).catch(() => undefined)}
          >
            Open in Browser
          </button>
        )}
      </div>
    </>
  );
}
