// The archive recovery screen: retry, start a fresh archive, or restore a backup into one.
import { useRef, useState } from "react";
import { errorText } from "../bridge/transport";
import { useDialogFocus } from "../dom/focus";
import { useShell, useShellState } from "../shell/useShell";
import { ProductIcon } from "../ui/ProductIcon";

const TITLES: Record<string, string> = {
  stableAuthorityLoss: "Encryption Key Unavailable",
  retryOnly: "Unlock Credential Store & Retry",
};

export function RecoveryScreen() {
  const shell = useShell();
  const ref = useRef<HTMLDivElement>(null);
  const mode = useShellState((s) => s.snapshot.databaseRecoveryMode) ?? "standardRecovery";
  const reason = useShellState((s) => s.snapshot.databaseRecoveryReason);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [repairOpen, setRepairOpen] = useState(false);
  const [confirmation, setConfirmation] = useState("");
  const [backupPath, setBackupPath] = useState<string | null>(null);
  const [keyPath, setKeyPath] = useState<string | null>(null);
  useDialogFocus(ref, { initial: ".vx-button.is-primary" });

  /** One action at a time; the first failure stops it and is shown. */
  const run = async (action: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    setFailure(null);
    try {
      await action();
    } catch (error) {
      setFailure(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  const reopened = () => {
    void shell.loadTimelineWindow("tail");
    void shell.refreshStorage();
  };

  const retry = () =>
    run(async () => {
      shell.mergeSnapshot(await shell.call("retry_open_archive"));
      reopened();
    });
  const repair = () =>
    run(async () => {
      shell.mergeSnapshot(await shell.call("repair_and_reset_archive", { confirmation: confirmation.trim() }));
      reopened();
    });
  const restore = () =>
    run(async () => {
      if (backupPath === null || keyPath === null) return;
      await shell.call("verify_backup_archive", { backupPath, keyPath });
      shell.mergeSnapshot(await shell.call("repair_and_reset_archive", { confirmation: "RESET" }));
      await shell.call("restore_backup", { backupPath, keyPath });
      await shell.refreshSnapshot();
      void shell.loadTimelineWindow("tail");
    });
  const pick = (command: "pick_backup_file" | "pick_key_file", set: (path: string) => void) =>
    run(async () => {
      const path = await shell.call(command);
      if (path !== null) set(path);
    });

  return (
    <div ref={ref} className="vx-fullscreen" role="dialog" aria-modal="true" aria-label="Archive Recovery" tabIndex={-1}>
      <div className="vx-screen-card">
        <ProductIcon size={72} />
        <h1>{TITLES[mode] ?? "Archive Needs Recovery"}</h1>
        <p>{reason ?? "Vantrel could not open your encrypted local Timeline archive."}</p>
        {failure !== null && (
          <div className="vx-banner is-critical" role="alert">
            {failure}
          </div>
        )}
        <button type="button" className="vx-button is-primary" disabled={busy} onClick={() => void retry()}>
          Retry Opening Archive
        </button>
        {mode === "retryOnly" ? (
          <p className="vx-muted">Your local archive was not modified. Unlock your operating system keychain or credential store, then retry.</p>
        ) : (
          <>
            <button type="button" className="vx-button is-critical" disabled={busy} onClick={() => setRepairOpen((open) => !open)}>
              Repair &amp; Start New Timeline…
            </button>
            {repairOpen && (
              <div className="vx-card">
                <h3>Start a Fresh Encrypted Archive</h3>
                <p>
                  Vantrel will quarantine the unreadable database file and create a fresh encrypted Timeline. Type <strong>RESET</strong> to
                  confirm.
                </p>
                <input
                  className="vx-text-field"
                  type="text"
                  placeholder="Type RESET"
                  aria-label="Type RESET"
                  autoComplete="off"
                  value={confirmation}
                  onChange={(event) => setConfirmation(event.target.value)}
                />
                <button type="button" className="vx-button is-critical" disabled={busy || confirmation.trim() !== "RESET"} onClick={() => void repair()}>
                  Confirm Reset
                </button>
              </div>
            )}
            <div className="vx-card">
              <h3>Or Restore from an Encrypted Backup</h3>
              <button type="button" className="vx-button" disabled={busy} onClick={() => void pick("pick_backup_file", setBackupPath)}>
                {backupPath ?? "Select .vantrelbackup"}
              </button>
              <button type="button" className="vx-button" disabled={busy} onClick={() => void pick("pick_key_file", setKeyPath)}>
                {keyPath ?? "Select .vantrelkey"}
              </button>
              <button
                type="button"
                className="vx-button is-primary"
                disabled={busy || backupPath === null || keyPath === null}
                onClick={() => void restore()}
              >
                Restore Backup
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
