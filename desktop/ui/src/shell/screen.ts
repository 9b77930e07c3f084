// Which full-screen views stand over the main shell, decided from the runtime snapshot. The main
// shell stays rendered underneath in every case.
import type { RuntimeContractSnapshot } from "../bridge/records";

export interface ScreenChoice {
  recovery: boolean;
  onboarding: boolean;
  lock: boolean;
}

type ScreenInputs = Pick<RuntimeContractSnapshot, "databaseRecoveryMode" | "onboardingComplete" | "appLockLocked">;

export function chooseScreen(snapshot: ScreenInputs): ScreenChoice {
  const recovery = snapshot.databaseRecoveryMode !== null;
  return {
    recovery,
    onboarding: !recovery && !snapshot.onboardingComplete,
    lock: !recovery && snapshot.appLockLocked,
  };
}
