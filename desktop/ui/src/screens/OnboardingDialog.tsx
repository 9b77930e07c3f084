// The first-run welcome in four steps.
import { useState } from "react";
import { errorText } from "../bridge/transport";
import { ATTRIBUTION_FALLBACK } from "../shell/BannerStrip";
import type { Shell } from "../shell/shell";
import { useShell, useShellState } from "../shell/useShell";
import { Dialog } from "../ui/Dialog";
import { ProductIcon } from "../ui/ProductIcon";

const STEPS = [
  {
    title: "Welcome to Vantrel",
    text: "Vantrel keeps a searchable Timeline of what's on your screen. Your Timeline stays encrypted on this computer and is never uploaded.",
  },
  {
    title: "Smart Keyframe Capture",
    text: "Vantrel saves compressed keyframes only when your screen meaningfully changes, keeping disk and battery usage low.",
  },
  {
    title: "Privacy & App Exclusions",
    text: "Password managers, lock screens, and excluded apps pause recording synchronously before a single pixel touches disk.",
  },
  {
    title: "On-Device Search",
    text: "Search exact words on screen, notes, or meaning right from the top bar. Everything is indexed locally.",
  },
];

/** Completes onboarding: the user is let in even when the program refused, and is told why. */
export async function completeOnboarding(shell: Shell): Promise<void> {
  const startTour = !shell.getState().settings.guidedTourCompleted;
  try {
    shell.mergeSnapshot(await shell.call("set_onboarding_complete", { complete: true }));
  } catch (error) {
    shell.showToast(errorText(error), "error");
  }
  shell.markOnboarded();
  if (startTour) shell.restartTour();
  void shell.refreshSnapshot();
  void shell.loadTimelineWindow("tail");
}

export function OnboardingDialog() {
  const shell = useShell();
  const attribution = useShellState((s) => s.snapshot.attribution);
  const [step, setStep] = useState(0);
  const current = STEPS[step];
  return (
    <Dialog label="Vantrel Setup" className="vx-dialog vx-onboarding" initialFocus=".vx-button.is-primary">
      <ProductIcon size={72} />
      <p className="vx-muted">
        Step {step + 1} of {STEPS.length}
      </p>
      <h2>{current.title}</h2>
      <p>{current.text}</p>
      {step === 2 && attribution.capability === "unavailable" && (
        <div className="vx-banner is-warning">{attribution.unavailableReason ?? ATTRIBUTION_FALLBACK}</div>
      )}
      <div className="vx-dialog-buttons">
        {step > 0 && (
          <button type="button" className="vx-button" onClick={() => setStep(step - 1)}>
            Back
          </button>
        )}
        {step < STEPS.length - 1 ? (
          <button type="button" className="vx-button is-primary" onClick={() => setStep(step + 1)}>
            Continue
          </button>
        ) : (
          <button type="button" className="vx-button is-primary" onClick={() => void completeOnboarding(shell)}>
            Open Vantrel
          </button>
        )}
      </div>
    </Dialog>
  );
}
