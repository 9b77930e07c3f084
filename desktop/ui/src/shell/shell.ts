// The shell: the timeline window and the selection on it, what stands open in front of it, the
// toasts, the tour and the program's events, over the mirrored program data (programData.ts)
// and the state store (store.ts). Views read the state through useShell and call these
// operations; nothing here touches the document except through the environment it is given.
import type { EventName, EventPayloads } from "../bridge/events";
import type { TextRegion, TimelineFrameSummary, TimelineWindow } from "../bridge/records";
import { VoicePlayer } from "../audio/voicePlayer";
import { stepMatch } from "../search/rules";
import { SearchRunner, TemporalContextRunner } from "../search/runners";
import { clamp, TimelineStore, WINDOW_LIMIT } from "../timeline/timelineStore";
import { createDisplayedList } from "./displayed";
import {
  filterKey,
  filtersActive,
  isEmptyFilter,
  NO_FILTER_CHOICES,
  searchActive,
  wireFilter,
} from "./filter";
import { mediaUrl, type MediaKind } from "./media";
import type { PlayerControls, ShellBridge, ShellEnv } from "./env";
import type { ZoomOp } from "./keys";
import type { ModalId, PopoverId, ShellState, ToastTone } from "./state";
import { ShellData } from "./programData";

const TOAST_MS: Record<ToastTone, number> = { info: 1500, success: 4000, warning: 4000, error: 4000 };
const FAST_BADGE_MS = 420;
const EDGE_RELOAD_MARGIN = 64;
const TOUR_STEPS = 6;
const NO_REGIONS: readonly TextRegion[] = [];

export class Shell extends ShellData {
  readonly timeline = new TimelineStore();
  private readonly list = createDisplayedList();
  private toastTimer: number | null = null;
  private fastTimer: number | null = null;
  private toastSeq = 0;
  private player: PlayerControls | null = null;
  private readonly teardown: (() => void)[] = [];
  private impactSeq = 0;
  /** Frames were captured while the page was hidden: the timeline loads again once it shows. */
  private timelineStale = false;
  readonly temporal: TemporalContextRunner;
  /** The one voice-note player of the page. */
  readonly voice = new VoicePlayer((noteId) => this.call("read_voice_note_wav_data_uri", { noteId }));

  constructor(bridge: ShellBridge, env: ShellEnv) {
    super(bridge, env);
    this.addReaction((p, n) => this.reactToLock(p, n));
    this.addReaction((p, n) => this.reactToFilter(p, n));
    this.addReaction((p, n) => this.reactToList(p, n));
    this.addReaction((p, n) => this.reactToDeleteTarget(p, n));
    new SearchRunner(this);
    this.temporal = new TemporalContextRunner(this);
  }

  // -------------------------------------------------------------------------------------------
  // The frame player

  /** Registers the frame player's zoom for the shell's keys; null when it goes. */
  setPlayer(player: PlayerControls | null): void {
    this.player = player;
  }

  zoomPlayer(op: ZoomOp): void {
    this.player?.zoom(op);
  }

  playerZoomed(): boolean {
    return this.player?.isZoomed() ?? false;
  }

  // -------------------------------------------------------------------------------------------
  // Derived values

  filtersActive = (s: ShellState = this.state) => filtersActive(s, s.query);
  searchActive = (s: ShellState = this.state) => searchActive(s.query);
  displayedList = (s: ShellState = this.state) => this.list(s);
  /** Index of the first displayed moment: 0 while searching. */
  base = (s: ShellState = this.state) => (this.searchActive(s) ? 0 : s.windowStart);

  /** The boxes of the selected moment's match while a search is active. */
  highlightRegions = (s: ShellState = this.state) => {
    if (!this.searchActive(s) || !s.selectedFrame) return NO_REGIONS;
    const name = s.selectedFrame.filename;
    return s.hits.find((hit) => hit.filename === name)?.highlightRegions ?? NO_REGIONS;
  };

  /** Keys act on the timeline only while nothing stands in front of it. */
  mainKeysEnabled(s: ShellState = this.state): boolean {
    return (
      s.snapshot.onboardingComplete &&
      !s.snapshot.appLockLocked &&
      s.snapshot.databaseRecoveryMode === null &&
      s.modal === "none" &&
      s.viewedNote === null &&
      s.labelEditor === null &&
      s.deleteTarget === null &&
      !s.timedPauseDialog &&
      s.tourStep === null
    );
  }

  /** Shift+wheel scrubs from anywhere in the window when the timeline has the stage. */
  globalWheelEnabled(s: ShellState = this.state): boolean {
    return this.mainKeysEnabled(s) && s.popover === "none" && s.contextMenu === null;
  }

  mediaUrl(kind: MediaKind, filename: string): string {
    return mediaUrl(kind, this.state.snapshot.databaseGeneration, filename, this.env.windows);
  }

  // -------------------------------------------------------------------------------------------
  // Start and stop

  start(): void {
    void this.refreshSnapshot();
    void this.refreshStorage();
    void this.refreshSpeechModels();
    this.call("get_settings_state").then(
      (settings) => {
        if (!this.stopped) this.copySettings(settings, false);
      },
      () => undefined,
    );
    this.reactToFilterChange();
    this.listen("vantrel://runtime-state-changed", () => void this.refreshSnapshot());
    this.listen("vantrel://frame-captured", (payload) => this.onFrameCaptured(payload.frame));
    this.listen("vantrel://open-modal", (payload) => this.onOpenModal(payload));
    this.teardown.push(this.env.onVisibilityChange(() => this.onVisibilityChange()));
  }

  stop(): void {
    this.stopped = true;
    for (const undo of this.teardown.splice(0)) undo();
    if (this.toastTimer !== null) this.env.clearTimeout(this.toastTimer);
    if (this.fastTimer !== null) this.env.clearTimeout(this.fastTimer);
  }

  private listen<E extends EventName>(name: E, handler: (payload: EventPayloads[E]) => void): void {
    this.bridge.listen(name, handler).then(
      (unsubscribe) => (this.stopped ? unsubscribe() : this.teardown.push(unsubscribe)),
      () => undefined,
    );
  }

  // -------------------------------------------------------------------------------------------
  // Overlays and messages

  openSettings(tab: string): void {
    this.update({ settingsStatus: null, popover: "none" });
    void this.refreshStorage();
    void this.refreshApps();
    void this.refreshSpeechModels();
    this.call("get_cached_update_check").then(
      (check) => check !== null && this.update({ cachedUpdate: check }),
      () => undefined,
    );
    void this.loadInsights(this.state.insights.period);
    this.update({ settingsTab: tab, modal: "settings" });
  }

  clearAllFilters(): void {
    const wasEmpty = isEmptyFilter(this.filter());
    this.env.blurSearch();
    this.update({
      query: "",
      searchOpen: false,
      searchError: null,
      ...NO_FILTER_CHOICES,
      followTail: true,
    });
    if (wasEmpty) void this.loadTimelineWindow("tail");
  }

  showToast(message: string, tone: ToastTone = "info"): void {
    const id = ++this.toastSeq;
    if (this.toastTimer !== null) this.env.clearTimeout(this.toastTimer);
    this.update({ toast: { id, message, tone } });
    this.toastTimer = this.env.setTimeout(() => {
      if (this.state.toast?.id === id) this.update({ toast: null });
    }, TOAST_MS[tone]);
  }

  focusFilmstrip(): void {
    this.env.nextFrame(() => this.env.focusFilmstrip());
  }

  togglePopover(popover: PopoverId): void {
    this.update((s) => ({ popover: s.popover === popover ? "none" : popover }));
  }

  closePopover(): void {
    this.update({ popover: "none" });
  }

  /** Opens the note editor for the selected moment. */
  openNoteEditor(modal: Extract<ModalId, "note" | "voice">): void {
    this.update((s) => ({ popover: "none", noteTarget: s.selectedFrame, editedNote: null, modal }));
  }

  openContextMenu(frame: TimelineFrameSummary, x: number, y: number): void {
    this.update({ popover: "none", contextMenu: { frame, x, y } });
    void this.refreshLabelsAndNotes();
  }

  /**
   * Closes the moment's menu. Dismissed, it gives the focus back to the filmstrip; after an
   * action, only when the action opened nothing that takes the focus itself.
   */
  closeContextMenu(reason: "action" | "dismiss"): void {
    this.update({ contextMenu: null });
    const s = this.state;
    const opened = s.deleteTarget !== null || s.modal !== "none" || s.labelEditor !== null || s.viewedNote !== null;
    if (reason === "dismiss" || !opened) this.focusFilmstrip();
  }

  /** A moment's note badge: its one note in the viewer, or the notes popover when it has more. */
  openNotesOf(frame: TimelineFrameSummary): void {
    const notes = this.state.notes.filter((note) => note.filename === frame.filename);
    if (notes.length === 1) {
      this.update({ viewedNote: notes[0] });
      return;
    }
    void this.refreshLabelsAndNotes();
    this.update({ popover: "notes" });
  }

  closeSearch(): void {
    this.env.blurSearch();
    this.update({ searchOpen: false, query: "", searchError: null });
  }

  // -------------------------------------------------------------------------------------------
  // Tour

  restartTour(): void {
    this.closeSearch();
    this.update({ popover: "none", contextMenu: null, sidebarOpen: false, tourStep: 0 });
  }

  tourNext(): void {
    const step = this.state.tourStep;
    if (step === null) return;
    if (step >= TOUR_STEPS - 1) this.finishTour();
    else this.update({ tourStep: step + 1 });
  }

  tourBack(): void {
    const step = this.state.tourStep;
    if (step !== null && step > 0) this.update({ tourStep: step - 1 });
  }

  finishTour(): void {
    const completed = this.state.settings.guidedTourCompleted;
    this.update((s) => ({ tourStep: null, settings: { ...s.settings, guidedTourCompleted: true } }));
    if (!completed) void this.applySettingsPatch({ guidedTourCompleted: true });
  }

  // -------------------------------------------------------------------------------------------
  // Events

  private onFrameCaptured(frame: TimelineFrameSummary | undefined): void {
    // Nobody sees the timeline grow: it is loaded once when the page shows again.
    if (this.env.isHidden()) {
      this.timelineStale = true;
      return;
    }
    const s = this.state;
    const live = frame && s.followTail && isEmptyFilter(this.filter(s)) && !this.searchActive(s);
    if (!live) {
      void this.loadTimelineWindow(s.followTail ? "tail" : s.windowStart);
      return;
    }
    const present = (frames: TimelineFrameSummary[]) =>
      frames.some((f) => f.id === frame.id || f.filename === frame.filename);
    if (present(this.displayedList(s))) return;
    this.update((current) => {
      if (present(current.frames)) return {};
      const frames = [...current.frames, frame];
      const dropped = Math.max(0, frames.length - WINDOW_LIMIT);
      return {
        frames: dropped > 0 ? frames.slice(dropped) : frames,
        windowStart: current.windowStart + dropped,
        totalCount: current.totalCount + 1,
      };
    });
  }

  private onVisibilityChange(): void {
    if (this.env.isHidden() || !this.timelineStale) return;
    this.timelineStale = false;
    void this.reloadWindow();
  }

  private onOpenModal(payload: EventPayloads["vantrel://open-modal"]): void {
    const snap = this.state.snapshot;
    if (snap.appLockLocked || !snap.onboardingComplete || snap.databaseRecoveryMode !== null) return;
    if (payload.modal === "note") {
      this.update((s) => ({ noteTarget: s.selectedFrame, editedNote: null, modal: "note" }));
    } else if (payload.modal === "settings-updates") {
      this.openSettings("updates");
    } else if (payload.modal === "settings") {
      this.openSettings(typeof payload.tab === "string" && payload.tab !== "" ? payload.tab : "general");
    }
  }

  // -------------------------------------------------------------------------------------------
  // Reactions

  private reactToLock(previous: ShellState, next: ShellState): void {
    if (previous.snapshot.appLockLocked || !next.snapshot.appLockLocked) return;
    this.dropAnswersAskedSoFar();
    this.env.blurSearch();
    this.timeline.loadWindow(0, 0, []);
    this.update((s) => ({
      contextMenu: null,
      popover: "none",
      modal: "none",
      viewedNote: null,
      editedNote: null,
      noteTarget: null,
      labelEditor: null,
      deleteTarget: null,
      timedPauseDialog: false,
      tourStep: null,
      sidebarOpen: false,
      searchOpen: false,
      query: "",
      frames: [],
      totalCount: 0,
      windowStart: 0,
      selectedIndex: 0,
      selectedFrame: null,
      pendingFocus: null,
      notes: [],
      hits: [],
      matchingFrames: null,
      temporalContext: null,
      storeRevision: s.storeRevision + 1,
    }));
  }

  /** Asks what a moment's deletion takes with it as soon as the moment becomes the target. */
  private reactToDeleteTarget(previous: ShellState, next: ShellState): void {
    if (previous.deleteTarget === next.deleteTarget) return;
    const seq = ++this.impactSeq;
    const target = next.deleteTarget;
    if (target?.kind !== "moment") {
      this.update({ deleteImpact: null, deleteImpactLoading: false });
      return;
    }
    this.update({ deleteImpact: null, deleteImpactLoading: true });
    this.call("get_snapshot_deletion_impact", { filename: target.frame.filename }).then(
      (impact) => seq === this.impactSeq && this.update({ deleteImpact: impact, deleteImpactLoading: false }),
      () => seq === this.impactSeq && this.update({ deleteImpactLoading: false }),
    );
  }

  private reactToFilter(previous: ShellState, next: ShellState): void {
    if (filterKey(this.filter(previous)) === filterKey(this.filter(next))) return;
    this.reactToFilterChange();
  }

  private reactToFilterChange(): void {
    // A focus asked for under the old filter means nothing under the new one.
    if (this.state.pendingFocus !== null) this.update({ pendingFocus: null });
    void this.loadTimelineWindow("tail");
    void this.refreshApps();
    void this.refreshLabelsAndNotes();
  }

  private listKey(s: ShellState): unknown[] {
    return [s.totalCount, s.windowStart, this.displayedList(s), this.filtersActive(s), this.searchActive(s)];
  }

  private reactToList(previous: ShellState, next: ShellState): void {
    const a = this.listKey(previous);
    const b = this.listKey(next);
    if (a.every((value, i) => value === b[i])) return;
    this.applyList(next);
  }

  /** Loads the displayed list into the store and places the selection on it. */
  private applyList(s: ShellState): void {
    const list = this.displayedList(s);
    const searching = this.searchActive(s);
    if (searching) this.timeline.loadWindow(list.length, 0, list);
    else this.timeline.loadWindow(Math.max(s.totalCount, list.length), s.windowStart, list);
    const patch: Partial<ShellState> = { storeRevision: s.storeRevision + 1 };
    const base = this.base(s);
    if (list.length === 0) {
      Object.assign(patch, { selectedIndex: 0, selectedFrame: null });
    } else if (s.pendingFocus !== null) {
      const local = clamp(s.pendingFocus - base, 0, list.length - 1);
      Object.assign(patch, { pendingFocus: null, selectedIndex: base + local, selectedFrame: list[local] });
    } else if (s.followTail && !this.filtersActive(s) && !searching) {
      Object.assign(patch, { selectedIndex: base + list.length - 1, selectedFrame: list[list.length - 1] });
    } else {
      const name = s.selectedFrame?.filename;
      const at = name === undefined ? -1 : list.findIndex((frame) => frame.filename === name);
      const local = at >= 0 ? at : list.length - 1;
      Object.assign(patch, { selectedIndex: base + local, selectedFrame: list[local] });
    }
    this.update(patch);
  }

  // -------------------------------------------------------------------------------------------
  // Timeline window

  /**
   * Loads the tail or the window at an offset under the current filter. An answer that arrives
   * after the filter changed, after the app lock engaged or after a newer load went out is
   * dropped: it would show moments the present filter or the lock excludes, or put an older
   * window over the one asked for last.
   */
  async loadTimelineWindow(target: "tail" | number = "tail"): Promise<void> {
    const filter = this.filter();
    const key = filterKey(filter);
    const newest = this.ask("window");
    const wire = wireFilter(filter);
    const current = () => newest() && key === filterKey(this.filter());
    let answer: TimelineWindow;
    try {
      if (target === "tail") {
        answer = await this.call("list_timeline_window", { offset: 0, limit: WINDOW_LIMIT, filter: wire, tail: true });
        if (current() && answer.totalCount > answer.windowStart + answer.frames.length) {
          const offset = Math.max(0, answer.totalCount - WINDOW_LIMIT);
          answer = await this.call("list_timeline_window", { offset, limit: WINDOW_LIMIT, filter: wire, tail: false });
        }
      } else {
        const offset = Math.max(0, target);
        answer = await this.call("list_timeline_window", { offset, limit: WINDOW_LIMIT, filter: wire, tail: false });
      }
    } catch {
      this.update({ initialLoading: false });
      return;
    }
    if (!current()) {
      this.update({ initialLoading: false });
      return;
    }
    this.update({
      totalCount: answer.totalCount,
      windowStart: answer.windowStart,
      frames: answer.frames.length > WINDOW_LIMIT ? answer.frames.slice(0, WINDOW_LIMIT) : answer.frames,
      initialLoading: false,
    });
  }

  /** Reloads what is shown: the tail while following it, else the window at its start. */
  reloadWindow(): Promise<void> {
    return this.loadTimelineWindow(this.state.followTail ? "tail" : this.state.windowStart);
  }

  /** Reloads the window where it starts, as after a change to labels, notes or moments. */
  reloadAtWindowStart(): Promise<void> {
    return this.loadTimelineWindow(this.state.windowStart);
  }

  /** Steps to the older or newer match, wrapping; a single match pulses instead. */
  stepSearch(toward: "older" | "newer"): void {
    const list = this.displayedList();
    if (list.length === 0) return;
    if (list.length === 1) {
      this.update((s) => ({ playheadPulse: s.playheadPulse + 1, highlightPulse: s.highlightPulse + 1 }));
      return;
    }
    this.selectLocal(stepMatch(this.state.selectedIndex - this.base(), list.length, toward));
    this.update((s) => ({ highlightPulse: s.highlightPulse + 1 }));
  }

  requestWindowAround(index: number): void {
    const s = this.state;
    if (s.windowLoadInFlight || this.searchActive(s)) return;
    this.update({ windowLoadInFlight: true, pendingFocus: index });
    void this.loadTimelineWindow(Math.max(0, index - WINDOW_LIMIT / 2)).finally(() =>
      this.update({ windowLoadInFlight: false }),
    );
  }

  selectMoment(index: number, frame: TimelineFrameSummary | null): void {
    this.update((s) => {
      const length = this.displayedList(s).length;
      const count = this.searchActive(s) ? length : Math.max(s.totalCount, length);
      return {
        followTail: !this.filtersActive(s) && count > 0 && index >= count - 1,
        selectedIndex: index,
        selectedFrame: frame,
      };
    });
  }

  /** The filmstrip's selection while it scrolls; its frame follows with onSettleFrame. */
  selectIndexFromFilmstrip(index: number): void {
    this.selectMoment(index, this.state.selectedFrame);
  }

  settleFrame(frame: TimelineFrameSummary | null): void {
    this.update({ selectedFrame: frame });
  }

  private selectLocal(local: number): void {
    const list = this.displayedList();
    this.selectMoment(this.base() + local, list[local] ?? null);
  }

  step(direction: -1 | 1, count: number): void {
    const s = this.state;
    const list = this.displayedList(s);
    if (list.length === 0) return;
    const base = this.base(s);
    const local = clamp(s.selectedIndex - base, 0, list.length - 1);
    const searching = this.searchActive(s);
    if (direction < 0) {
      const next = Math.max(0, local - count);
      this.selectLocal(next);
      if (!searching && next < EDGE_RELOAD_MARGIN && s.windowStart > 0) this.requestWindowAround(base + next);
    } else {
      const next = Math.min(list.length - 1, local + count);
      this.selectLocal(next);
      if (!searching && next > list.length - EDGE_RELOAD_MARGIN && s.windowStart + list.length < s.totalCount) {
        this.requestWindowAround(base + next);
      }
    }
  }

  goHome(): void {
    const s = this.state;
    const list = this.displayedList(s);
    if (list.length === 0) return;
    if (!this.searchActive(s) && s.windowStart > 0) {
      this.update({ pendingFocus: 0, followTail: false });
      void this.loadTimelineWindow(0);
    } else {
      this.selectLocal(0);
    }
  }

  goEnd(): void {
    const s = this.state;
    const list = this.displayedList(s);
    if (list.length === 0) return;
    if (!this.searchActive(s) && s.windowStart + list.length < s.totalCount) {
      // A focus left by paging still under way would otherwise land on the tail's window.
      this.update({ followTail: !this.filtersActive(s), pendingFocus: null });
      void this.loadTimelineWindow("tail");
    } else {
      this.selectLocal(list.length - 1);
    }
  }

  /**
   * Shows a moment by file name. During a search a moment among the matches is selected there;
   * any other moment first closes the search, then is found in the filtered timeline.
   */
  async jumpToFilename(filename: string): Promise<void> {
    const list = this.displayedList();
    const at = list.findIndex((frame) => frame.filename === filename);
    if (at >= 0) {
      this.selectLocal(at);
      return;
    }
    if (this.searchActive()) this.closeSearch();
    const shown = this.displayedList().findIndex((frame) => frame.filename === filename);
    if (shown >= 0) {
      this.selectLocal(shown);
      return;
    }
    const key = filterKey(this.filter());
    try {
      const found = await this.call("find_frame_by_filename", { filename, filter: wireFilter(this.filter()) });
      if (found === null || key !== filterKey(this.filter())) return;
      this.goToIndex(found.index);
    } catch {
      // The selection stays where it was.
    }
  }

  /** Shows the moment nearest a time in the filtered timeline; a search is closed first. */
  async jumpToTime(targetUnix: number): Promise<void> {
    if (this.searchActive()) this.closeSearch();
    const key = filterKey(this.filter());
    let found: Awaited<ReturnType<Shell["findByTime"]>>;
    try {
      found = await this.findByTime(targetUnix);
    } catch {
      found = null;
    }
    if (key !== filterKey(this.filter())) return;
    if (found !== null) {
      this.goToIndex(found.index);
      return;
    }
    const list = this.displayedList();
    let best = -1;
    list.forEach((frame, i) => {
      if (best < 0 || Math.abs(frame.startTime - targetUnix) < Math.abs(list[best].startTime - targetUnix)) best = i;
    });
    if (best >= 0) this.selectLocal(best);
  }

  private findByTime(targetUnix: number) {
    return this.call("find_frame_for_timestamp", { targetUnix, filter: wireFilter(this.filter()) });
  }

  /** Selects a global index of the filtered timeline, loading its window when needed. */
  private goToIndex(index: number): void {
    const s = this.state;
    const local = index - s.windowStart;
    if (local >= 0 && local < s.frames.length) {
      this.selectMoment(index, s.frames[local]);
      return;
    }
    this.update({ pendingFocus: index, followTail: false });
    void this.loadTimelineWindow(Math.max(0, index - WINDOW_LIMIT / 2));
  }

  jumpToNow(): void {
    if (this.filtersActive()) {
      this.togglePopover("nowConfirm");
      return;
    }
    this.update({ popover: "none", followTail: true });
    void this.loadTimelineWindow("tail");
    const s = this.state;
    const list = this.displayedList(s);
    if (list.length > 0 && s.windowStart + list.length >= s.totalCount) this.selectLocal(list.length - 1);
  }

  jumpToLatestMatch(): void {
    const s = this.state;
    const list = this.displayedList(s);
    if (!this.searchActive(s) && s.windowStart + list.length < s.totalCount) {
      this.update({ pendingFocus: s.totalCount - 1 });
      void this.loadTimelineWindow("tail");
    } else if (list.length > 0) {
      this.selectLocal(list.length - 1);
    }
  }

  /** The "Fast" badge of a ten-moment step, shown for a moment. */
  showFastBadge(direction: -1 | 1): void {
    if (this.fastTimer !== null) this.env.clearTimeout(this.fastTimer);
    this.update({ fastBadge: direction < 0 ? "rewind" : "forward" });
    this.fastTimer = this.env.setTimeout(() => {
      this.fastTimer = null;
      this.update({ fastBadge: null });
    }, FAST_BADGE_MS);
  }
}
