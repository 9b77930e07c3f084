// The timeline filter: the user's choices, the record the commands receive, and when it counts
// as empty or active.
import type { TimelineFilterSpec } from "../bridge/records";

export interface FilterChoices {
  rangeStart: number | null;
  rangeEnd: number | null;
  rangeLabel: string | null;
  selectedAppIds: readonly string[];
  selectedLabelIds: readonly number[];
  onlyWithNotes: boolean;
}

export const NO_FILTER_CHOICES: FilterChoices = {
  rangeStart: null,
  rangeEnd: null,
  rangeLabel: null,
  selectedAppIds: [],
  selectedLabelIds: [],
  onlyWithNotes: false,
};

export function filterSpec(choices: FilterChoices): TimelineFilterSpec {
  const apps = choices.selectedAppIds;
  const labels = choices.selectedLabelIds;
  return {
    startTime: choices.rangeStart,
    endTime: choices.rangeEnd,
    bundleId: apps.length === 1 ? apps[0] : null,
    bundleIds: [...apps],
    labelId: labels.length === 1 ? labels[0] : null,
    labelIds: [...labels],
    onlyWithNotes: choices.onlyWithNotes,
  };
}

export function isEmptyFilter(spec: TimelineFilterSpec): boolean {
  return (
    spec.startTime === null &&
    spec.endTime === null &&
    spec.bundleId === null &&
    spec.bundleIds.length === 0 &&
    spec.labelId === null &&
    spec.labelIds.length === 0 &&
    !spec.onlyWithNotes
  );
}

/** What a command receives: null in place of an empty filter. */
export function wireFilter(spec: TimelineFilterSpec): TimelineFilterSpec | null {
  return isEmptyFilter(spec) ? null : spec;
}

/** The filter under which label counts are taken: every choice but the labels. */
export function withoutLabels(spec: TimelineFilterSpec): TimelineFilterSpec {
  return { ...spec, labelId: null, labelIds: [] };
}

/** The filter under which application counts are taken: every choice but the applications. */
export function withoutApps(spec: TimelineFilterSpec): TimelineFilterSpec {
  return { ...spec, bundleId: null, bundleIds: [] };
}

/** One text per distinct filter, to tell whether an answer was asked for the current one. */
export function filterKey(spec: TimelineFilterSpec): string {
  return JSON.stringify(wireFilter(spec));
}

export function filtersActive(choices: FilterChoices, query: string): boolean {
  return (
    query.trim() !== "" ||
    choices.rangeLabel !== null ||
    choices.selectedAppIds.length > 0 ||
    choices.selectedLabelIds.length > 0 ||
    choices.onlyWithNotes
  );
}

/** A search runs from the third character of the trimmed query on. */
export function searchActive(query: string): boolean {
  return query.trim().length >= 3;
}
