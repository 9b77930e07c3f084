// What the shell shows before the program has answered.
import type {
  ActivityInsightsReport,
  RuntimeContractSnapshot,
  StorageCounters,
  TimedPauseState,
} from "../bridge/records";

/**
 * The snapshot until the first answer. onboardingComplete starts true and appLockLocked false, so
 * neither the onboarding dialog nor the lock screen flashes before the program has said.
 */
export const INITIAL_SNAPSHOT: RuntimeContractSnapshot = {
  appVersion: "2.3.2",
  schemaVersion: 13,
  backupFormatVersion: 2,
  semanticModelId: "vantrel-lexical-256-v1",
  semanticBudgetBytes: 201326592,
  platform: "desktop",
  installChannel: "",
  databaseGeneration: 1,
  recordingState: "paused",
  recordingBlocker: null,
  recordingBlockerKind: null,
  onboardingComplete: true,
  appLockEnabled: false,
  appLockLocked: false,
  appLockMethod: "disabled",
  appLockConfigError: null,
  appLockFailedAttempts: 0,
  appLockLockoutUntilUnix: null,
  biometricAvailable: false,
  databaseRecoveryMode: null,
  databaseRecoveryReason: null,
  hasInternalBattery: false,
  batterySaverBannerVisible: false,
  updateAvailableVersion: null,
  lastUpdateCheckedUnix: null,
  attribution: { capability: "fullForegroundAndVisible", unavailableReason: null },
  semanticModelReady: false,
  smokeTestMode: false,
};

export const INITIAL_TIMED_PAUSE: TimedPauseState = {
  active: false,
  pausedAtUnix: null,
  resumesAtUnix: null,
  corruptedFailClosed: false,
};

/** The settings the views read; storageCapGb lives with the storage counters. */
export interface SettingsMirror {
  recordingMode: string;
  recordingQuality: string;
  batterySaverPolicy: string;
  appearance: string;
  retentionDays: number | null;
  launchAtLogin: boolean;
  autoCheckUpdates: boolean;
  logLevel: string;
  timelineShortcutEnabled: boolean;
  noteShortcutEnabled: boolean;
  timelineShortcutChord: string;
  noteShortcutChord: string;
  guidedTourCompleted: boolean;
}

export const INITIAL_SETTINGS: SettingsMirror = {
  recordingMode: "active",
  recordingQuality: "standard",
  batterySaverPolicy: "throttleOnBattery",
  appearance: "system",
  retentionDays: null,
  launchAtLogin: false,
  autoCheckUpdates: true,
  logLevel: "normal",
  timelineShortcutEnabled: true,
  noteShortcutEnabled: true,
  timelineShortcutChord: "Ctrl+Shift+T",
  noteShortcutChord: "Ctrl+Alt+N",
  guidedTourCompleted: false,
};

export const INITIAL_STORAGE: StorageCounters = {
  snapshotCount: 0,
  visibleSnapshotCount: 0,
  totalDatabaseBytes: 0,
  liveDatabaseBytes: 0,
  freelistRatio: 0,
  dataRootPath: "VantrelData",
  storageCapGb: null,
  breakdown: null,
};

const zeros = () => Array.from({ length: 24 }, () => 0);

export const EMPTY_INSIGHTS: ActivityInsightsReport = {
  totalActiveSeconds: 0,
  productivityScore: 0,
  deepWorkRatio: 0,
  averageSwitchesPerHour: 0,
  totalSwitches: 0,
  averageFocusSessionSecs: 0,
  calmestHour: null,
  mostDistractedHour: null,
  hourlySeconds: zeros(),
  switchesByHour: zeros(),
  hourlyAppSeconds: {},
  topApps: [],
  deepWorkSessions: [],
  previousProductivityScore: null,
  productivityScoreDelta: null,
};
