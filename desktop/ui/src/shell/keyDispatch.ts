// The window's one key handler: decides with the key rules what a press means in the shell's
// present state, then performs it through the shell and the action modules.
import { copyFrameImage } from "../player/momentActions";
import { toggleRecordingPause } from "../popovers/recordingActions";
import { escapeTarget, resolveKey, type KeyAction, type KeyPress } from "./keys";
import type { Shell } from "./shell";

/** Decides and performs the action of a key press; answers whether the default is prevented. */
export function handleKey(shell: Shell, press: KeyPress): boolean {
  const s = shell.getState();
  const escape = escapeTarget({
    contextMenuOpen: s.contextMenu !== null,
    deleteConfirmOpen: s.deleteTarget !== null,
    timedPauseDialogOpen: s.timedPauseDialog,
    labelEditorOpen: s.labelEditor !== null,
    noteViewerOpen: s.viewedNote !== null,
    popoverOpen: s.popover !== "none",
    modalOpen: s.modal !== "none",
    sidebarOpen: s.sidebarOpen,
    searchOpen: s.searchOpen,
    query: s.query,
    zoomed: shell.playerZoomed(),
    tourRunning: s.tourStep !== null,
  });
  const decision = resolveKey(press, {
    escape,
    tourRunning: s.tourStep !== null,
    mainKeysEnabled: shell.mainKeysEnabled(s),
    popoverOpen: s.popover !== "none",
    contextMenuOpen: s.contextMenu !== null,
    listEmpty: shell.displayedList(s).length === 0,
  });
  if (!decision) return false;
  perform(shell, decision.action);
  return decision.preventDefault;
}

function perform(shell: Shell, action: KeyAction): void {
  switch (action.type) {
    case "escape":
      return escape(shell, action.target);
    case "tourNext":
      return shell.tourNext();
    case "tourBack":
      return shell.tourBack();
    case "tourHold":
      return;
    case "typeToSearch":
      shell.update((s) => ({ searchOpen: true, query: s.query + action.text }));
      shell.env.nextFrame(() => shell.env.focusSearch(false));
      return;
    case "step":
      if (action.fast) shell.showFastBadge(action.direction);
      return shell.step(action.direction, action.count);
    case "home":
      return shell.goHome();
    case "end":
      return shell.goEnd();
    case "copyImage": {
      const frame = shell.getState().selectedFrame;
      if (frame) void copyFrameImage(shell, frame);
      return;
    }
    case "openSearch":
      shell.update({ popover: "none", contextMenu: null, searchOpen: true });
      shell.env.nextFrame(() => shell.env.focusSearch(true));
      return;
    case "togglePopover":
      if (action.refresh === "apps") void shell.refreshApps();
      if (action.refresh === "labelsAndNotes") void shell.refreshLabelsAndNotes();
      return shell.togglePopover(action.popover);
    case "toggleRecordingPause":
      shell.closePopover();
      void toggleRecordingPause(shell);
      return;
    case "openNoteEditor":
      return shell.openNoteEditor(action.modal);
    case "toggleSidebar":
      shell.update((s) => ({ popover: "none", sidebarOpen: !s.sidebarOpen }));
      return;
    case "jumpToNow":
      return shell.jumpToNow();
    case "clearAllFilters":
      return shell.clearAllFilters();
    case "hideWindow":
      shell.call("hide_main_window").catch(() => undefined);
      return;
    case "openSettings":
      return shell.openSettings("general");
    case "zoom":
      return shell.zoomPlayer(action.op);
  }
}

function escape(shell: Shell, target: NonNullable<ReturnType<typeof escapeTarget>>): void {
  switch (target) {
    case "contextMenu":
      return shell.update({ contextMenu: null });
    case "deleteConfirm":
      return shell.update({ deleteTarget: null });
    case "timedPauseDialog":
      return shell.update({ timedPauseDialog: false });
    case "labelEditor":
      return shell.update({ labelEditor: null });
    case "noteViewer":
      return shell.update({ viewedNote: null });
    case "popover":
      shell.closePopover();
      return shell.focusFilmstrip();
    case "modal":
      return shell.update({ modal: "none", editedNote: null });
    case "sidebar":
      return shell.update({ sidebarOpen: false });
    case "search":
      return shell.closeSearch();
    case "zoom":
      return shell.zoomPlayer("reset");
    case "tour":
      return shell.finishTour();
  }
}
