import { useState } from "react";
import type { RecordingSettingsPatch } from "../../bridge/records";
import { useShell, useShellState } from "../../shell/useShell";
import { capitalised } from "../rules";
import { ConfirmBanner } from "../../ui/ConfirmBanner";
import { Choice, SettingRow } from "./common";

const MODES = ["active", "passive", "slow", "ultra"].map((id) => ({ id, label: capitalised(id) }));
const QUALITIES = [
  { id: "standard", label: "Standard (1080p)" },
  { id: "high", label: "High (1440p)" },
  { id: "native", label: "Native (4K)" },
];
const BATTERY = [
  { id: "off", label: "Off (full capture cadence on battery)" },
  { id: "throttleOnBattery", label: "Throttle on battery (1 FPS detection, 2x intervals)" },
  { id: "pauseOnBatteryOrLowPower", label: "Pause capture on battery or OS Low Power Mode" },
];
const CONFIRMS: Record<string, string> = {
  ultra: "Enable Ultra Mode (3s cadence, deduplication off)?",
  native: "Enable Native 4K Quality (larger storage footprint)?",
};

export function RecordingPane() {
  const shell = useShell();
  const settings = useShellState((s) => s.settings);
  const battery = useShellState((s) => s.snapshot.hasInternalBattery);
  const [pending, setPending] = useState<{ question: string; patch: RecordingSettingsPatch } | null>(null);

  const choose = (patch: RecordingSettingsPatch, value: string) => {
    if (CONFIRMS[value]) setPending({ question: CONFIRMS[value], patch });
    else void shell.applySettingsPatch(patch);
  };

  return (
    <>
      <SettingRow title="Capture Cadence" description="Saves a compressed keyframe only when visible screen content meaningfully changes.">
        <Choice label="Capture Cadence" options={MODES} value={settings.recordingMode} onChoose={(id) => choose({ recordingMode: id }, id)} />
      </SettingRow>
      <SettingRow title="Recording Quality" description="Higher resolutions keep small text sharper at a modestly larger archive size.">
        <Choice label="Recording Quality" options={QUALITIES} value={settings.recordingQuality} onChoose={(id) => choose({ recordingQuality: id }, id)} />
      </SettingRow>
      {pending && (
        <ConfirmBanner tone="warning" message={pending.question}>
          <button
            type="button"
            className="vx-button is-primary"
            onClick={() => {
              setPending(null);
              void shell.applySettingsPatch(pending.patch);
            }}
          >
            Confirm
          </button>
          <button type="button" className="vx-button" onClick={() => setPending(null)}>
            Cancel
          </button>
        </ConfirmBanner>
      )}
      {battery && (
        <SettingRow title="Battery Saver">
          <select
            aria-label="Battery Saver"
            value={settings.batterySaverPolicy}
            onChange={(event) => void shell.applySettingsPatch({ batterySaverPolicy: event.target.value })}
          >
            {BATTERY.map((option) => (
              <option key={option.id} value={option.id}>
                {option.label}
              </option>
            ))}
          </select>
        </SettingRow>
      )}
    </>
  );
}
