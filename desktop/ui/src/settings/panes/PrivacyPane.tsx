import { useState } from "react";
import { errorText } from "../../bridge/transport";
import { clockTime } from "../../format/time";
import { ATTRIBUTION_FALLBACK } from "../../shell/BannerStrip";
import { useShell, useShellState } from "../../shell/useShell";
import { AppIcon } from "../../ui/AppIcon";
import { GUESSABLE_CODES, passcodeDigits, platformWords } from "../rules";
import { Choice, runAndSay, SettingRow } from "./common";

export function PrivacyPane() {
  return (
    <>
      <AttributionWarning />
      <AppLockCard />
      <ExcludedApps />
      <EncryptionNote />
    </>
  );
}

function AttributionWarning() {
  const attribution = useShellState((s) => s.snapshot.attribution);
  if (attribution.capability !== "unavailable") return null;
  return <div className="vx-banner is-warning">{attribution.unavailableReason ?? ATTRIBUTION_FALLBACK}</div>;
}

function PasscodeField({ label, value, onChange }: { label: string; value: string; onChange: (digits: string) => void }) {
  return (
    <input
      className="vx-text-field"
      type="password"
      inputMode="numeric"
      autoComplete="off"
      placeholder={label}
      aria-label={label}
      value={value}
      onChange={(event) => onChange(passcodeDigits(event.target.value))}
    />
  );
}

function AppLockCard() {
  const shell = useShell();
  const enabled = useShellState((s) => s.snapshot.appLockEnabled);
  const method = useShellState((s) => s.snapshot.appLockMethod);
  const biometricAvailable = useShellState((s) => s.snapshot.biometricAvailable);
  const { biometric } = platformWords(useShellState((s) => s.snapshot.platform));
  const [choice, setChoice] = useState<"biometric" | "passcode">(biometricAvailable ? "biometric" : "passcode");
  const [code, setCode] = useState("");
  const [confirm, setConfirm] = useState("");
  const [acknowledged, setAcknowledged] = useState(false);
  const [disableOpen, setDisableOpen] = useState(false);
  const [current, setCurrent] = useState("");
  const [error, setError] = useState<string | null>(null);

  /** App lock commands report failures in this card, not in the status line. */
  const lockCommand = async (run: () => Promise<unknown>, done: string): Promise<boolean> => {
    setError(null);
    try {
      await run();
      shell.update({ settingsStatus: done });
      void shell.refreshSnapshot();
      return true;
    } catch (failure) {
      setError(errorText(failure));
      return false;
    }
  };

  const badge = enabled ? (method === "biometric" ? `On · ${biometric}` : "On · Passcode") : "Off";
  return (
    <div className="vx-card">
      <SettingRow title="App Lock" description={`Require ${biometric} or a 4-digit passcode whenever Vantrel opens or returns from the tray.`}>
        <span className="vx-badge">{badge}</span>
      </SettingRow>
      {error !== null && (
        <div className="vx-banner is-critical" role="alert">
          {error}
        </div>
      )}
      {enabled ? (
        <div className="vx-button-row">
          <button
            type="button"
            className="vx-button"
            onClick={async () => {
              try {
                shell.mergeSnapshot(await shell.call("lock_app_now"));
                shell.update({ modal: "none", settingsStatus: null });
              } catch (failure) {
                setError(errorText(failure));
              }
            }}
          >
            Lock Now
          </button>
          <button
            type="button"
            className="vx-button"
            onClick={() => {
              if (method === "biometric") void lockCommand(() => shell.call("disable_app_lock", { passcode: null }), "App Lock disabled.");
              else setDisableOpen((open) => !open);
            }}
          >
            Disable App Lock
          </button>
        </div>
      ) : (
        <>
          {biometricAvailable && (
            <Choice
              label="App Lock method"
              options={[
                { id: "biometric", label: biometric },
                { id: "passcode", label: "4-Digit Passcode" },
              ]}
              value={choice}
              onChoose={setChoice}
            />
          )}
          {biometricAvailable && choice === "biometric" ? (
            <button
              type="button"
              className="vx-button is-primary"
              onClick={() => void lockCommand(() => shell.call("enable_app_lock_biometric"), "Biometric App Lock enabled.")}
            >
              Enable {biometric} Lock
            </button>
          ) : (
            <div className="vx-passcode-form">
              <PasscodeField label="4-digit passcode" value={code} onChange={(v) => (setCode(v), setError(null))} />
              <PasscodeField label="Confirm passcode" value={confirm} onChange={(v) => (setConfirm(v), setError(null))} />
              {code.length === 4 && GUESSABLE_CODES.includes(code) && (
                <div className="vx-banner is-warning">This passcode is easy to guess. Consider choosing 4 distinct digits.</div>
              )}
              <label className="vx-check-label">
                <input type="checkbox" checked={acknowledged} onChange={(e) => setAcknowledged(e.target.checked)} />I understand there is no
                recovery email; 10 wrong passcodes require resetting my local archive.
              </label>
              <button
                type="button"
                className="vx-button is-primary"
                disabled={code.length !== 4 || confirm.length !== 4 || !acknowledged}
                onClick={async () => {
                  if (code !== confirm) {
                    setError("Passcodes do not match.");
                    return;
                  }
                  if (await lockCommand(() => shell.call("enable_app_lock_passcode", { passcode: code }), "App Lock enabled.")) {
                    setCode("");
                    setConfirm("");
                    setAcknowledged(false);
                  }
                }}
              >
                Enable Passcode Lock
              </button>
            </div>
          )}
        </>
      )}
      {enabled && disableOpen && method !== "biometric" && (
        <div className="vx-passcode-form">
          <p>Enter current 4-digit passcode to disable App Lock</p>
          <PasscodeField label="Current passcode" value={current} onChange={setCurrent} />
          <button
            type="button"
            className="vx-button is-critical"
            disabled={current.length !== 4}
            onClick={async () => {
              if (await lockCommand(() => shell.call("disable_app_lock", { passcode: current }), "App Lock disabled.")) {
                setCurrent("");
                setDisableOpen(false);
              }
            }}
          >
            Confirm Disable
          </button>
        </div>
      )}
    </div>
  );
}

function ExcludedApps() {
  const shell = useShell();
  const apps = useShellState((s) => s.excludableApps);
  const [filter, setFilter] = useState("");
  const [custom, setCustom] = useState("");
  const excluded = apps.filter((app) => app.isExcluded).length;
  const text = filter.trim().toLowerCase();
  const rows = apps.filter((app) => app.displayName.toLowerCase().includes(text) || app.canonicalId.toLowerCase().includes(text));
  const exclude = async (canonicalId: string, on: boolean) => {
    await runAndSay(
      shell,
      () => (on ? shell.call("add_app_exclusion", { canonicalId }) : shell.call("remove_app_exclusion", { canonicalId })),
      () => (on ? `Excluded ${canonicalId}` : `Removed exclusion ${canonicalId}`),
    );
    void shell.refreshApps();
  };
  return (
    <div className="vx-card">
      <SettingRow title="Excluded Apps" description="Vantrel pauses synchronously before capture whenever a checked app is frontmost or visible on the active monitor.">
        <span className="vx-badge">{excluded} excluded</span>
        {excluded > 0 && (
          <button
            type="button"
            className="vx-button"
            onClick={async () => {
              try {
                await shell.call("clear_all_app_exclusions");
                shell.update({ settingsStatus: "Cleared all app exclusions." });
              } catch (error) {
                shell.update({ settingsStatus: errorText(error) });
              }
              void shell.refreshApps();
            }}
          >
            Record All Again
          </button>
        )}
      </SettingRow>
      <input className="vx-text-field" type="text" placeholder="Filter apps…" aria-label="Filter apps…" value={filter} onChange={(e) => setFilter(e.target.value)} />
      <div className="vx-exclusion-list">
        {rows.map((app) => (
          <label key={app.canonicalId} className="vx-exclusion-row">
            <input type="checkbox" checked={app.isExcluded} onChange={(e) => void exclude(app.canonicalId, e.target.checked)} />
            <AppIcon bundleId={app.canonicalId} appName={app.displayName} size={16} />
            <span className="vx-popover-main">{app.displayName}</span>
            <span className="vx-muted">
              {app.isTimed && app.expiresAtUnix !== null ? `Timed until ${clockTime(app.expiresAtUnix)}` : app.canonicalId}
            </span>
          </label>
        ))}
      </div>
      <div className="vx-button-row">
        <input
          className="vx-text-field"
          type="text"
          placeholder="Add custom app ID (e.g. exe:myapp.exe)"
          aria-label="Add custom app ID (e.g. exe:myapp.exe)"
          value={custom}
          onChange={(e) => setCustom(e.target.value)}
        />
        <button
          type="button"
          className="vx-button"
          disabled={custom.trim() === ""}
          onClick={() => {
            void exclude(custom.trim(), true);
            setCustom("");
          }}
        >
          Exclude
        </button>
      </div>
    </div>
  );
}

function EncryptionNote() {
  const { computer } = platformWords(useShellState((s) => s.snapshot.platform));
  return (
    <SettingRow
      title={`Stays on This ${computer === "PC" ? "PC" : "Computer"}, Encrypted`}
      description="Vantrel encrypts your Timeline locally on this computer and stores keys in your OS credential vault. Vantrel never uploads your screen recordings, OCR text, notes, or searches."
    />
  );
}

