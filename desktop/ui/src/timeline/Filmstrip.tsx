// The filmstrip: thumbnails of the timeline along the bottom, newest at the right, with the
// playhead over the selected moment. Only the visible cells and a few on each side exist; the
// track moves by a transform inside animation frames. The scroll position is a number of any
// size; cells are placed relative to a block near the visible range, never at their absolute
// offset, so the layout stays small however long the timeline is.
import { flushSync } from "react-dom";
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent, type PointerEvent } from "react";
import type { LabelSummary, TimelineFrameSummary } from "../bridge/records";
import { useNativeListener } from "../dom/listeners";
import { MinuteCaptions } from "../format/time";
import { appDisplayName } from "../shell/appIcon";
import type { MatchMeta } from "../shell/displayed";
import type { FastDirection } from "../shell/state";
import { AppIcon } from "../ui/AppIcon";
import { Forward, Mic, Note, Rewind, TagFilled } from "../ui/glyphs";
import { ScrubAccelerator } from "./scrubAccelerator";
import { CELL_PITCH, clamp, type TimelineStore, type VisibleRange } from "./timelineStore";

export interface FilmstripProps {
  store: TimelineStore;
  storeRevision: number;
  selectedIndex: number;
  labels: LabelSummary[];
  matchMetaByFilename: ReadonlyMap<string, MatchMeta>;
  playheadPulseKey: number;
  externalFastDirection: FastDirection | null;
  globalWheelEnabled: boolean;
  thumbUrl: (filename: string) => string;
  /** Said in the band while it holds no moment; null says nothing. */
  emptyText: string | null;
  onSelectIndex: (index: number) => void;
  onSettleFrame: (frame: TimelineFrameSummary | null) => void;
  onPrefetchFilenames: (filenames: string[]) => void;
  onRequestWindowLoad: (index: number) => void;
  onOpenContextMenu: (frame: TimelineFrameSummary, x: number, y: number) => void;
  onClickNoteBadge: (frame: TimelineFrameSummary) => void;
  onScrubbingChange: (scrubbing: boolean) => void;
}

const INITIAL_WIDTH = 1024;
const MIN_WIDTH = 320;
const EMIT_INTERVAL_MS = 50;
const SETTLE_MS = 160;
const DRAG_THRESHOLD_PX = 5;
const PULSE_MS = 750;
const NOTCH_MIN = 40;
const NOTCH_PX = 160;
/** Cells are placed relative to the start of a block of this many cells. */
const PLACEMENT_BLOCK = 1024;
const NO_LABEL_COLOR = "#8E8E93";
const GLOBAL_WHEEL_EXCLUDED = ".vx-popover, .vx-modal-backdrop, .vx-sidebar, .vx-context-menu, .vx-settings-shell";

interface Motion {
  scroll: number;
  width: number;
  userScrolling: boolean;
  dragging: boolean;
  scrubbing: boolean;
  frameRequest: number;
  settleTimer: number | null;
  lastEmitMs: number;
  direction: number;
  press: { x: number; y: number; scroll: number; lastX: number; pointerId: number } | null;
  suppressClick: boolean;
}

export function Filmstrip(props: FilmstripProps) {
  const { store, storeRevision, selectedIndex } = props;
  const latest = useRef(props);
  latest.current = props;
  const viewportRef = useRef<HTMLDivElement>(null);
  const trackRef = useRef<HTMLDivElement>(null);
  const motion = useRef<Motion>({
    scroll: 0,
    width: INITIAL_WIDTH,
    userScrolling: false,
    dragging: false,
    scrubbing: false,
    frameRequest: 0,
    settleTimer: null,
    lastEmitMs: -Infinity,
    direction: 0,
    press: null,
    suppressClick: false,
  }).current;
  const accelerator = useMemo(() => new ScrubAccelerator(), []);
  const captions = useMemo(() => new MinuteCaptions(), []);
  const [width, setWidth] = useState(INITIAL_WIDTH);
  const [range, setRange] = useState<VisibleRange>(() => store.computeVisibleRange(0, INITIAL_WIDTH));
  const rangeRef = useRef(range);
  const [ownBadge, setOwnBadge] = useState<FastDirection | null>(null);
  const [pulsing, setPulsing] = useState(false);

  const blockStart = (r: VisibleRange) => r.startIndex - (r.startIndex % PLACEMENT_BLOCK);

  const applyTransform = () => {
    const track = trackRef.current;
    if (!track) return;
    const shift = store.getCellOffsetPx(blockStart(rangeRef.current)) - motion.scroll;
    track.style.transform = `translate3d(${shift}px, 0, 0)`;
  };

  /** Recomputes the visible range; redraws the cells when it changed. */
  const redraw = (synchronous: boolean) => {
    const next = store.computeVisibleRange(motion.scroll, motion.width);
    const now = rangeRef.current;
    const changed =
      next.startIndex !== now.startIndex ||
      next.endIndex !== now.endIndex ||
      next.leadPadPx !== now.leadPadPx ||
      next.centerIndex !== now.centerIndex;
    rangeRef.current = next;
    if (changed) {
      if (synchronous) flushSync(() => setRange(next));
      else setRange(next);
    }
    applyTransform();
  };

  const setScrubbing = (on: boolean) => {
    if (motion.scrubbing === on) return;
    motion.scrubbing = on;
    latest.current.onScrubbingChange(on);
  };

  const emit = (center: number, direction: number) => {
    const p = latest.current;
    const r = rangeRef.current;
    p.onSelectIndex(center);
    p.onSettleFrame(store.getFrameAt(center) ?? null);
    p.onPrefetchFilenames(store.computePrefetchFilenames(center, direction));
    if (store.needsWindowReload(r.startIndex, r.endIndex)) p.onRequestWindowLoad(center);
  };

  const settle = () => {
    motion.settleTimer = null;
    motion.userScrolling = false;
    setScrubbing(false);
    setOwnBadge(null);
    accelerator.reset();
    const center = store.computeVisibleRange(motion.scroll, motion.width).centerIndex;
    motion.scroll = store.getCellOffsetPx(center);
    redraw(true);
    emit(rangeRef.current.centerIndex, 0);
  };

  const onAnimationFrame = () => {
    motion.frameRequest = 0;
    redraw(true);
    const now = performance.now();
    if (now - motion.lastEmitMs >= EMIT_INTERVAL_MS) {
      motion.lastEmitMs = now;
      emit(rangeRef.current.centerIndex, motion.direction);
    }
    if (motion.settleTimer !== null) window.clearTimeout(motion.settleTimer);
    motion.settleTimer = window.setTimeout(settle, SETTLE_MS);
  };

  const scrolled = (direction: number) => {
    motion.direction = direction;
    setScrubbing(true);
    if (!motion.frameRequest) motion.frameRequest = requestAnimationFrame(onAnimationFrame);
  };

  const wheel = (event: WheelEvent) => {
    event.preventDefault();
    event.stopPropagation();
    if (store.getTotalCount() <= 1) return;
    const scale = event.deltaMode === 1 ? NOTCH_MIN : event.deltaMode === 2 ? motion.width : 1;
    let delta = (Math.abs(event.deltaX) > Math.abs(event.deltaY) ? event.deltaX : event.deltaY) * scale;
    const accelerate = event.shiftKey;
    if (!accelerate && Math.abs(delta) >= NOTCH_MIN && Math.abs(delta) < NOTCH_PX) delta = Math.sign(delta) * NOTCH_PX;
    const step = accelerator.step(delta, accelerate, performance.now());
    motion.scroll = clamp(motion.scroll + step.delta, 0, store.getMaxScrollPx());
    if (accelerate && step.multiplier > 1.01) setOwnBadge(step.delta >= 0 ? "forward" : "rewind");
    else if (!accelerate) setOwnBadge(null);
    motion.userScrolling = true;
    scrolled(Math.sign(step.delta));
  };

  useNativeListener(viewportRef, "wheel", wheel, { passive: false });
  useNativeListener(
    window,
    "wheel",
    (event) => {
      if (!event.shiftKey) return;
      const target = event.target as Element | null;
      if (target && (viewportRef.current?.contains(target) || target.closest?.(GLOBAL_WHEEL_EXCLUDED))) return;
      wheel(event);
    },
    { passive: false, enabled: props.globalWheelEnabled },
  );
  useNativeListener(window, "keyup", (event) => {
    if (event.key !== "Shift") return;
    accelerator.reset();
    setOwnBadge(null);
  });

  const selectCell = (index: number) => {
    if (motion.frameRequest) cancelAnimationFrame(motion.frameRequest);
    motion.frameRequest = 0;
    if (motion.settleTimer !== null) window.clearTimeout(motion.settleTimer);
    motion.settleTimer = null;
    motion.userScrolling = false;
    setScrubbing(false);
    const total = store.getTotalCount();
    if (total <= 0) return;
    const at = clamp(index, 0, total - 1);
    motion.scroll = store.getCellOffsetPx(at);
    redraw(true);
    const p = latest.current;
    const r = rangeRef.current;
    p.onSelectIndex(at);
    p.onSettleFrame(store.getFrameAt(at) ?? null);
    p.onPrefetchFilenames(store.computePrefetchFilenames(at, 0));
    if (store.needsWindowReload(r.startIndex, r.endIndex)) p.onRequestWindowLoad(at);
  };

  // Drag with the primary button scrolls once the pointer has moved past a small threshold.
  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    motion.press = { x: event.clientX, y: event.clientY, scroll: motion.scroll, lastX: event.clientX, pointerId: event.pointerId };
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const press = motion.press;
    if (!press) return;
    if (!motion.dragging) {
      if (Math.hypot(event.clientX - press.x, event.clientY - press.y) <= DRAG_THRESHOLD_PX) return;
      motion.dragging = true;
      motion.userScrolling = true;
      viewportRef.current?.setPointerCapture(press.pointerId);
    }
    const direction = event.clientX < press.lastX ? 1 : -1;
    press.lastX = event.clientX;
    motion.scroll = clamp(press.scroll - (event.clientX - press.x), 0, store.getMaxScrollPx());
    scrolled(direction);
  };
  const endPress = () => {
    const press = motion.press;
    motion.press = null;
    if (!press) return;
    if (viewportRef.current?.hasPointerCapture(press.pointerId)) viewportRef.current.releasePointerCapture(press.pointerId);
    if (motion.dragging) {
      motion.dragging = false;
      motion.suppressClick = true;
      window.setTimeout(() => (motion.suppressClick = false), 0);
    }
  };

  const onCellClick = (index: number) => {
    if (!motion.suppressClick) selectCell(index);
  };
  const onCellContextMenu = (frame: TimelineFrameSummary, event: MouseEvent) => {
    event.preventDefault();
    latest.current.onOpenContextMenu(frame, event.clientX, event.clientY);
  };
  const onNoteBadge = (index: number, frame: TimelineFrameSummary) => {
    selectCell(index);
    latest.current.onClickNoteBadge(frame);
  };
  const handlers = useRef({ onCellClick, onCellContextMenu, onNoteBadge });
  handlers.current = { onCellClick, onCellContextMenu, onNoteBadge };
  const stableHandlers = useMemo<CellHandlers>(
    () => ({
      click: (i) => handlers.current.onCellClick(i),
      contextMenu: (f, e) => handlers.current.onCellContextMenu(f, e),
      noteBadge: (i, f) => handlers.current.onNoteBadge(i, f),
    }),
    [],
  );

  useLayoutEffect(() => {
    const viewport = viewportRef.current;
    if (!viewport) return;
    const measure = () => {
      const measured = Math.max(MIN_WIDTH, viewport.clientWidth);
      motion.width = measured;
      setWidth(measured);
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(viewport);
    return () => observer.disconnect();
  }, [motion]);

  // Follow the selection unless the user is moving the strip.
  const total = store.getTotalCount();
  useLayoutEffect(() => {
    if (motion.userScrolling || motion.dragging) return;
    if (total <= 0) motion.scroll = 0;
    else {
      const target = store.getCellOffsetPx(clamp(selectedIndex, 0, total - 1));
      if (Math.abs(motion.scroll - target) > 1) motion.scroll = target;
    }
    redraw(false);
  }, [selectedIndex, store, storeRevision, total, width]);

  useLayoutEffect(applyTransform, [range]);

  useEffect(() => {
    if (props.playheadPulseKey <= 0) return;
    setPulsing(true);
    const timer = window.setTimeout(() => setPulsing(false), PULSE_MS);
    return () => window.clearTimeout(timer);
  }, [props.playheadPulseKey]);

  useEffect(
    () => () => {
      if (motion.frameRequest) cancelAnimationFrame(motion.frameRequest);
      if (motion.settleTimer !== null) window.clearTimeout(motion.settleTimer);
    },
    [motion],
  );

  const labelColors = useMemo(() => new Map(props.labels.map((label) => [label.id, label.color])), [props.labels]);
  const base = store.getCellOffsetPx(blockStart(range));
  const cells = [];
  for (let index = range.startIndex; index <= range.endIndex; index += 1) {
    const frame = store.getFrameAt(index);
    if (!frame) continue;
    const previous = store.getFrameAt(index - 1);
    const showCaption =
      index === 0 ||
      !previous ||
      Math.floor(previous.startTime / 60) !== Math.floor(frame.startTime / 60) ||
      index === selectedIndex;
    cells.push(
      <FilmstripCell
        key={frame.filename}
        index={index}
        frame={frame}
        left={range.leadPadPx + index * CELL_PITCH - base}
        selected={index === selectedIndex}
        dayBoundary={store.hasDayBoundaryAt(index)}
        time={captions.caption(frame.startTime)}
        showCaption={showCaption}
        thumbUrl={props.thumbUrl(frame.filename)}
        labelColors={labelColors}
        meta={props.matchMetaByFilename.get(frame.filename)}
        handlers={stableHandlers}
      />,
    );
  }

  const badge = props.externalFastDirection ?? ownBadge;
  return (
    <footer className="vx-filmstrip-shell" aria-label="Timeline filmstrip" data-tour-anchor="timeline">
      <div
        ref={viewportRef}
        className="vx-filmstrip-viewport"
        role="slider"
        aria-label="Scrub Timeline"
        aria-valuemin={0}
        aria-valuemax={Math.max(0, total - 1)}
        aria-valuenow={selectedIndex}
        tabIndex={0}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endPress}
        onPointerCancel={endPress}
      >
        <div ref={trackRef} className="vx-filmstrip-track" style={{ width: Math.max(width, range.leadPadPx + width) }}>
          {cells}
        </div>
        {total === 0 && props.emptyText !== null && <p className="vx-filmstrip-empty">{props.emptyText}</p>}
        {total > 0 && (
          <div
            className={`vx-playhead${pulsing ? " is-pulsing" : ""}`}
            style={{ left: Math.round(range.anchorOffsetPx) }}
          />
        )}
        {badge && (
          <div className="vx-scrub-badge" role="status">
            {badge === "rewind" ? <Rewind size={14} /> : <Forward size={14} />}
            <span>Fast</span>
          </div>
        )}
      </div>
    </footer>
  );
}

interface CellHandlers {
  click(index: number): void;
  contextMenu(frame: TimelineFrameSummary, event: MouseEvent): void;
  noteBadge(index: number, frame: TimelineFrameSummary): void;
}

interface CellProps {
  index: number;
  frame: TimelineFrameSummary;
  left: number;
  selected: boolean;
  dayBoundary: boolean;
  time: string;
  showCaption: boolean;
  thumbUrl: string;
  labelColors: ReadonlyMap<number, string>;
  meta: MatchMeta | undefined;
  handlers: CellHandlers;
}

const FilmstripCell = memo(function FilmstripCell(p: CellProps) {
  const { frame } = p;
  const [failedUrl, setFailedUrl] = useState<string | null>(null);
  const name = appDisplayName(frame.appName);
  const className = `vx-filmstrip-cell${p.selected ? " is-selected" : ""}${p.dayBoundary ? " is-day-boundary" : ""}`;
  return (
    <div
      className={className}
      style={{ left: p.left }}
      data-frame-index={p.index}
      data-frame-filename={frame.filename}
      title={`${name} · ${p.time}`}
      onClick={() => p.handlers.click(p.index)}
      onContextMenu={(event) => p.handlers.contextMenu(frame, event)}
    >
      {failedUrl !== p.thumbUrl && (
        <img
          className="vx-filmstrip-thumb"
          src={p.thumbUrl}
          alt=""
          loading="eager"
          decoding="async"
          draggable={false}
          onError={() => setFailedUrl(p.thumbUrl)}
        />
      )}
      {p.meta?.isMeaning && (
        <span className="vx-cell-badge vx-meaning-badge" title="Matched by meaning" aria-label="Matched by meaning" role="img">
          ≈
        </span>
      )}
      <span className="vx-cell-app">
        <AppIcon bundleId={frame.bundleId} appName={frame.appName} size={16} title={name} />
      </span>
      {frame.labelIds.length > 0 && <LabelBadge frame={frame} colors={p.labelColors} />}
      {(frame.hasNote || frame.hasVoiceNote) && <NoteBadge {...p} />}
      <span className="vx-cell-caption">{p.showCaption ? p.time : " "}</span>
    </div>
  );
});

function LabelBadge({ frame, colors }: { frame: TimelineFrameSummary; colors: ReadonlyMap<number, string> }) {
  const ids = frame.labelIds;
  const twoColumns = (frame.hasNote || frame.hasVoiceNote) && ids.length >= 6;
  const shown = ids.slice(0, twoColumns ? 8 : 5);
  const rest = ids.length - shown.length;
  return (
    <span className={`vx-cell-badge vx-label-badge${twoColumns ? " is-two-col" : ""}`} aria-label={`${ids.length} label(s)`} role="img">
      {shown.map((id, i) => (
        <TagFilled key={`${id}-${i}`} size={10} style={{ color: colors.get(id) ?? NO_LABEL_COLOR }} />
      ))}
      {rest > 0 && <span className="vx-label-more">+{rest}</span>}
    </span>
  );
}

function NoteBadge(p: CellProps) {
  const { frame, meta } = p;
  const voiceOnly = frame.hasVoiceNote && !frame.hasNote;
  const text = meta?.voiceMatched
    ? "Matched in voice note"
    : meta?.noteMatched
      ? "Matched in note"
      : voiceOnly
        ? "Has voice note"
        : "Has note";
  return (
    <button
      type="button"
      className="vx-cell-badge vx-note-badge"
      title={text}
      aria-label={text}
      tabIndex={-1}
      onClick={(event) => {
        event.stopPropagation();
        p.handlers.noteBadge(p.index, frame);
      }}
    >
      {voiceOnly ? <Mic size={11} /> : <Note size={11} />}
      {(meta?.noteMatched || meta?.voiceMatched) && <span className="vx-note-match-dot" />}
    </button>
  );
}
