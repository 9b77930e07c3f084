// Shift-scrubbing speeds up the longer it runs in one direction: from 1 to 7 times after three
// seconds; a change of direction starts over.

export interface ScrubStep {
  delta: number;
  multiplier: number;
}

export class ScrubAccelerator {
  private startedAtMs: number | null = null;
  private lastDirection = 0;

  step(delta: number, accelerate: boolean, nowMs: number): ScrubStep {
    if (!accelerate || delta === 0) {
      this.reset();
      return { delta, multiplier: 1 };
    }
    const direction = Math.sign(delta);
    if (direction !== this.lastDirection || this.startedAtMs === null) {
      this.startedAtMs = nowMs;
      this.lastDirection = direction;
    }
    const elapsed = Math.max(0, (nowMs - this.startedAtMs) / 1000);
    const multiplier = 1 + Math.min(elapsed, 3) * 2;
    return { delta: delta * multiplier, multiplier };
  }

  reset(): void {
    this.startedAtMs = null;
    this.lastDirection = 0;
  }
}
