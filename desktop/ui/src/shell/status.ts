// The recording status pill's dot and text.
import type { RecordingState, TimedPauseState } from "../bridge/records";
import { clockTime } from "../format/time";

export function recordingStatus(state: RecordingState, timedPause: TimedPauseState): { dot: string; text: string } {
  switch (state) {
    case "recording":
      return { dot: "vx-status-dot", text: "Recording" };
    case "excluded":
      return { dot: "vx-status-dot is-warning", text: "Paused · Excluded App" };
    case "locked":
      return { dot: "vx-status-dot is-warning", text: "Screen Locked" };
    case "attention":
      return { dot: "vx-status-dot is-critical", text: "Not Recording" };
  }
  if (timedPause.active && timedPause.resumesAtUnix !== null) {
    return { dot: "vx-status-dot is-paused", text: `Paused until ${clockTime(timedPause.resumesAtUnix)}` };
  }
  return { dot: "vx-status-dot is-paused", text: "Paused" };
}
