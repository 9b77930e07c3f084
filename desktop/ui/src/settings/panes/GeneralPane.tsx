import { useShell, useShellState } from "../../shell/useShell";
import { capitalised, platformWords } from "../rules";
import { Choice, SettingRow } from "./common";

const APPEARANCES = ["system", "light", "dark"].map((id) => ({ id, label: capitalised(id) }));

export function GeneralPane() {
  const shell = useShell();
  const settings = useShellState((s) => s.settings);
  const words = platformWords(useShellState((s) => s.snapshot.platform));
  return (
    <>
      <SettingRow title="Launch Vantrel at Login" description={`Start quietly in the system tray when you sign in to this ${words.computer}.`}>
        <input
          type="checkbox"
          aria-label="Launch Vantrel at Login"
          checked={settings.launchAtLogin}
          onChange={(event) => {
            const launchAtLogin = event.target.checked;
            shell.update((s) => ({ settings: { ...s.settings, launchAtLogin } }));
            void shell.applySettingsPatch({ launchAtLogin });
          }}
        />
      </SettingRow>
      <SettingRow title="Appearance" description="Match your system theme or pin Light or Dark mode.">
        <Choice
          label="Appearance"
          options={APPEARANCES}
          value={settings.appearance}
          onChoose={(appearance) => {
            shell.update((s) => ({ settings: { ...s.settings, appearance } }));
            void shell.applySettingsPatch({ appearance });
          }}
        />
      </SettingRow>
      <SettingRow title="Guided Tour" description="Walk through the six Timeline controls again.">
        <button
          type="button"
          className="vx-button"
          onClick={() => {
            shell.update({ modal: "none", settingsStatus: null });
            shell.restartTour();
          }}
        >
          Restart Tour
        </button>
      </SettingRow>
    </>
  );
}
