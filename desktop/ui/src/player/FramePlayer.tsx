// The selected moment, large, above the filmstrip: fitted into the stage, zoomed and panned,
// with the matched words boxed, and a loading, error or empty state.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent, type PointerEvent } from "react";
import type { TextRegion, TimelineFrameSummary } from "../bridge/records";
import { useNativeListener } from "../dom/listeners";
import { dateAndTime } from "../format/time";
import { appDisplayName } from "../shell/appIcon";
import type { PlayerControls } from "../shell/env";
import { Minus, Plus } from "../ui/glyphs";
import {
  clampView,
  displayedBox,
  frameGeometry,
  isZoomed,
  regionBoxes,
  setZoom,
  wheelZoomLevel,
  zoomInLevel,
  zoomOutLevel,
  zoomPercent,
  type Point,
  type Size,
  type View,
} from "./geometry";

export interface FramePlayerProps {
  frame: TimelineFrameSummary | null;
  frameUrl: (filename: string) => string;
  thumbUrl: (filename: string) => string;
  highlightRegions: readonly TextRegion[];
  highlightPulseKey: number;
  hasActiveFilters: boolean;
  isInitialLoading: boolean;
  isScrubbing: boolean;
  emptyTitle: string;
  emptySubtitle: string;
  /** The empty view's button: "Clear Search" when the search is the only filter, else "Clear Filters". */
  clearLabel: string;
  onClearFilters: () => void;
  onOpenContextMenu: (frame: TimelineFrameSummary, x: number, y: number) => void;
  /** Receives the player's zoom for the shell's keys while the player is shown. */
  onControls: (controls: PlayerControls | null) => void;
}

const PILL_DELAY_MS = 180;
const PAN_THRESHOLD_PX = 3;
const DEFAULT_NATURAL: Size = { width: 1920, height: 1080 };
const FIT: View = { zoom: 1, pan: { x: 0, y: 0 } };

export function FramePlayer(p: FramePlayerProps) {
  const stageRef = useRef<HTMLDivElement>(null);
  const imageRef = useRef<HTMLImageElement>(null);
  const [stage, setStage] = useState<Size>({ width: 0, height: 0 });
  const [natural, setNatural] = useState<Size>(DEFAULT_NATURAL);
  const [failed, setFailed] = useState(false);
  const [pill, setPill] = useState(false);
  const [retry, setRetry] = useState(0);
  const [view, setView] = useState<View>(FIT);
  const [panning, setPanning] = useState(false);
  const loadedSrc = useRef<string | null>(null);
  const pillTimer = useRef<number | null>(null);
  const drag = useRef<{ x: number; y: number; pan: Point; pointerId: number; active: boolean } | null>(null);

  const frame = p.frame;
  const dpr = typeof window === "undefined" ? 1 : window.devicePixelRatio;
  const geometry = useMemo(() => frameGeometry(stage, natural, dpr), [stage, natural, dpr]);
  const shown = view.zoom === 1 ? view : clampView(geometry, view);
  const latest = useRef({ geometry, view: shown });
  latest.current = { geometry, view: shown };

  const src = frame ? (p.isScrubbing ? p.thumbUrl(frame.filename) : `${p.frameUrl(frame.filename)}${retry > 0 ? `?r=${retry}` : ""}`) : null;
  const isThumb = p.isScrubbing;

  useLayoutEffect(() => {
    const element = stageRef.current;
    if (!element) return;
    const measure = () => setStage({ width: element.clientWidth, height: element.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // A new moment starts from its recorded size; a missing one also drops the zoom.
  useEffect(() => {
    if (!frame) {
      setView(FIT);
      return;
    }
    setNatural({ width: frame.displayWidth || DEFAULT_NATURAL.width, height: frame.displayHeight || DEFAULT_NATURAL.height });
  }, [frame?.id]);

  const clearPillTimer = () => {
    if (pillTimer.current !== null) window.clearTimeout(pillTimer.current);
    pillTimer.current = null;
  };

  useEffect(() => {
    if (!src || isThumb) return;
    setFailed(false);
    setPill(false);
    clearPillTimer();
    const image = imageRef.current;
    if (loadedSrc.current === src || (image && image.complete && image.naturalWidth > 0 && image.currentSrc === src)) return;
    pillTimer.current = window.setTimeout(() => {
      pillTimer.current = null;
      if (loadedSrc.current !== src) setPill(true);
    }, PILL_DELAY_MS);
    return clearPillTimer;
  }, [src, isThumb]);

  const onLoad = () => {
    clearPillTimer();
    setPill(false);
    const image = imageRef.current;
    if (!image || isThumb) return;
    loadedSrc.current = src;
    if (image.naturalWidth > 0 && image.naturalHeight > 0) setNatural({ width: image.naturalWidth, height: image.naturalHeight });
  };
  const onError = () => {
    clearPillTimer();
    setPill(false);
    if (!isThumb) setFailed(true);
  };

  const zoomTo = useCallback((zoom: number, point: Point | null) => {
    const { geometry: g, view: v } = latest.current;
    setView(setZoom(g, v, zoom, point));
  }, []);

  const controls = useMemo<PlayerControls>(
    () => ({
      zoom: (op) => {
        const { geometry: g, view: v } = latest.current;
        if (op === "in") zoomTo(zoomInLevel(v.zoom, g.target), null);
        else if (op === "out") zoomTo(zoomOutLevel(v.zoom), null);
        else if (op === "reset") setView(FIT);
        else zoomTo(g.target, null);
      },
      isZoomed: () => isZoomed(latest.current.view.zoom),
    }),
    [zoomTo],
  );
  const { onControls } = p;
  useEffect(() => {
    onControls(controls);
    return () => onControls(null);
  }, [controls, onControls]);

  const interactive = frame !== null && !failed;
  const stagePoint = (event: { clientX: number; clientY: number }): Point => {
    const rect = stageRef.current!.getBoundingClientRect();
    return { x: event.clientX - rect.left, y: event.clientY - rect.top };
  };

  useNativeListener(
    stageRef,
    "wheel",
    (event) => {
      if (!interactive || event.shiftKey) return;
      const { view: v, geometry: g } = latest.current;
      if (event.ctrlKey || event.metaKey) {
        event.preventDefault();
        zoomTo(wheelZoomLevel(v.zoom, event.deltaY), stagePoint(event));
      } else if (isZoomed(v.zoom)) {
        event.preventDefault();
        setView(clampView(g, { zoom: v.zoom, pan: { x: v.pan.x - event.deltaX, y: v.pan.y - event.deltaY } }));
      }
    },
    { passive: false },
  );

  const onDoubleClick = (event: MouseEvent) => {
    if (!interactive || p.isScrubbing) return;
    if (isZoomed(latest.current.view.zoom)) setView(FIT);
    else zoomTo(latest.current.geometry.target, stagePoint(event));
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || !interactive || !isZoomed(latest.current.view.zoom)) return;
    drag.current = { x: event.clientX, y: event.clientY, pan: latest.current.view.pan, pointerId: event.pointerId, active: false };
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    const dx = event.clientX - d.x;
    const dy = event.clientY - d.y;
    if (!d.active) {
      if (Math.hypot(dx, dy) < PAN_THRESHOLD_PX) return;
      d.active = true;
      stageRef.current?.setPointerCapture(d.pointerId);
      setPanning(true);
    }
    const { geometry: g, view: v } = latest.current;
    setView(clampView(g, { zoom: v.zoom, pan: { x: d.pan.x + dx, y: d.pan.y + dy } }));
  };
  const endDrag = () => {
    const d = drag.current;
    drag.current = null;
    if (d?.active && stageRef.current?.hasPointerCapture(d.pointerId)) stageRef.current.releasePointerCapture(d.pointerId);
    setPanning(false);
  };

  const onContextMenu = (event: MouseEvent) => {
    if (!frame) return;
    event.preventDefault();
    p.onOpenContextMenu(frame, event.clientX, event.clientY);
  };

  const box = displayedBox(geometry, shown);
  const zoomed = isZoomed(shown.zoom);
  const percent = zoomPercent(geometry, shown.zoom, natural.width, dpr);
  const boxes = regionBoxes(p.highlightRegions);

  let content;
  if (!frame && p.isInitialLoading) {
    content = (
      <div className="vx-player-empty" role="status">
        <span className="vx-spinner" />
        <span>Loading Timeline…</span>
      </div>
    );
  } else if (!frame) {
    content = (
      <div className="vx-player-empty">
        <h2>{p.emptyTitle}</h2>
        <p>{p.emptySubtitle}</p>
        {p.hasActiveFilters && (
          <button type="button" className="vx-button is-primary" onClick={p.onClearFilters}>
            {p.clearLabel}
          </button>
        )}
      </div>
    );
  } else if (failed) {
    const name = frame.appName ?? "";
    content = (
      <div className="vx-player-empty" role="alert">
        <h2>Couldn’t load this moment</h2>
        <p>
          {name !== "" && name.toLowerCase() !== "unknown" ? `${name} · ` : ""}
          {dateAndTime(frame.startTime)}
        </p>
        <button
          type="button"
          className="vx-button is-primary"
          onClick={() => {
            setFailed(false);
            setRetry((r) => r + 1);
          }}
        >
          Try Again
        </button>
      </div>
    );
  } else {
    content = (
      <>
        <div
          className={`vx-player-frame-wrap${zoomed ? " is-zoomed" : ""}${panning ? " is-panning" : ""}`}
          data-zoom-level={shown.zoom.toFixed(2)}
          style={{ left: box.left, top: box.top, width: box.width, height: box.height }}
          onContextMenu={onContextMenu}
        >
          {src && (
            <img
              ref={imageRef}
              className="vx-player-img"
              src={src}
              alt={`Captured frame from ${appDisplayName(frame.appName)}`}
              decoding="async"
              draggable={false}
              onLoad={onLoad}
              onError={onError}
            />
          )}
          {pill && (
            <div className="vx-frame-loading-pill" role="status" aria-label="Loading moment">
              <span className="vx-spinner" />
            </div>
          )}
          {boxes.length > 0 && (
            <div className="vx-highlight-layer">
              {boxes.map((b, i) => (
                <span
                  key={`${p.highlightPulseKey}-${i}`}
                  className="vx-highlight-box is-pulsing"
                  style={{ left: `${b.left}%`, top: `${b.top}%`, width: `${b.width}%`, height: `${b.height}%` }}
                />
              ))}
            </div>
          )}
        </div>
        {geometry.fit && !p.isScrubbing && (
          <div className={`vx-zoom-pill${zoomed ? " is-active" : ""}`} role="group" aria-label="Screenshot zoom controls">
            <button type="button" title="Zoom Out (Ctrl+-)" aria-label="Zoom out" disabled={!zoomed} onClick={() => controls.zoom("out")}>
              <Minus size={14} />
            </button>
            {zoomed ? (
              <button type="button" className="vx-zoom-readout" title="Reset to Fit (Ctrl+0 or double-click)" onClick={() => setView(FIT)}>
                {percent}% · Fit
              </button>
            ) : (
              <button
                type="button"
                className="vx-zoom-readout"
                title="Actual size 1:1 (Ctrl+1 or double-click image)"
                onClick={() => controls.zoom("actual")}
              >
                {geometry.actual > 1.15 ? "1:1" : `${percent}%`}
              </button>
            )}
            <button
              type="button"
              title="Zoom In (Ctrl+=)"
              aria-label="Zoom in"
              disabled={shown.zoom >= geometry.maxZoom - 0.01}
              onClick={() => controls.zoom("in")}
            >
              <Plus size={14} />
            </button>
          </div>
        )}
      </>
    );
  }

  return (
    <section
      ref={stageRef}
      className="vx-player"
      onDoubleClick={onDoubleClick}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endDrag}
      onPointerCancel={endDrag}
    >
      {content}
    </section>
  );
}
