// Pausing and excluding: what the recording and exclusion popovers, the timed-pause dialog and
// Ctrl+R do. A privacy action reports success only when the program confirmed it; a failure is
// said as the program's error, and the state is read again so the truth shows.
import type { RuntimeContractSnapshot, TimedPauseState } from "../bridge/records";
import { errorText } from "../bridge/transport";
import type { ToastTone } from "../shell/state";
import type { StateAndCommands } from "../shell/store";

/** What these actions are given of the shell. */
export interface RecordingActionHost extends StateAndCommands {
  showToast(message: string, tone?: ToastTone): void;
  mergeSnapshot(answer: Partial<RuntimeContractSnapshot>): void;
  refreshSnapshot(): Promise<void>;
  refreshApps(): Promise<void>;
}

/** Ctrl+R and the popover's first item: during a timed pause it asks what to do instead. */
export async function toggleRecordingPause(shell: RecordingActionHost): Promise<void> {
  if (shell.getState().timedPause.active) {
    shell.update({ timedPauseDialog: true });
    return;
  }
  try {
    const snapshot = await shell.call("toggle_recording_pause");
    shell.mergeSnapshot(snapshot);
    shell.showToast(snapshot.recordingState === "recording" ? "Recording Resumed" : "Recording Paused");
  } catch (error) {
    shell.showToast(errorText(error), "error");
  }
  void shell.refreshSnapshot();
}

export async function startTimedPause(shell: RecordingActionHost, minutes: number): Promise<void> {
  await replaceTimedPause(shell, () => shell.call("start_timed_pause", { minutes }));
}

export async function extendTimedPause(shell: RecordingActionHost, extraMinutes: number): Promise<void> {
  await replaceTimedPause(shell, () => shell.call("extend_timed_pause", { extraMinutes }));
}

/** Ends the timed pause; `announce` says so when it worked, as "Resume Now" does. */
export async function cancelTimedPause(shell: RecordingActionHost, announce = false): Promise<void> {
  const done = await replaceTimedPause(shell, () => shell.call("cancel_timed_pause"), announce);
  if (done && announce) shell.showToast("Recording Resumed");
}

async function replaceTimedPause(
  shell: RecordingActionHost,
  run: () => Promise<TimedPauseState>,
  reportFailure = false,
): Promise<boolean> {
  let done = false;
  try {
    shell.update({ timedPause: await run() });
    done = true;
  } catch (error) {
    if (reportFailure) shell.showToast(errorText(error), "error");
  }
  void shell.refreshSnapshot();
  return done;
}

export async function setPermanentExclusion(shell: RecordingActionHost, canonicalId: string, excluded: boolean): Promise<void> {
  try {
    if (excluded) await shell.call("remove_app_exclusion", { canonicalId });
    else await shell.call("add_app_exclusion", { canonicalId });
  } catch {
    // The refresh shows whether the application is excluded.
  }
  void shell.refreshApps();
}

export async function excludeForMinutes(shell: RecordingActionHost, canonicalId: string, displayName: string, minutes: number): Promise<void> {
  try {
    await shell.call("set_timed_app_exclusion", { canonicalId, displayName, durationMinutes: minutes });
    shell.showToast(`Excluded ${displayName} for ${minutes} min`);
  } catch (error) {
    shell.showToast(errorText(error), "error");
  }
  void shell.refreshApps();
}

export async function extendExclusion(shell: RecordingActionHost, canonicalId: string, extraMinutes: number): Promise<void> {
  try {
    await shell.call("extend_timed_app_exclusion", { canonicalId, extraMinutes });
  } catch {
    // The refresh shows the exclusion as it stands.
  }
  void shell.refreshApps();
}

export async function recordAllAppsAgain(shell: RecordingActionHost): Promise<void> {
  try {
    await shell.call("clear_all_app_exclusions");
    shell.showToast("Recording all apps again");
  } catch (error) {
    shell.showToast(errorText(error), "error");
  }
  void shell.refreshApps();
}

/** "Lock Vantrel": the answered snapshot brings the lock screen. */
export async function lockNow(shell: RecordingActionHost): Promise<void> {
  try {
    shell.mergeSnapshot(await shell.call("lock_app_now"));
  } catch {
    // Without a configured lock nothing changes.
  }
}
