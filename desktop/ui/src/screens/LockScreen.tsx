// The app lock's screen: passcode or biometric unlock, lockout, and the reset of a forgotten
// passcode.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../bridge/transport";
import { clockDuration } from "../format/durations";
import { attemptsWarning, lockBiometricName, passcodeDigits } from "../settings/rules";
import type { Shell } from "../shell/shell";
import { useShell, useShellState } from "../shell/useShell";
import { Fingerprint } from "../ui/glyphs";
import { ProductIcon } from "../ui/ProductIcon";
import { useDialogFocus } from "../dom/focus";

/** What unlocking does after the program said yes. */
function unlocked(shell: Shell): void {
  shell.update({ lockError: null });
  shell.mergeSnapshot({ appLockLocked: false });
  void shell.loadTimelineWindow("tail");
  void shell.refreshLabelsAndNotes();
}

export function LockScreen() {
  const shell = useShell();
  const ref = useRef<HTMLDivElement>(null);
  const snapshot = useShellState((s) => s.snapshot);
  const error = useShellState((s) => s.lockError);
  const remaining = useShellState((s) => s.remainingAttempts);
  const lockoutUntil = useShellState((s) => s.lockoutUntil);
  const [code, setCode] = useState("");
  const [now, setNow] = useState(() => shell.env.nowMs() / 1000);
  const [resetOpen, setResetOpen] = useState(false);
  const [confirmation, setConfirmation] = useState("");
  const [resetError, setResetError] = useState<string | null>(null);
  const [resetting, setResetting] = useState(false);
  useDialogFocus(ref, { initial: "input" });

  const name = lockBiometricName(snapshot.platform);
  const biometric = (snapshot.appLockMethod ?? "passcode") === "biometric" && snapshot.biometricAvailable;
  const lockedOut = lockoutUntil !== null && lockoutUntil > now;
  const configError = snapshot.appLockConfigError;

  // Ticks once a second while the lockout lies ahead, and stops on the tick that ends it.
  useEffect(() => {
    if (lockoutUntil === null || lockoutUntil <= shell.env.nowMs() / 1000) return;
    const timer = window.setInterval(() => {
      const seconds = shell.env.nowMs() / 1000;
      setNow(seconds);
      if (seconds >= lockoutUntil) window.clearInterval(timer);
    }, 1000);
    setNow(shell.env.nowMs() / 1000);
    return () => window.clearInterval(timer);
  }, [lockoutUntil, shell]);

  const submit = async (passcode: string) => {
    try {
      const result = await shell.call("verify_app_lock_passcode", { passcode });
      const until = result.lockoutRemainingSecs > 0 ? shell.env.nowMs() / 1000 + result.lockoutRemainingSecs : null;
      shell.update({ remainingAttempts: result.remainingAttempts, lockError: result.error, lockoutUntil: until });
      if (result.unlocked) unlocked(shell);
    } catch {
      shell.update({ lockError: "Unable to verify passcode." });
    }
  };

  const unlockWithBiometrics = async () => {
    try {
      const result = await shell.call("unlock_with_biometrics");
      if (result.unlocked) unlocked(shell);
      else if (result.error) shell.update({ lockError: result.error });
    } catch {
      shell.update({ lockError: "Biometric unlock failed." });
    }
  };

  const reset = async () => {
    setResetting(true);
    setResetError(null);
    try {
      shell.mergeSnapshot(await shell.call("execute_app_lock_nuclear_reset", { confirmation: confirmation.trim() }));
      shell.update({ lockError: null, lockoutUntil: null, remainingAttempts: 10 });
      void shell.loadTimelineWindow("tail");
      void shell.refreshStorage();
      void shell.refreshLabelsAndNotes();
    } catch (failure) {
      setResetError(errorText(failure));
    } finally {
      setResetting(false);
    }
  };

  const warning = biometric ? null : attemptsWarning(remaining);
  return (
    <div ref={ref} className="vx-fullscreen" role="dialog" aria-modal="true" aria-label="Vantrel Locked" tabIndex={-1}>
      <div className="vx-screen-card">
        <ProductIcon size={72} />
        <h1>Vantrel Is Locked</h1>
        {configError !== null ? (
          <div className="vx-banner is-critical" role="alert">
            {configError}
          </div>
        ) : (
          <p>{biometric ? `Unlock with ${name} to view your Timeline.` : "Enter your 4-digit passcode to view your Timeline."}</p>
        )}
        {biometric ? (
          <>
            <Fingerprint size={40} />
            <button type="button" className="vx-button is-primary" onClick={() => void unlockWithBiometrics()}>
              Unlock with {name}
            </button>
          </>
        ) : (
          <input
            className="vx-passcode"
            type="password"
            inputMode="numeric"
            autoComplete="off"
            maxLength={4}
            placeholder="••••"
            aria-label="4-digit passcode"
            value={code}
            disabled={lockedOut || configError !== null}
            onChange={(event) => {
              const digits = passcodeDigits(event.target.value);
              if (digits.length === 4) {
                setCode("");
                void submit(digits);
              } else setCode(digits);
            }}
          />
        )}
        {lockedOut && (
          <div className="vx-banner is-warning" role="status">
            Too many attempts. Try again in {clockDuration(lockoutUntil - now)}.
          </div>
        )}
        {warning && <div className="vx-banner is-critical">{warning}</div>}
        {error !== null && <div className="vx-banner is-critical">{error}</div>}
        <button type="button" className="vx-button is-ghost" onClick={() => setResetOpen((open) => !open)}>
          Forgot passcode?
        </button>
        {resetOpen && (
          <div className="vx-card">
            <h3>Reset Vantrel &amp; Erase Local Timeline</h3>
            <p>
              Because your Timeline is encrypted locally with no cloud recovery, resetting permanently deletes your local archive
              and disables App Lock. Exported backups remain untouched. Type <strong>DELETE</strong> to confirm.
            </p>
            <input
              className="vx-text-field"
              type="text"
              placeholder="Type DELETE"
              aria-label="Type DELETE"
              autoComplete="off"
              value={confirmation}
              onChange={(event) => setConfirmation(event.target.value)}
            />
            {resetError !== null && (
              <div className="vx-banner is-critical" role="alert">
                {resetError}
              </div>
            )}
            <div className="vx-dialog-buttons">
              <button
                type="button"
                className="vx-button"
                onClick={() => {
                  setResetOpen(false);
                  setConfirmation("");
                  setResetError(null);
                }}
              >
                Cancel
              </button>
              <button
                type="button"
                className="vx-button is-critical"
                disabled={confirmation.trim() !== "DELETE" || resetting}
                onClick={() => void reset()}
              >
                {resetting ? "Resetting…" : "Erase & Reset"}
              </button>
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
