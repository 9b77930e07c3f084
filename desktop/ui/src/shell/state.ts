// Everything more than one view reads lives in one state record owned by the shell.
import type {
  ActivityInsightsReport,
  BackupExportResult,
  CapturedAppSummary,
  ExcludableAppEntry,
  InsightsPeriod,
  LabelSummary,
  NoteSummary,
  RuntimeContractSnapshot,
  SearchHit,
  SearchMode,
  SpeechModelStatusEntry,
  StorageCounters,
  SnapshotDeletionImpact,
  TemporalContext,
  TimedPauseState,
  TimelineFrameSummary,
  UpdateCheckResult,
} from "../bridge/records";
import {
  EMPTY_INSIGHTS,
  INITIAL_SETTINGS,
  INITIAL_SNAPSHOT,
  INITIAL_STORAGE,
  INITIAL_TIMED_PAUSE,
  type SettingsMirror,
} from "./defaults";
import { NO_FILTER_CHOICES, type FilterChoices } from "./filter";

export type PopoverId =
  | "none"
  | "record"
  | "exclude"
  | "time"
  | "timeCenter"
  | "apps"
  | "labels"
  | "notes"
  | "nowConfirm"
  | "settingsMore";

export type ModalId = "none" | "note" | "voice" | "settings" | "insights";
export type ToastTone = "info" | "success" | "warning" | "error";
export type FastDirection = "forward" | "rewind";

export interface Toast {
  id: number;
  message: string;
  tone: ToastTone;
}

export interface ContextMenuState {
  frame: TimelineFrameSummary;
  x: number;
  y: number;
}

export interface LabelEditorState {
  editingLabel: LabelSummary | null;
  assignToFrame: TimelineFrameSummary | null;
}

export type DeleteTarget =
  | { kind: "moment"; frame: TimelineFrameSummary }
  | { kind: "note"; note: NoteSummary }
  | { kind: "label"; label: LabelSummary };

export interface InsightsState {
  report: ActivityInsightsReport;
  period: InsightsPeriod;
  loading: boolean;
  error: string | null;
}

export interface ShellState extends FilterChoices {
  snapshot: RuntimeContractSnapshot;
  timedPause: TimedPauseState;
  settings: SettingsMirror;

  // Search
  query: string;
  searchOpen: boolean;
  searchMode: SearchMode;
  hits: SearchHit[];
  matchingFrames: TimelineFrameSummary[] | null;
  searching: boolean;
  searchError: string | null;
  smartExactFallback: boolean;
  searchRetry: number;
  highlightPulse: number;
  playheadPulse: number;

  // Lists, each replaced whole by its refresh
  labels: LabelSummary[];
  notes: NoteSummary[];
  capturedApps: CapturedAppSummary[];
  excludableApps: ExcludableAppEntry[];
  speechModels: SpeechModelStatusEntry[];
  storage: StorageCounters;
  cachedUpdate: UpdateCheckResult | null;
  logLines: string[];
  insights: InsightsState;

  // Timeline window and selection
  frames: TimelineFrameSummary[];
  totalCount: number;
  windowStart: number;
  selectedIndex: number;
  selectedFrame: TimelineFrameSummary | null;
  followTail: boolean;
  pendingFocus: number | null;
  storeRevision: number;
  initialLoading: boolean;
  scrubbing: boolean;
  windowLoadInFlight: boolean;
  fastBadge: FastDirection | null;

  // Overlays
  popover: PopoverId;
  modal: ModalId;
  settingsTab: string;
  contextMenu: ContextMenuState | null;
  noteTarget: TimelineFrameSummary | null;
  editedNote: NoteSummary | null;
  viewedNote: NoteSummary | null;
  labelEditor: LabelEditorState | null;
  deleteTarget: DeleteTarget | null;
  deleteImpact: SnapshotDeletionImpact | null;
  deleteImpactLoading: boolean;
  timedPauseDialog: boolean;
  sidebarOpen: boolean;
  tourStep: number | null;
  toast: Toast | null;
  settingsStatus: string | null;
  backupReceipt: BackupExportResult | null;
  batteryBannerDismissed: boolean;

  // Previous-30-minutes sidebar
  temporalContext: TemporalContext | null;
  contextLoading: boolean;
  contextError: string | null;

  // Lock screen
  lockError: string | null;
  remainingAttempts: number;
  lockoutUntil: number | null;
}

export function initialShellState(): ShellState {
  return {
    snapshot: INITIAL_SNAPSHOT,
    timedPause: INITIAL_TIMED_PAUSE,
    settings: INITIAL_SETTINGS,

    ...NO_FILTER_CHOICES,

    query: "",
    searchOpen: false,
    searchMode: "smart",
    hits: [],
    matchingFrames: null,
    searching: false,
    searchError: null,
    smartExactFallback: false,
    searchRetry: 0,
    highlightPulse: 0,
    playheadPulse: 0,

    labels: [],
    notes: [],
    capturedApps: [],
    excludableApps: [],
    speechModels: [],
    storage: INITIAL_STORAGE,
    cachedUpdate: null,
    logLines: [],
    insights: { report: EMPTY_INSIGHTS, period: "today", loading: false, error: null },

    frames: [],
    totalCount: 0,
    windowStart: 0,
    selectedIndex: 0,
    selectedFrame: null,
    followTail: true,
    pendingFocus: null,
    storeRevision: 0,
    initialLoading: true,
    scrubbing: false,
    windowLoadInFlight: false,
    fastBadge: null,

    popover: "none",
    modal: "none",
    settingsTab: "general",
    contextMenu: null,
    noteTarget: null,
    editedNote: null,
    viewedNote: null,
    labelEditor: null,
    deleteTarget: null,
    deleteImpact: null,
    deleteImpactLoading: false,
    timedPauseDialog: false,
    sidebarOpen: false,
    tourStep: null,
    toast: null,
    settingsStatus: null,
    backupReceipt: null,
    batteryBannerDismissed: false,

    temporalContext: null,
    contextLoading: false,
    contextError: null,

    lockError: null,
    remainingAttempts: 10,
    lockoutUntil: null,
  };
}
