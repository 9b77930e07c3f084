// The open popover, the dialogs that popovers, menus and keys open, and the guided tour.
import { InsightsDialog } from "../insights/InsightsDialog";
import { LabelEditorDialog } from "../labels/LabelEditorDialog";
import { LabelsPopover } from "../labels/LabelsPopover";
import { NoteEditorDialog } from "../notes/NoteEditorDialog";
import { NotesPopover } from "../notes/NotesPopover";
import { NoteViewerDialog } from "../notes/NoteViewerDialog";
import { SettingsDialog } from "../settings/SettingsDialog";
import { useShellState } from "../shell/useShell";
import { GuidedTourOverlay } from "../tour/GuidedTourOverlay";
import { AppFilterPopover } from "./AppFilterPopover";
import { ExcludeAppsPopover } from "./ExcludeAppsPopover";
import { JumpToNowPopover } from "./JumpToNowPopover";
import { RecordingPopover } from "./RecordingPopover";
import { SettingsMoreMenu } from "./SettingsMoreMenu";
import { TimedPauseDialog } from "./TimedPauseDialog";
import { TimePopover } from "./TimePopover";

export function Popovers() {
  const popover = useShellState((s) => s.popover);
  switch (popover) {
    case "time":
    case "timeCenter":
      return <TimePopover key={popover} anchor={popover} />;
    case "apps":
      return <AppFilterPopover />;
    case "labels":
      return <LabelsPopover />;
    case "notes":
      return <NotesPopover />;
    case "record":
      return <RecordingPopover />;
    case "exclude":
      return <ExcludeAppsPopover />;
    case "nowConfirm":
      return <JumpToNowPopover />;
    case "settingsMore":
      return <SettingsMoreMenu />;
    case "none":
      return null;
  }
}

export function Dialogs() {
  const modal = useShellState((s) => s.modal);
  const labelEditor = useShellState((s) => s.labelEditor !== null);
  const viewer = useShellState((s) => s.viewedNote?.id ?? null);
  const timedPause = useShellState((s) => s.timedPauseDialog);
  return (
    <>
      {modal === "settings" && <SettingsDialog />}
      {modal === "insights" && <InsightsDialog />}
      {(modal === "note" || modal === "voice") && <NoteEditorDialog />}
      {labelEditor && <LabelEditorDialog />}
      {viewer !== null && <NoteViewerDialog key={viewer} />}
      {timedPause && <TimedPauseDialog />}
      <GuidedTourOverlay />
    </>
  );
}
