// The loaded window of the filtered timeline and the filmstrip's geometry. Indices are global:
// positions in the whole filtered timeline, oldest first. Geometry stays in numbers; the
// filmstrip places its cells relative to the visible range, so no element is ever as wide as a
// long timeline (engines clamp layout near 33.5 million px).
import type { TimelineFrameSummary } from "../bridge/records";

export const WINDOW_LIMIT = 4096;
export const CELL_WIDTH = 158;
export const CELL_GAP = 2;
export const CELL_PITCH = CELL_WIDTH + CELL_GAP;
const HALF_CELL = 79;
const TRAILING_MARGIN = 12;
const OVERSCAN = 6;
const RELOAD_MARGIN = 128;

export interface VisibleRange {
  startIndex: number;
  endIndex: number;
  centerIndex: number;
  leadPadPx: number;
  anchorOffsetPx: number;
}

export class TimelineStore {
  private totalCount = 0;
  private windowStart = 0;
  private frames: readonly TimelineFrameSummary[] = [];
  private byGlobalIndex = new Map<number, TimelineFrameSummary>();
  private dayBoundary = new Uint8Array(0);

  loadWindow(total: number, start: number, frames: readonly TimelineFrameSummary[]): void {
    this.totalCount = Math.max(0, total);
    this.windowStart = Math.max(0, start);
    this.frames = frames.length > WINDOW_LIMIT ? frames.slice(0, WINDOW_LIMIT) : frames;
    this.byGlobalIndex = new Map();
    this.dayBoundary = new Uint8Array(this.frames.length);
    let previousDay = -1;
    this.frames.forEach((frame, i) => {
      this.byGlobalIndex.set(this.windowStart + i, frame);
      const day = localDayNumber(frame.startTime);
      if (i > 0 && day !== previousDay) this.dayBoundary[i] = 1;
      previousDay = day;
    });
  }

  getTotalCount(): number {
    return this.totalCount;
  }

  getWindowStart(): number {
    return this.windowStart;
  }

  getWindowLength(): number {
    return this.frames.length;
  }

  getFrameAt(index: number): TimelineFrameSummary | undefined {
    return this.byGlobalIndex.get(index);
  }

  hasDayBoundaryAt(index: number): boolean {
    const local = index - this.windowStart;
    return local >= 0 && local < this.dayBoundary.length && this.dayBoundary[local] === 1;
  }

  getCellOffsetPx(index: number): number {
    return Math.max(0, index) * CELL_PITCH;
  }

  getMaxScrollPx(): number {
    return this.totalCount <= 1 ? 0 : this.getCellOffsetPx(this.totalCount - 1);
  }

  /** Day boundaries are drawn as a line and take no room of their own. */
  getTotalExtraDayGapPx(): number {
    return 0;
  }

  getIndexAtScrollPx(px: number): number {
    if (this.totalCount <= 0 || px <= 0) return 0;
    if (px >= this.getMaxScrollPx()) return this.totalCount - 1;
    return clamp(Math.round(px / CELL_PITCH), 0, this.totalCount - 1);
  }

  needsWindowReload(firstVisible: number, lastVisible: number): boolean {
    if (this.totalCount === 0) return false;
    const end = this.windowStart + this.frames.length;
    if (firstVisible < this.windowStart + Math.min(RELOAD_MARGIN, this.windowStart)) return this.windowStart > 0;
    return lastVisible > end - RELOAD_MARGIN && end < this.totalCount;
  }

  computeVisibleRange(scrollPx: number, viewportWidth: number): VisibleRange {
    const anchorOffsetPx = Math.max(HALF_CELL, viewportWidth - TRAILING_MARGIN - HALF_CELL);
    const leadPadPx = Math.max(0, anchorOffsetPx - HALF_CELL);
    if (this.totalCount === 0) return { startIndex: 0, endIndex: -1, centerIndex: 0, leadPadPx, anchorOffsetPx };
    const a = this.getIndexAtScrollPx(Math.max(0, scrollPx - leadPadPx));
    const b = this.getIndexAtScrollPx(Math.max(0, scrollPx + viewportWidth - leadPadPx));
    return {
      startIndex: Math.max(0, a - OVERSCAN),
      endIndex: Math.min(this.totalCount - 1, b + OVERSCAN),
      centerIndex: this.getIndexAtScrollPx(scrollPx),
      leadPadPx,
      anchorOffsetPx,
    };
  }

  /** The loaded file names around the centre, reaching further in the direction of travel. */
  computePrefetchFilenames(center: number, direction: number): string[] {
    if (this.totalCount === 0) return [];
    const [behind, ahead] = direction > 0 ? [25, 100] : direction < 0 ? [100, 25] : [10, 10];
    const from = clamp(center - behind, 0, this.totalCount - 1);
    const to = clamp(center + ahead, 0, this.totalCount - 1);
    const names: string[] = [];
    for (let i = from; i <= to; i += 1) {
      const frame = this.byGlobalIndex.get(i);
      if (frame) names.push(frame.filename);
    }
    return names;
  }
}

export function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

function localDayNumber(unixSeconds: number): number {
  const date = new Date(unixSeconds * 1000);
  return date.getFullYear() * 10000 + (date.getMonth() + 1) * 100 + date.getDate();
}
