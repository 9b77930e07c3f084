// How the player fits, zooms and pans a moment's image in its stage, and where the matched words
// go over it. All of it is arithmetic on sizes; the view only applies the results.
import type { TextRegion } from "../bridge/records";

export interface Size {
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

export interface Fit {
  width: number;
  height: number;
}

export interface View {
  zoom: number;
  pan: Point;
}

/** The geometry that zoom and pan depend on. */
export interface Frame {
  stage: Size;
  fit: Fit | null;
  /** Zoom at which one image pixel is one device pixel. */
  actual: number;
  maxZoom: number;
  /** Where actual-size and double-click zoom go. */
  target: number;
}

export const ZOOM_STEP = 1.35;
const ZOOMED = 1.005;
export const MAX_REGIONS = 256;

/** The image scaled to fit the stage, or null when either has no size. */
export function fitImage(stage: Size, natural: Size): Fit | null {
  if (stage.width <= 0 || stage.height <= 0 || natural.width <= 0 || natural.height <= 0) return null;
  const scale = Math.min(stage.width / natural.width, stage.height / natural.height);
  return { width: natural.width * scale, height: natural.height * scale };
}

export function frameGeometry(stage: Size, natural: Size, devicePixelRatio: number): Frame {
  const fit = fitImage(stage, natural);
  const dpr = Math.max(1, devicePixelRatio);
  const actual = fit && fit.width > 0 ? natural.width / (fit.width * dpr) : 1;
  const maxZoom = Math.max(6, actual * 2.5);
  return { stage, fit, actual, maxZoom, target: Math.min(maxZoom, actual > 1.15 ? actual : 2) };
}

export const isZoomed = (zoom: number) => zoom > ZOOMED;

/** The image's box in the stage: centred, scaled by the zoom, moved by the pan when zoomed. */
export function displayedBox(frame: Frame, view: View): { left: number; top: number; width: number; height: number } {
  const fit = frame.fit ?? { width: 0, height: 0 };
  const width = fit.width * view.zoom;
  const height = fit.height * view.zoom;
  const pan = isZoomed(view.zoom) ? view.pan : { x: 0, y: 0 };
  return {
    left: Math.round((frame.stage.width - width) / 2 + pan.x),
    top: Math.round((frame.stage.height - height) / 2 + pan.y),
    width,
    height,
  };
}

/** Keeps the image covering the stage: no pan beyond half the overhang on each axis. */
export function clampPan(pan: Point, box: Size, stage: Size): Point {
  const x = Math.max(0, (box.width - stage.width) / 2);
  const y = Math.max(0, (box.height - stage.height) / 2);
  return { x: Math.min(x, Math.max(-x, pan.x)), y: Math.min(y, Math.max(-y, pan.y)) };
}

/** The pan clamped for the image at a zoom. */
export function clampView(frame: Frame, view: View): View {
  if (!frame.fit) return view;
  const box = { width: frame.fit.width * view.zoom, height: frame.fit.height * view.zoom };
  return { zoom: view.zoom, pan: clampPan(view.pan, box, frame.stage) };
}

/** Zooms so that the image point under `point` (stage coordinates) stays where it is. */
export function setZoom(frame: Frame, view: View, zoom: number, point: Point | null): View {
  if (!frame.fit) return view;
  const next = Math.min(frame.maxZoom, Math.max(1, zoom));
  if (next <= ZOOMED) return { zoom: 1, pan: { x: 0, y: 0 } };
  const a = point ? point.x - frame.stage.width / 2 : 0;
  const b = point ? point.y - frame.stage.height / 2 : 0;
  const r = next / view.zoom;
  return clampView(frame, { zoom: next, pan: { x: a - (a - view.pan.x) * r, y: b - (b - view.pan.y) * r } });
}

/** One step in: by 1.35, landing on the target when a step would pass close to it. */
export function zoomInLevel(zoom: number, target: number): number {
  const next = zoom * ZOOM_STEP;
  if (zoom < target - 0.05 && next >= target - 0.05 && next <= target * 1.25) return target;
  return next;
}

/** One step out: by 1.35, and back to fit when that is nearly there. */
export function zoomOutLevel(zoom: number): number {
  const next = zoom / ZOOM_STEP;
  return next < 1.06 ? 1 : next;
}

/** The zoom a wheel step with Ctrl gives: smooth in the wheel's delta, fit when nearly there. */
export function wheelZoomLevel(zoom: number, deltaY: number): number {
  const next = zoom * Math.exp(-Math.min(180, Math.max(-180, deltaY)) * 0.0045);
  return next < 1.03 ? 1 : next;
}

/** The zoom as a percentage of the image's own pixels. */
export function zoomPercent(frame: Frame, zoom: number, naturalWidth: number, devicePixelRatio: number): number {
  if (!frame.fit || naturalWidth <= 0) return 100;
  return Math.max(1, Math.round(((frame.fit.width * zoom * Math.max(1, devicePixelRatio)) / naturalWidth) * 100));
}

export interface RegionBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Boxes in per cent of the image; regions count y from the image's bottom edge. */
export function regionBoxes(regions: readonly TextRegion[]): RegionBox[] {
  const unit = (v: number) => Math.min(1, Math.max(0, v));
  return regions.slice(0, MAX_REGIONS).map((r) => ({
    left: unit(r.x) * 100,
    top: unit(1 - r.y - r.height) * 100,
    width: unit(Math.min(1 - r.x, r.width)) * 100,
    height: unit(Math.min(1 - r.y, r.height)) * 100,
  }));
}
