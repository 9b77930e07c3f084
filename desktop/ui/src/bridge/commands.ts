// The program's named commands: how each runs, the argument keys it reads in order with their
// types, and what it answers. The page sends nothing else to the program.
import type {
  ActivityInsightsReport,
  AppExclusionEntry,
  AppLockUnlockResult,
  BackupExportResult,
  BiometricUnlockResult,
  CapturedAppSummary,
  DesktopSettings,
  ExcludableAppEntry,
  FrameLookupResult,
  LabelSummary,
  NoteSummary,
  RecordingSettingsPatch,
  RetentionPreview,
  RuntimeContractSnapshot,
  SearchResults,
  SnapshotDeletionImpact,
  SpeechModelId,
  SpeechModelStatusEntry,
  StorageCounters,
  TemporalContext,
  TimedPauseState,
  TimelineFilterSpec,
  TimelineWindow,
  UpdateCheckResult,
  UpdateInstallResult,
  VoiceNoteRecordingResult,
} from "./records";

/**
 * Argument types as the program reads them. A trailing "?" marks an optional argument: the key
 * may be absent or null. "i64", "u32" and "u64" take JSON integers in their ranges; "number"
 * takes any JSON number; "json" any value (null included); "patch", "model" and "filter" the
 * records of those names.
 */
export type ArgType =
  | "text"
  | "text?"
  | "text[]"
  | "i64"
  | "i64?"
  | "u32"
  | "u64"
  | "u64?"
  | "number"
  | "number?"
  | "bool"
  | "bool?"
  | "json"
  | "patch"
  | "model"
  | "filter?";

export type CommandKind = "sync" | "async";

export interface CommandSpec {
  readonly kind: CommandKind;
  readonly args: Readonly<Record<string, ArgType>>;
}

const sync = <A extends Record<string, ArgType>>(args: A) => ({ kind: "sync" as const, args });
const async = <A extends Record<string, ArgType>>(args: A) => ({ kind: "async" as const, args });

export const COMMANDS = {
  // Recording state, settings and timed pause
  get_runtime_contract_snapshot: sync({}),
  toggle_recording_pause: sync({}),
  set_onboarding_complete: sync({ complete: "bool" }),
  get_settings_state: sync({}),
  update_recording_settings: sync({ patch: "patch" }),
  get_timed_pause_state: sync({}),
  start_timed_pause: sync({ minutes: "u32" }),
  extend_timed_pause: sync({ extraMinutes: "u32" }),
  cancel_timed_pause: sync({}),
  // App lock and archive recovery
  lock_app_now: sync({}),
  verify_app_lock_passcode: sync({ passcode: "text" }),
  enable_app_lock_passcode: sync({ passcode: "text" }),
  enable_app_lock_biometric: sync({}),
  disable_app_lock: sync({ passcode: "text?" }),
  unlock_with_biometrics: sync({}),
  execute_app_lock_nuclear_reset: sync({ confirmation: "text" }),
  retry_open_archive: sync({}),
  repair_and_reset_archive: sync({ confirmation: "text" }),
  // Moments, labels and notes
  delete_snapshot: sync({ filename: "text" }),
  get_snapshot_deletion_impact: sync({ filename: "text" }),
  get_frame_ocr_text: sync({ filename: "text" }),
  list_labels: sync({ filter: "filter?" }),
  create_label: sync({ name: "text", color: "text" }),
  update_label: sync({ labelId: "i64", name: "text", color: "text" }),
  delete_label: sync({ labelId: "i64" }),
  assign_label: sync({ filename: "text", labelId: "i64" }),
  unassign_label: sync({ filename: "text", labelId: "i64" }),
  list_notes: sync({ limit: "u64?" }),
  save_text_note: sync({ filename: "text", text: "text" }),
  update_note_text: sync({ noteId: "i64", text: "text" }),
  delete_note: sync({ noteId: "i64" }),
  // Application exclusions
  list_app_exclusions: sync({}),
  add_app_exclusion: sync({ canonicalId: "text" }),
  remove_app_exclusion: sync({ canonicalId: "text" }),
  clear_all_app_exclusions: sync({}),
  set_timed_app_exclusion: sync({ canonicalId: "text", displayName: "text", durationMinutes: "u32" }),
  extend_timed_app_exclusion: sync({ canonicalId: "text", extraMinutes: "u32" }),
  // Backups, retention, dialogs, logs and folders
  preview_backup_count: sync({ rangeStart: "number?", rangeEnd: "number?" }),
  preview_retention_cleanup: sync({ retentionDays: "u32" }),
  pick_folder: sync({ title: "text?" }),
  pick_backup_file: sync({}),
  pick_key_file: sync({}),
  read_recent_logs: sync({ maxLines: "u64?" }),
  clear_all_logs: sync({}),
  open_current_log: sync({}),
  open_logs_folder: sync({}),
  open_data_folder: sync({}),
  open_external_link: sync({ url: "text" }),
  // Speech models, voice notes, window, updates, quit and self-test
  list_speech_models_status: sync({}),
  remove_speech_model: sync({ modelId: "model" }),
  start_voice_recording: sync({}),
  cancel_voice_recording: sync({}),
  hide_main_window: sync({}),
  get_cached_update_check: sync({}),
  quit_app: sync({}),
  finish_smoke_e2e: sync({ report: "json" }),

  get_activity_insights: async({ period: "text?", startUnix: "number?", endUnix: "number?" }),
  run_idle_maintenance: async({}),
  export_backup: async({ destinationDir: "text?", rangeStart: "number?", rangeEnd: "number?" }),
  verify_backup_archive: async({ backupPath: "text", keyPath: "text" }),
  restore_backup: async({ backupPath: "text?", keyPath: "text?" }),
  get_storage_counters: async({}),
  list_timeline_window: async({ offset: "u64", limit: "u64", filter: "filter?", tail: "bool?" }),
  list_captured_apps: async({ filter: "filter?" }),
  search_timeline: async({ query: "text", mode: "text", limit: "u64", filter: "filter?" }),
  prefetch_thumbnails: async({ filenames: "text[]" }),
  stop_voice_recording: async({ filename: "text?", replaceNoteId: "i64?" }),
  copy_frame_image: async({ filename: "text" }),
  save_frame_image_as: async({ filename: "text" }),
  list_excludable_apps: async({}),
  get_temporal_context: async({ anchorTimestamp: "number", windowSeconds: "number?", filter: "filter?" }),
  find_frame_for_timestamp: async({ targetUnix: "number", filter: "filter?" }),
  find_frame_by_filename: async({ filename: "text", filter: "filter?" }),
  read_voice_note_wav_data_uri: async({ noteId: "i64" }),
  apply_retention_cleanup: async({ retentionDays: "u32" }),
  quick_clean_history: async({ scope: "text", beforeUnix: "number?" }),
  move_archive_location: async({ destinationDir: "text" }),
  use_default_archive_location: async({}),
  download_speech_model: async({ modelId: "model" }),
  check_for_updates: async({}),
  install_verified_update: async({}),
} as const satisfies Record<string, CommandSpec>;

export type CommandName = keyof typeof COMMANDS;

/** What each command answers on success. */
export interface CommandResults {
  get_runtime_contract_snapshot: RuntimeContractSnapshot;
  toggle_recording_pause: RuntimeContractSnapshot;
  set_onboarding_complete: RuntimeContractSnapshot;
  get_settings_state: DesktopSettings;
  update_recording_settings: DesktopSettings;
  get_timed_pause_state: TimedPauseState;
  start_timed_pause: TimedPauseState;
  extend_timed_pause: TimedPauseState;
  cancel_timed_pause: TimedPauseState;
  lock_app_now: RuntimeContractSnapshot;
  verify_app_lock_passcode: AppLockUnlockResult;
  enable_app_lock_passcode: null;
  enable_app_lock_biometric: null;
  disable_app_lock: null;
  unlock_with_biometrics: BiometricUnlockResult;
  execute_app_lock_nuclear_reset: RuntimeContractSnapshot;
  retry_open_archive: RuntimeContractSnapshot;
  repair_and_reset_archive: RuntimeContractSnapshot;
  delete_snapshot: boolean;
  get_snapshot_deletion_impact: SnapshotDeletionImpact;
  get_frame_ocr_text: string | null;
  list_labels: LabelSummary[];
  create_label: number;
  update_label: null;
  delete_label: null;
  assign_label: null;
  unassign_label: null;
  list_notes: NoteSummary[];
  save_text_note: number;
  update_note_text: null;
  delete_note: boolean;
  list_app_exclusions: AppExclusionEntry[];
  add_app_exclusion: AppExclusionEntry[];
  remove_app_exclusion: AppExclusionEntry[];
  clear_all_app_exclusions: AppExclusionEntry[];
  set_timed_app_exclusion: AppExclusionEntry[];
  extend_timed_app_exclusion: AppExclusionEntry[];
  preview_backup_count: number;
  preview_retention_cleanup: RetentionPreview;
  pick_folder: string | null;
  pick_backup_file: string | null;
  pick_key_file: string | null;
  read_recent_logs: string[];
  clear_all_logs: number;
  open_current_log: string;
  open_logs_folder: string;
  open_data_folder: string;
  open_external_link: null;
  list_speech_models_status: SpeechModelStatusEntry[];
  remove_speech_model: null;
  start_voice_recording: null;
  cancel_voice_recording: null;
  hide_main_window: null;
  get_cached_update_check: UpdateCheckResult | null;
  quit_app: null;
  finish_smoke_e2e: null;
  get_activity_insights: ActivityInsightsReport;
  run_idle_maintenance: string;
  export_backup: BackupExportResult;
  verify_backup_archive: string;
  restore_backup: string;
  get_storage_counters: StorageCounters;
  list_timeline_window: TimelineWindow;
  list_captured_apps: CapturedAppSummary[];
  search_timeline: SearchResults;
  prefetch_thumbnails: number;
  stop_voice_recording: VoiceNoteRecordingResult;
  copy_frame_image: null;
  save_frame_image_as: string | null;
  list_excludable_apps: ExcludableAppEntry[];
  get_temporal_context: TemporalContext;
  find_frame_for_timestamp: FrameLookupResult | null;
  find_frame_by_filename: FrameLookupResult | null;
  read_voice_note_wav_data_uri: string;
  apply_retention_cleanup: string;
  quick_clean_history: string;
  move_archive_location: string;
  use_default_archive_location: string;
  download_speech_model: string;
  check_for_updates: UpdateCheckResult;
  install_verified_update: UpdateInstallResult;
}

// The two tables name the same commands; the compiler refuses a command missing from either.
type SameKeys<A, B> = [Exclude<keyof A, keyof B>, Exclude<keyof B, keyof A>] extends [never, never] ? true : never;
const tablesAgree: SameKeys<typeof COMMANDS, CommandResults> = true;
void tablesAgree;

interface ArgValue {
  text: string;
  "text?": string | null;
  "text[]": string[];
  i64: number;
  "i64?": number | null;
  u32: number;
  u64: number;
  "u64?": number | null;
  number: number;
  "number?": number | null;
  bool: boolean;
  "bool?": boolean | null;
  json: unknown;
  patch: RecordingSettingsPatch;
  model: SpeechModelId;
  "filter?": TimelineFilterSpec | null;
}

type Spec<N extends CommandName> = (typeof COMMANDS)[N]["args"];
type RequiredKeys<A> = { [K in keyof A]: A[K] extends `${string}?` ? never : K }[keyof A];
type OptionalKeys<A> = Exclude<keyof A, RequiredKeys<A>>;
type Flatten<T> = { [K in keyof T]: T[K] };

/** The argument object of a command: required keys as the table says, optional keys optional. */
export type CommandArgs<N extends CommandName> = Flatten<
  { [K in RequiredKeys<Spec<N>>]: ArgValue[Spec<N>[K] & ArgType] } & {
    [K in OptionalKeys<Spec<N>>]?: ArgValue[Spec<N>[K] & ArgType];
  }
>;

/** Commands that read no argument, or only optional ones, may be sent without an object. */
export type ArgsOptional<N extends CommandName> = RequiredKeys<Spec<N>> extends never ? true : false;

/** Sends a command and completes with its answer, or fails with the program's error text. */
export type Invoke = <N extends CommandName>(
  name: N,
  ...args: ArgsOptional<N> extends true ? [CommandArgs<N>?] : [CommandArgs<N>]
) => Promise<CommandResults[N]>;
