import { useEffect, useState } from "react";
import { useShell, useShellState } from "../../shell/useShell";
import { capitalised } from "../rules";
import { ConfirmBanner } from "../../ui/ConfirmBanner";
import { Choice, runAndSay, SettingRow } from "./common";

const LEVELS = ["normal", "warning", "debug", "trace"].map((id) => ({ id, label: capitalised(id) }));

export function LogsPane() {
  const shell = useShell();
  const level = useShellState((s) => s.settings.logLevel);
  const lines = useShellState((s) => s.logLines);
  const [confirming, setConfirming] = useState(false);
  const refresh = async () => {
    try {
      const answer = await shell.call("read_recent_logs", { maxLines: 160 });
      if (Array.isArray(answer)) shell.update({ logLines: answer });
    } catch {
      // The lines shown stay.
    }
  };
  // The tab reads the logs once when it is shown.
  useEffect(() => {
    void refresh();
  }, []);
  return (
    <>
      <SettingRow
        title="Per-Launch Diagnostic Logs"
        description="Keys, e-mail addresses, tokens, OCR text, notes and window titles are stripped from all logs automatically."
      />
      <SettingRow title="Log Level">
        <Choice
          label="Log level"
          options={LEVELS}
          value={level}
          onChoose={(logLevel) => {
            shell.update((s) => ({ settings: { ...s.settings, logLevel } }));
            void shell.applySettingsPatch({ logLevel });
          }}
        />
      </SettingRow>
      <div className="vx-button-row">
        <button type="button" className="vx-button" onClick={() => void runAndSay(shell, () => shell.call("open_current_log"), (p) => `Opened log: ${p}`)}>
          Open Current Log
        </button>
        <button type="button" className="vx-button" onClick={() => void runAndSay(shell, () => shell.call("open_logs_folder"), (p) => `Opened logs folder: ${p}`)}>
          Open Logs Folder
        </button>
        <button type="button" className="vx-button" onClick={() => void refresh()}>
          Refresh
        </button>
        <button type="button" className="vx-button is-critical" onClick={() => setConfirming(true)}>
          Clear All Logs…
        </button>
      </div>
      {confirming && (
        <ConfirmBanner tone="critical" message="Delete all diagnostic log files?">
          <button
            type="button"
            className="vx-button is-critical"
            onClick={async () => {
              setConfirming(false);
              const count = await runAndSay(shell, () => shell.call("clear_all_logs"), (n) => `Cleared ${n} log file(s).`);
              if (count !== undefined) shell.update({ logLines: [] });
            }}
          >
            Clear Logs
          </button>
          <button type="button" className="vx-button" onClick={() => setConfirming(false)}>
            Cancel
          </button>
        </ConfirmBanner>
      )}
      <pre className="vx-log-viewer">{lines.length > 0 ? lines.join("\n") : "No log lines recorded yet."}</pre>
    </>
  );
}
