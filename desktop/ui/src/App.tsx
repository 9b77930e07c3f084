// The root view: the main shell with its title bar, banners, player and filmstrip, and the
// layers above it.
import { useCallback, useEffect, useMemo } from "react";
import { isEditable, useNativeListener } from "./dom/listeners";
import { DeleteConfirmDialog } from "./menu/DeleteConfirmDialog";
import { MomentContextMenu } from "./menu/MomentContextMenu";
import { FramePlayer } from "./player/FramePlayer";
import { Dialogs, Popovers } from "./popovers/Popovers";
import {
  copyFrameImage,
  copyNoteText,
  copyScreenText,
  deleteConfirmed,
  saveFrameImage,
  toggleLabel,
} from "./player/momentActions";
import { Screens } from "./screens/Screens";
import { SearchBar } from "./search/SearchBar";
import { TemporalSidebar } from "./search/TemporalSidebar";
import { BannerStrip } from "./shell/BannerStrip";
import { matchMetaByFilename } from "./shell/displayed";
import { filtersActive } from "./shell/filter";
import { handleKey } from "./shell/keyDispatch";
import { mediaUrl } from "./shell/media";
import { TitleBar } from "./shell/TitleBar";
import { ToastView } from "./shell/Toast";
import { useShell, useShellState } from "./shell/useShell";
import { Filmstrip } from "./timeline/Filmstrip";

export function App() {
  useGlobalKeys();
  useContextMenuGuard();
  useTheme();
  return (
    <div className="vx-app">
      <TitleBar />
      <SearchBar />
      <BannerStrip />
      <div className="vx-workspace">
        <Player />
        <TemporalSidebar />
      </div>
      <TimelineFilmstrip />
      <Popovers />
      <Dialogs />
      <ContextMenu />
      <DeleteConfirmation />
      <ToastView />
      <Screens />
    </div>
  );
}

function useMediaUrls() {
  const shell = useShell();
  const generation = useShellState((s) => s.snapshot.databaseGeneration);
  return useMemo(
    () => ({
      frame: (filename: string) => mediaUrl("frame", generation, filename, shell.env.windows),
      thumb: (filename: string) => mediaUrl("thumb", generation, filename, shell.env.windows),
    }),
    [shell, generation],
  );
}

function Player() {
  const shell = useShell();
  const urls = useMediaUrls();
  const frame = useShellState((s) => s.selectedFrame);
  const initialLoading = useShellState((s) => s.initialLoading);
  const scrubbing = useShellState((s) => s.scrubbing);
  const query = useShellState((s) => s.query);
  const active = useShellState((s) => shell.filtersActive(s));
  const onlySearch = useShellState((s) => !filtersActive(s, ""));
  const searching = useShellState((s) => shell.searchActive(s));
  const regions = useShellState((s) => shell.highlightRegions(s));
  const pulse = useShellState((s) => s.highlightPulse);
  const [emptyTitle, emptySubtitle] = searching
    ? [`No moments match “${query.trim()}”`, "Try a different search or clear search to return to your full Timeline."]
    : active
      ? ["No moments match your filters", "Try widening the time range, picking another app, or clearing active filters."]
      : ["Your Timeline is ready", "Vantrel saves meaningful screen moments locally and privately on this computer."];
  const onControls = useCallback((controls: Parameters<typeof shell.setPlayer>[0]) => shell.setPlayer(controls), [shell]);
  return (
    <FramePlayer
      frame={frame}
      frameUrl={urls.frame}
      thumbUrl={urls.thumb}
      highlightRegions={regions}
      highlightPulseKey={pulse}
      hasActiveFilters={active}
      isInitialLoading={initialLoading}
      isScrubbing={scrubbing}
      emptyTitle={emptyTitle}
      emptySubtitle={emptySubtitle}
      clearLabel={onlySearch ? "Clear Search" : "Clear Filters"}
      onClearFilters={() => (onlySearch ? shell.closeSearch() : shell.clearAllFilters())}
      onOpenContextMenu={(f, x, y) => shell.openContextMenu(f, x, y)}
      onControls={onControls}
    />
  );
}

function TimelineFilmstrip() {
  const shell = useShell();
  const urls = useMediaUrls();
  const revision = useShellState((s) => s.storeRevision);
  const selectedIndex = useShellState((s) => s.selectedIndex);
  const labels = useShellState((s) => s.labels);
  const hits = useShellState((s) => s.hits);
  const searching = useShellState((s) => shell.searchActive(s));
  const pulse = useShellState((s) => s.playheadPulse);
  const fast = useShellState((s) => s.fastBadge);
  const wheelEnabled = useShellState((s) => shell.globalWheelEnabled(s));
  // Nothing is said while the first window or a search is still on its way.
  const emptyText = useShellState((s) =>
    s.initialLoading || s.searching
      ? null
      : shell.searchActive(s)
        ? "No moments match this search"
        : shell.filtersActive(s)
          ? "No moments match your filters"
          : "Moments appear here as Vantrel records",
  );
  const meta = useMemo(() => matchMetaByFilename(searching ? hits : []), [hits, searching]);
  return (
    <Filmstrip
      store={shell.timeline}
      storeRevision={revision}
      selectedIndex={selectedIndex}
      labels={labels}
      matchMetaByFilename={meta}
      playheadPulseKey={pulse}
      externalFastDirection={fast}
      globalWheelEnabled={wheelEnabled}
      thumbUrl={urls.thumb}
      emptyText={emptyText}
      onSelectIndex={(index) => shell.selectIndexFromFilmstrip(index)}
      onSettleFrame={(frame) => shell.settleFrame(frame)}
      onPrefetchFilenames={(filenames) => {
        if (filenames.length > 0) shell.call("prefetch_thumbnails", { filenames }).catch(() => undefined);
      }}
      onRequestWindowLoad={(index) => shell.requestWindowAround(index)}
      onOpenContextMenu={(frame, x, y) => shell.openContextMenu(frame, x, y)}
      onClickNoteBadge={(frame) => shell.openNotesOf(frame)}
      onScrubbingChange={(scrubbing) => shell.update({ scrubbing })}
    />
  );
}

function ContextMenu() {
  const shell = useShell();
  const menu = useShellState((s) => s.contextMenu);
  const labels = useShellState((s) => s.labels);
  const notes = useShellState((s) => s.notes);
  if (!menu) return null;
  const { frame } = menu;
  const openEditor = (modal: "note" | "voice", editedNote: (typeof notes)[number] | null) =>
    shell.update({ noteTarget: frame, editedNote, modal });
  return (
    <MomentContextMenu
      key={`${frame.filename}-${menu.x}-${menu.y}`}
      x={menu.x}
      y={menu.y}
      frame={frame}
      labels={labels}
      attachedNotes={notes.filter((note) => note.filename === frame.filename)}
      onCopyImage={() => void copyFrameImage(shell, frame)}
      onSaveImageAs={() => void saveFrameImage(shell, frame)}
      onCopyScreenText={() => void copyScreenText(shell, frame)}
      onAddTextNote={() => openEditor("note", null)}
      onAddVoiceNote={() => openEditor("voice", null)}
      onToggleLabel={(f, label, assigned) => void toggleLabel(shell, f, label, assigned)}
      onCreateNewLabel={() => shell.update({ labelEditor: { editingLabel: null, assignToFrame: frame } })}
      onOpenNote={(note) => shell.update({ viewedNote: note })}
      onCopyNoteText={(text) => void copyNoteText(shell, text)}
      onEditNote={(note) => openEditor(note.hasAudio ? "voice" : "note", note)}
      onRequestDeleteNote={(note) => shell.update({ deleteTarget: { kind: "note", note } })}
      onShowPrevious30Minutes={() => shell.update({ selectedFrame: frame, sidebarOpen: true })}
      onRequestDeleteMoment={() => shell.update({ deleteTarget: { kind: "moment", frame } })}
      onClose={(reason) => shell.closeContextMenu(reason)}
    />
  );
}

function DeleteConfirmation() {
  const shell = useShell();
  const target = useShellState((s) => s.deleteTarget);
  const impact = useShellState((s) => s.deleteImpact);
  const loading = useShellState((s) => s.deleteImpactLoading);
  if (!target) return null;
  return (
    <DeleteConfirmDialog
      key={target.kind === "moment" ? target.frame.filename : target.kind === "note" ? `note-${target.note.id}` : `label-${target.label.id}`}
      target={target}
      impact={impact}
      impactLoading={loading}
      onConfirm={() => deleteConfirmed(shell, target)}
      onClose={() => shell.update({ deleteTarget: null })}
    />
  );
}

/** One key handler on the window; views that consume a key stop it before it arrives here. */
function useGlobalKeys() {
  const shell = useShell();
  useNativeListener(window, "keydown", (event) => {
    const handled = handleKey(shell, {
      key: event.key,
      ctrl: event.ctrlKey,
      meta: event.metaKey,
      alt: event.altKey,
      shift: event.shiftKey,
      composing: event.isComposing || event.key === "Process",
      inEditable: isEditable(document.activeElement),
      textSelected: (window.getSelection()?.toString() ?? "") !== "",
    });
    if (handled) event.preventDefault();
  });
}

/** The web view's own context menu only where text is typed or selected. */
function useContextMenuGuard() {
  useNativeListener(document, "contextmenu", (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const inText = target !== null && isEditable(target.closest("input, textarea, select, [contenteditable='true']"));
    if (!inText && (window.getSelection()?.toString() ?? "") === "") event.preventDefault();
  });
}

function useTheme() {
  const appearance = useShellState((s) => s.settings.appearance);
  useEffect(() => {
    const root = document.documentElement;
    if (appearance === "light" || appearance === "dark") root.setAttribute("data-theme", appearance);
    else root.removeAttribute("data-theme");
  }, [appearance]);
}
