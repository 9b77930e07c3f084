import { useEffect, useMemo, useState } from "react";
import { copyText } from "../../dom/clipboard";
import { useShell, useShellState } from "../../shell/useShell";
import { backupRange, type BackupPeriod } from "../rules";
import { runAndSay, SettingRow } from "./common";

const PERIODS: { id: BackupPeriod; label: string }[] = [
  { id: "all", label: "All Time" },
  { id: "30d", label: "Last 30 Days" },
  { id: "60d", label: "Last 60 Days" },
  { id: "90d", label: "Last 90 Days" },
  { id: "custom", label: "Custom" },
];

export function BackupsPane() {
  const shell = useShell();
  const receipt = useShellState((s) => s.backupReceipt);
  const visible = useShellState((s) => s.storage.visibleSnapshotCount);
  const [period, setPeriod] = useState<BackupPeriod>("all");
  const [chosenAt, setChosenAt] = useState(() => shell.env.nowMs());
  const [start, setStart] = useState("");
  const [end, setEnd] = useState("");
  const [count, setCount] = useState(visible);
  const [backupPath, setBackupPath] = useState("");
  const [keyPath, setKeyPath] = useState("");
  const range = useMemo(() => backupRange(period, chosenAt, start, end), [period, chosenAt, start, end]);

  // The count follows the range and the archive (a restore adds moments); an answer for a range
  // since changed, or after the tab closed, is dropped.
  useEffect(() => {
    let current = true;
    shell.call("preview_backup_count", range).then(
      (n) => current && setCount(n),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [shell, range, visible]);

  const exportTo = async (destinationDir: string | null) => {
    const result = await runAndSay(shell, () => shell.call("export_backup", { destinationDir, ...range }), (r) => r.message);
    if (result) shell.update({ backupReceipt: result });
  };
  const pick = async (command: "pick_backup_file" | "pick_key_file", set: (path: string) => void) => {
    const path = await runAndSay(shell, () => shell.call(command), () => null);
    if (path) set(path);
  };
  const paths = { backupPath: backupPath.trim(), keyPath: keyPath.trim() };
  const ready = paths.backupPath !== "" && paths.keyPath !== "";

  return (
    <>
      <SettingRow
        title="Export Backup"
        description="Create an encrypted backup (.vantrelbackup + .vantrelkey) that restores cleanly on macOS, Windows, or Linux. Voice-note audio stays device-only."
      >
        <span className="vx-badge">Format v2 · Cross-OS</span>
      </SettingRow>
      <div className="vx-button-row">
        <label htmlFor="vx-backup-period">Period</label>
        <select
          id="vx-backup-period"
          value={period}
          onChange={(e) => {
            setPeriod(e.target.value as BackupPeriod);
            setChosenAt(shell.env.nowMs());
          }}
        >
          {PERIODS.map((p) => (
            <option key={p.id} value={p.id}>
              {p.label}
            </option>
          ))}
        </select>
        {period === "custom" && (
          <>
            <input type="date" aria-label="Backup start date" value={start} onChange={(e) => setStart(e.target.value)} />
            <span>to</span>
            <input type="date" aria-label="Backup end date" value={end} onChange={(e) => setEnd(e.target.value)} />
          </>
        )}
      </div>
      <p className="vx-muted" role="status">
        {count.toLocaleString()} Timeline moment(s) will be included
      </p>
      <div className="vx-button-row">
        <button type="button" className="vx-button is-primary" onClick={() => void exportTo(null)}>
          Export Backup
        </button>
        <button
          type="button"
          className="vx-button"
          onClick={async () => {
            const folder = await runAndSay(shell, () => shell.call("pick_folder", { title: "Choose Backup Destination Folder" }), () => null);
            if (folder) await exportTo(folder);
          }}
        >
          Export to Folder…
        </button>
      </div>
      {receipt && (
        <div className="vx-card">
          <strong>Verified Export ({receipt.segmentCount.toLocaleString()} moments)</strong>
          <button type="button" className="vx-button" onClick={() => void copyText(`${receipt.backupPath}\n${receipt.keyPath}`).catch(() => undefined)}>
            Copy Paths
          </button>
          <p className="vx-muted">Backup: {receipt.backupPath}</p>
          <p className="vx-muted">Key: {receipt.keyPath}</p>
        </div>
      )}

      <SettingRow
        title="Verify or Restore Backup"
        description="Vantrel merges backup items that are not already in your Timeline. Existing history stays intact."
      />
      <div className="vx-button-row">
        <button type="button" className="vx-button" onClick={() => void pick("pick_backup_file", setBackupPath)}>
          {backupPath.trim() || "Select .vantrelbackup"}
        </button>
        <button type="button" className="vx-button" onClick={() => void pick("pick_key_file", setKeyPath)}>
          {keyPath.trim() || "Select .vantrelkey"}
        </button>
      </div>
      <details>
        <summary>Or enter file paths manually</summary>
        <input className="vx-text-field" type="text" placeholder="Path to .vantrelbackup file" aria-label="Path to .vantrelbackup file" value={backupPath} onChange={(e) => setBackupPath(e.target.value)} />
        <input className="vx-text-field" type="text" placeholder="Path to matching .vantrelkey file" aria-label="Path to matching .vantrelkey file" value={keyPath} onChange={(e) => setKeyPath(e.target.value)} />
      </details>
      <div className="vx-button-row">
        <button type="button" className="vx-button" disabled={!ready} onClick={() => void runAndSay(shell, () => shell.call("verify_backup_archive", paths))}>
          Verify Backup
        </button>
        <button
          type="button"
          className="vx-button is-primary"
          disabled={!ready}
          onClick={async () => {
            await runAndSay(shell, () => shell.call("restore_backup", paths));
            void shell.loadTimelineWindow("tail");
            void shell.refreshStorage();
            void shell.refreshLabelsAndNotes();
            void shell.refreshApps();
          }}
        >
          Restore Backup
        </button>
      </div>
    </>
  );
}
