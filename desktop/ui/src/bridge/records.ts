// The records that cross between the page and the program, as the program writes and reads
// them in JSON. Every key of a result record is always present; absent values are null.

// ---------------------------------------------------------------------------------------------
// Runtime state

export type RecordingState = "recording" | "paused" | "attention" | "excluded" | "locked";
export type RecordingBlockerKind =
  | "other"
  | "database"
  | "onboarding"
  | "permission"
  | "battery"
  | "excluded"
  | "locked"
  | "capture";
/** "error" when the app-lock configuration cannot be read (the lock then fails closed). */
export type AppLockMethod = "disabled" | "passcode" | "biometric" | "error";
export type DatabaseRecoveryMode = "retryOnly" | "stableAuthorityLoss" | "standardRecovery";
export type AttributionCapability = "fullForegroundAndVisible" | "foregroundOnly" | "unavailable";

export interface AttributionStatus {
  capability: AttributionCapability;
  unavailableReason: string | null;
}

export interface RuntimeContractSnapshot {
  appVersion: string;
  schemaVersion: number;
  backupFormatVersion: number;
  semanticModelId: string;
  semanticBudgetBytes: number;
  platform: string;
  installChannel: string;
  databaseGeneration: number;
  recordingState: RecordingState;
  recordingBlocker: string | null;
  recordingBlockerKind: RecordingBlockerKind | null;
  onboardingComplete: boolean;
  appLockEnabled: boolean;
  appLockLocked: boolean;
  appLockMethod: AppLockMethod;
  appLockConfigError: string | null;
  appLockFailedAttempts: number;
  appLockLockoutUntilUnix: number | null;
  biometricAvailable: boolean;
  databaseRecoveryMode: DatabaseRecoveryMode | null;
  databaseRecoveryReason: string | null;
  hasInternalBattery: boolean;
  batterySaverBannerVisible: boolean;
  updateAvailableVersion: string | null;
  lastUpdateCheckedUnix: number | null;
  attribution: AttributionStatus;
  semanticModelReady: boolean;
  smokeTestMode: boolean;
}

export interface TimedPauseState {
  active: boolean;
  pausedAtUnix: number | null;
  resumesAtUnix: number | null;
  corruptedFailClosed: boolean;
}

// ---------------------------------------------------------------------------------------------
// Settings

export type SpeechModelId = "parakeet-ultra" | "parakeet-tdt-v3" | "whisper-large-v3-turbo" | "whisper-large-v3";
export const SPEECH_MODEL_IDS: readonly SpeechModelId[] = [
  "parakeet-ultra",
  "parakeet-tdt-v3",
  "whisper-large-v3-turbo",
  "whisper-large-v3",
];

/** The program's names of its speech models, in catalogue order. */
export const SPEECH_MODEL_NAMES: Readonly<Record<SpeechModelId, string>> = {
  "parakeet-ultra": "Parakeet Ultra",
  "parakeet-tdt-v3": "Parakeet TDT v3",
  "whisper-large-v3-turbo": "Whisper Large v3 Turbo",
  "whisper-large-v3": "Whisper Large v3",
};

export type RecordingMode = "active" | "passive" | "slow" | "ultra";
export type RecordingQuality = "standard" | "high" | "native";
export type BatterySaverPolicy = "off" | "throttleOnBattery" | "pauseOnBatteryOrLowPower";
export type Appearance = "system" | "light" | "dark";
export type LogLevel = "normal" | "warning" | "debug" | "trace";

/** The persisted settings; the text fields may hold texts other than the ones the UI offers. */
export interface DesktopSettings {
  recordingMode: string;
  recordingQuality: string;
  batterySaverPolicy: string;
  storageCapGb: number | null;
  onboardingComplete: boolean;
  speechModel: SpeechModelId;
  timelineShortcutEnabled: boolean;
  noteShortcutEnabled: boolean;
  timelineShortcutChord: string;
  noteShortcutChord: string;
  permanentExclusions: string[];
  appearance: string;
  retentionDays: number | null;
  launchAtLogin: boolean;
  autoCheckUpdates: boolean;
  logLevel: string;
  guidedTourCompleted: boolean;
  batteryBannerDismissed: boolean;
}

/** A change of settings: absent keys stay; null clears storageCapGb and retentionDays. */
export interface RecordingSettingsPatch {
  recordingMode?: string | null;
  recordingQuality?: string | null;
  batterySaverPolicy?: string | null;
  storageCapGb?: number | null;
  speechModel?: SpeechModelId | null;
  timelineShortcutEnabled?: boolean | null;
  noteShortcutEnabled?: boolean | null;
  timelineShortcutChord?: string | null;
  noteShortcutChord?: string | null;
  appearance?: string | null;
  retentionDays?: number | null;
  launchAtLogin?: boolean | null;
  autoCheckUpdates?: boolean | null;
  logLevel?: string | null;
  guidedTourCompleted?: boolean | null;
  batteryBannerDismissed?: boolean | null;
}

// ---------------------------------------------------------------------------------------------
// Requests

export interface TimelineFilterSpec {
  startTime: number | null;
  endTime: number | null;
  bundleId: string | null;
  bundleIds: string[];
  labelId: number | null;
  labelIds: number[];
  onlyWithNotes: boolean;
}

// ---------------------------------------------------------------------------------------------
// Timeline and frames

export interface TimelineFrameSummary {
  id: number;
  filename: string;
  startTime: number;
  duration: number;
  bundleId: string | null;
  appName: string | null;
  displayWidth: number;
  displayHeight: number;
  hasNote: boolean;
  hasVoiceNote: boolean;
  labelIds: number[];
}

export interface TimelineWindow {
  totalCount: number;
  windowStart: number;
  frames: TimelineFrameSummary[];
}

export interface FrameLookupResult {
  index: number;
  frame: TimelineFrameSummary;
}

/** Fractions of the image with the origin at its lower-left corner. */
export interface TextRegion {
  text: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

// ---------------------------------------------------------------------------------------------
// Search and temporal context

export type SearchMode = "smart" | "exact" | "meaning";
export type MatchSource = "ocr" | "typedNote" | "voiceTranscription" | "appName";

export interface SearchHit {
  snapshotId: number;
  filename: string;
  startTime: number;
  matchedMode: string;
  matchSources: MatchSource[];
  snippet: string;
  highlightRegions: TextRegion[];
}

export interface SearchResults {
  hits: SearchHit[];
  matchingFrames: TimelineFrameSummary[];
  smartExactFallback: boolean;
}

export interface TemporalAppSpan {
  canonicalId: string;
  displayName: string;
  seconds: number;
  targetFilename: string;
  targetStartTime: number;
}

export interface TemporalNoteRef {
  id: number;
  preview: string;
  hasAudio: boolean;
  createdAt: number;
  targetFilename: string;
}

export interface TemporalLabelRef {
  id: number;
  name: string;
  color: string;
  count: number;
  targetFilename: string;
}

export interface TemporalMoment {
  filename: string;
  startTime: number;
  bundleId: string;
  appName: string;
  windowTitle: string | null;
}

export interface TemporalContext {
  windowStart: number;
  windowEnd: number;
  totalMoments: number;
  apps: TemporalAppSpan[];
  unattributedSeconds: number;
  notes: TemporalNoteRef[];
  labels: TemporalLabelRef[];
  moments: TemporalMoment[];
}

// ---------------------------------------------------------------------------------------------
// Labels, notes and deletion

export interface LabelSummary {
  id: number;
  name: string;
  color: string;
  frameCount: number;
}

export interface NoteSummary {
  id: number;
  filename: string;
  createdAt: number;
  text: string;
  hasAudio: boolean;
  audioDurationSecs: number | null;
  transcription: string | null;
  transcriptionStatus: string;
}

export interface SnapshotLabelRef {
  id: number;
  name: string;
  color: string;
}

export interface SnapshotNoteRef {
  id: number;
  preview: string;
  hasAudio: boolean;
  sharedWithOtherMoments: boolean;
}

export interface SnapshotDeletionImpact {
  filename: string;
  labels: SnapshotLabelRef[];
  notes: SnapshotNoteRef[];
}

// ---------------------------------------------------------------------------------------------
// Applications and exclusions

export interface CapturedAppSummary {
  canonicalId: string;
  displayName: string;
  frameCount: number;
}

export interface AppExclusionEntry {
  canonicalId: string;
  displayName: string;
  permanent: boolean;
  expiresAtUnix: number | null;
}

export interface ExcludableAppEntry {
  canonicalId: string;
  displayName: string;
  source: string;
  isExcluded: boolean;
  isTimed: boolean;
  expiresAtUnix: number | null;
}

// ---------------------------------------------------------------------------------------------
// Activity insights

export interface InsightsTopApp {
  canonicalId: string;
  name: string;
  seconds: number;
  sessionCount: number;
}

export interface DeepWorkSession {
  startTime: number;
  endTime: number;
  durationSecs: number;
  primaryAppName: string;
}

export interface ActivityInsightsReport {
  totalActiveSeconds: number;
  productivityScore: number;
  deepWorkRatio: number;
  averageSwitchesPerHour: number;
  totalSwitches: number;
  averageFocusSessionSecs: number;
  calmestHour: number | null;
  mostDistractedHour: number | null;
  hourlySeconds: number[];
  switchesByHour: number[];
  hourlyAppSeconds: Record<string, number[]>;
  topApps: InsightsTopApp[];
  deepWorkSessions: DeepWorkSession[];
  previousProductivityScore: number | null;
  productivityScoreDelta: number | null;
}

export type InsightsPeriod = "today" | "yesterday" | "thisWeek" | "thisMonth" | "custom";

// ---------------------------------------------------------------------------------------------
// Storage, retention and backups

export interface StorageBreakdown {
  momentsBytes: number;
  thumbnailsBytes: number;
  voiceNotesBytes: number;
  searchAndIndexBytes: number;
  reclaimableBytes: number;
  recoveryCopiesBytes: number;
  logsBytes: number;
}

export interface StorageCounters {
  snapshotCount: number;
  visibleSnapshotCount: number;
  totalDatabaseBytes: number;
  liveDatabaseBytes: number;
  freelistRatio: number;
  dataRootPath: string;
  storageCapGb: number | null;
  breakdown: StorageBreakdown | null;
}

export interface RetentionPreview {
  retentionDays: number;
  snapshotCount: number;
  appUsageCount: number;
}

export interface BackupExportResult {
  message: string;
  segmentCount: number;
  backupPath: string;
  keyPath: string;
}

export type QuickCleanScope = "all" | "lastMinute" | "lastHour" | "last24Hours" | "before";

// ---------------------------------------------------------------------------------------------
// App lock

export interface AppLockUnlockResult {
  unlocked: boolean;
  remainingAttempts: number;
  lockoutRemainingSecs: number;
  nuclearResetRequired: boolean;
  error: string | null;
}

export interface BiometricUnlockResult {
  unlocked: boolean;
  error: string | null;
}

// ---------------------------------------------------------------------------------------------
// Voice notes and speech models

export interface VoiceNoteRecordingResult {
  noteId: number;
  audioFilename: string;
  durationSecs: number;
  transcription: string | null;
}

export interface SpeechModelStatusEntry {
  id: SpeechModelId;
  name: string;
  detail: string;
  summary: string;
  installed: boolean;
  selected: boolean;
}

// ---------------------------------------------------------------------------------------------
// Updates

export type UpdateStatus = "upToDate" | "available" | "offline" | "error";

export interface UpdateCheckResult {
  status: UpdateStatus;
  currentVersion: string;
  latestVersion: string | null;
  channelLabel: string;
  canSelfUpdate: boolean;
  message: string;
  downloadUrl: string | null;
  releaseNotes: string | null;
  sizeBytes: number | null;
  verifiedSignature: boolean;
}

export interface UpdateInstallResult {
  applied: boolean;
  shouldExit: boolean;
  version: string;
  downloadedPath: string | null;
  installCommand: string | null;
  message: string;
}
