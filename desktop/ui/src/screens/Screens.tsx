// The full-screen views that stand over the main shell, as the runtime snapshot decides.
import { chooseScreen } from "../shell/screen";
import { useShellState } from "../shell/useShell";
import { ProductIcon } from "../ui/ProductIcon";

export function Screens() {
  const recoveryMode = useShellState((s) => s.snapshot.databaseRecoveryMode);
  const onboardingComplete = useShellState((s) => s.snapshot.onboardingComplete);
  const locked = useShellState((s) => s.snapshot.appLockLocked);
  const screen = chooseScreen({ databaseRecoveryMode: recoveryMode, onboardingComplete, appLockLocked: locked });
  return (
    <>
      {screen.onboarding && (
        <div className="vx-modal-backdrop">
          <div className="vx-modal" role="dialog" aria-modal="true" aria-label="Vantrel Setup" />
        </div>
      )}
      {screen.lock && (
        <div className="vx-fullscreen" role="dialog" aria-modal="true" aria-label="Vantrel Locked">
          <ProductIcon />
        </div>
      )}
      {screen.recovery && <div className="vx-fullscreen" role="dialog" aria-modal="true" aria-label="Archive Recovery" />}
    </>
  );
}
