// The full-screen views that stand over the main shell, as the runtime snapshot decides.
import { chooseScreen } from "../shell/screen";
import { useShellState } from "../shell/useShell";
import { LockScreen } from "./LockScreen";
import { OnboardingDialog } from "./OnboardingDialog";
import { RecoveryScreen } from "./RecoveryScreen";

export function Screens() {
  const recoveryMode = useShellState((s) => s.snapshot.databaseRecoveryMode);
  const onboardingComplete = useShellState((s) => s.snapshot.onboardingComplete);
  const locked = useShellState((s) => s.snapshot.appLockLocked);
  const screen = chooseScreen({ databaseRecoveryMode: recoveryMode, onboardingComplete, appLockLocked: locked });
  return (
    <>
      {screen.onboarding && <OnboardingDialog />}
      {screen.lock && <LockScreen />}
      {screen.recovery && <RecoveryScreen />}
    </>
  );
}
