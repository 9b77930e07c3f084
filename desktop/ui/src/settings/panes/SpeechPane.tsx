import { useState } from "react";
import type { SpeechModelId } from "../../bridge/records";
import { useShell, useShellState } from "../../shell/useShell";
import { runAndSay, SettingRow } from "./common";

export function SpeechPane() {
  const shell = useShell();
  const models = useShellState((s) => s.speechModels);
  const [busy, setBusy] = useState<SpeechModelId | null>(null);
  const run = async (modelId: SpeechModelId, installed: boolean) => {
    setBusy(modelId);
    if (installed) await runAndSay(shell, () => shell.call("remove_speech_model", { modelId }), () => "Speech model removed.");
    else await runAndSay(shell, () => shell.call("download_speech_model", { modelId }));
    setBusy(null);
    void shell.refreshSpeechModels();
  };
  return (
    <>
      <SettingRow
        title="On-Device Speech Transcription Models"
        description="All model downloads verify SHA-256 checksums before activation and unload automatically after 5 minutes idle."
      />
      <div role="radiogroup" aria-label="Speech model">
        {models.map((model) => (
          <div key={model.id} className="vx-model-row">
            <input
              type="radio"
              name="speechModel"
              aria-label={model.name}
              checked={model.selected}
              onChange={() => void shell.applySettingsPatch({ speechModel: model.id })}
            />
            <div className="vx-setting-text">
              <strong>
                {model.name} <span className="vx-badge">{model.installed ? "Installed" : "Not Downloaded"}</span>
              </strong>
              <p className="vx-muted">
                {model.detail} · {model.summary}
              </p>
            </div>
            <button type="button" className="vx-button" disabled={busy !== null} onClick={() => void run(model.id, model.installed)}>
              {model.installed ? "Remove" : busy === model.id ? "Downloading…" : "Download"}
            </button>
          </div>
        ))}
      </div>
    </>
  );
}
