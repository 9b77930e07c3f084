// The events the program pushes to the page, with their payloads. Payloads come from outside
// the page's control, so handlers treat every member as possibly missing.
import type { TimelineFrameSummary } from "./records";

export interface EventPayloads {
  "vantrel://runtime-state-changed": { screenLocked?: boolean };
  "vantrel://frame-captured": { snapshotId?: number; filename?: string; frame?: TimelineFrameSummary };
  "vantrel://open-modal": { modal?: string; tab?: string };
  "vantrel://ocr-indexed": { snapshotId?: number };
  "vantrel://toggle-timeline": Record<string, never>;
  "vantrel://show-timeline": Record<string, never>;
  "vantrel://shortcut": { action?: string };
}

export type EventName = keyof EventPayloads;

export const EVENT_NAMES = [
  "vantrel://runtime-state-changed",
  "vantrel://frame-captured",
  "vantrel://open-modal",
  "vantrel://ocr-indexed",
  "vantrel://toggle-timeline",
  "vantrel://show-timeline",
  "vantrel://shortcut",
] as const satisfies readonly EventName[];
