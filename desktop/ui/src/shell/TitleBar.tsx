// The title bar: recording status, the selected moment's time, filters, "Now", search and the
// settings menu.
import type { ReactNode } from "react";
import { clockTime, shortDay } from "../format/time";
import { AppsGrid, ChevronDown, Clock, Gear, Note, NowArrow, Tag } from "../ui/glyphs";
import { appDisplayName } from "./appIcon";
import { SearchField } from "./SearchField";
import type { PopoverId } from "./state";
import { recordingStatus } from "./status";
import { useShell, useShellState } from "./useShell";

export function TitleBar() {
  const shell = useShell();
  const popover = useShellState((s) => s.popover);
  const recordingState = useShellState((s) => s.snapshot.recordingState);
  const timedPause = useShellState((s) => s.timedPause);
  const frame = useShellState((s) => s.selectedFrame);
  const rangeLabel = useShellState((s) => s.rangeLabel);
  const appsSelected = useShellState((s) => s.selectedAppIds.length > 0);
  const labelsSelected = useShellState((s) => s.selectedLabelIds.length > 0);
  const onlyWithNotes = useShellState((s) => s.onlyWithNotes);
  const updateVersion = useShellState((s) => s.snapshot.updateAvailableVersion);
  const status = recordingStatus(recordingState, timedPause);
  const pillOpen = popover === "record" || popover === "exclude";

  return (
    <header className="vx-titlebar">
      <button
        type="button"
        className={`vx-status-pill${recordingState === "attention" ? " is-attention" : ""}${pillOpen ? " is-open" : ""}`}
        data-tour-anchor="recording"
        data-popover-anchor="record"
        aria-label="Recording controls"
        aria-expanded={pillOpen}
        onClick={() => {
          void shell.refreshApps();
          shell.togglePopover("record");
        }}
      >
        <span className={status.dot} />
        <span className="vx-status-text">{status.text}</span>
        <ChevronDown size={14} />
      </button>

      <button
        type="button"
        className={`vx-title-center${popover === "timeCenter" ? " is-active" : ""}`}
        data-popover-anchor="timeCenter"
        title="Jump to Time (Ctrl+J)"
        aria-expanded={popover === "timeCenter"}
        onClick={() => shell.togglePopover("timeCenter")}
      >
        <span className="vx-title-line1">
          {frame ? `${shortDay(frame.startTime)} · ${clockTime(frame.startTime)}` : "Vantrel"}
        </span>
        <span className="vx-title-line2">{frame ? appDisplayName(frame.appName) : "Timeline"}</span>
      </button>

      <div className="vx-titlebar-tools">
        <div className="vx-filter-group" data-tour-anchor="narrow">
          <ToolButton id="time" label="Jump to Time" title="Jump to Time (Ctrl+J)" active={rangeLabel !== null}>
            <Clock />
          </ToolButton>
          <ToolButton id="apps" label="Filter by App" title="Filter by App (Ctrl+P)" active={appsSelected} refresh="apps">
            <AppsGrid />
          </ToolButton>
          <ToolButton id="labels" label="Labels" title="Labels (Ctrl+L)" active={labelsSelected} refresh="labelsAndNotes">
            <Tag />
          </ToolButton>
          <ToolButton id="notes" label="Notes" title="Notes (Ctrl+O)" active={onlyWithNotes} refresh="labelsAndNotes">
            <Note />
          </ToolButton>
        </div>
        <span className="vx-titlebar-divider" />
        <button
          type="button"
          className={`vx-now-button${popover === "nowConfirm" ? " is-active" : ""}`}
          data-tour-anchor="now"
          data-popover-anchor="nowConfirm"
          title="Jump to Now (Ctrl+N)"
          onClick={() => shell.jumpToNow()}
        >
          <NowArrow size={14} />
          <span>Now</span>
        </button>
        <SearchField />
        <button
          type="button"
          className={`vx-tool-button vx-settings-button${popover === "settingsMore" ? " is-active" : ""}`}
          data-tour-anchor="settings"
          data-popover-anchor="settingsMore"
          aria-label="Settings and more"
          title="Settings & More (Ctrl+,)"
          aria-expanded={popover === "settingsMore"}
          onClick={() => shell.togglePopover("settingsMore")}
        >
          <Gear />
          {updateVersion !== null && <span className="vx-update-dot" aria-label="Update available" role="img" />}
        </button>
      </div>
    </header>
  );
}

interface ToolButtonProps {
  id: PopoverId;
  label: string;
  title: string;
  active: boolean;
  refresh?: "apps" | "labelsAndNotes";
  children: ReactNode;
}

function ToolButton({ id, label, title, active, refresh, children }: ToolButtonProps) {
  const shell = useShell();
  const open = useShellState((s) => s.popover === id);
  return (
    <button
      type="button"
      className={`vx-tool-button${open || active ? " is-active" : ""}`}
      data-popover-anchor={id}
      aria-label={label}
      title={title}
      aria-expanded={open}
      onClick={() => {
        if (refresh === "apps") void shell.refreshApps();
        if (refresh === "labelsAndNotes") void shell.refreshLabelsAndNotes();
        shell.togglePopover(id);
      }}
    >
      {children}
    </button>
  );
}
