// The root view: the main shell with its title bar, banners, player and filmstrip, and the
// layers above it.
import { useCallback, useEffect, useMemo } from "react";
import { isEditable, useNativeListener } from "./dom/listeners";
import { FramePlayer } from "./player/FramePlayer";
import { Screens } from "./screens/Screens";
import { BannerStrip } from "./shell/BannerStrip";
import { matchMetaByFilename } from "./shell/displayed";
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
      <BannerStrip />
      <div className="vx-workspace">
        <Player />
      </div>
      <TimelineFilmstrip />
      <ToastView />
      <Screens />
    </div>
  );
}

function Player() {
  const shell = useShell();
  const frame = useShellState((s) => s.selectedFrame);
  const generation = useShellState((s) => s.snapshot.databaseGeneration);
  const initialLoading = useShellState((s) => s.initialLoading);
  const scrubbing = useShellState((s) => s.scrubbing);
  const query = useShellState((s) => s.query);
  const active = useShellState((s) => shell.filtersActive(s));
  const searching = useShellState((s) => shell.searchActive(s));
  const [emptyTitle, emptySubtitle] = searching
    ? [`No moments match “${query.trim()}”`, "Try a different search or clear search to return to your full Timeline."]
    : active
      ? ["No moments match your filters", "Try widening the time range, picking another app, or clearing active filters."]
      : ["Your Timeline is ready", "Vantrel saves meaningful screen moments locally and privately on this computer."];
  const src = frame ? mediaUrl(scrubbing ? "thumb" : "frame", generation, frame.filename, shell.env.windows) : null;
  return (
    <FramePlayer
      frame={frame}
      src={src}
      isInitialLoading={initialLoading}
      hasActiveFilters={active}
      emptyTitle={emptyTitle}
      emptySubtitle={emptySubtitle}
      onClearFilters={() => shell.clearAllFilters()}
    />
  );
}

function TimelineFilmstrip() {
  const shell = useShell();
  const revision = useShellState((s) => s.storeRevision);
  const selectedIndex = useShellState((s) => s.selectedIndex);
  const labels = useShellState((s) => s.labels);
  const hits = useShellState((s) => s.hits);
  const searching = useShellState((s) => shell.searchActive(s));
  const pulse = useShellState((s) => s.playheadPulse);
  const fast = useShellState((s) => s.fastBadge);
  const wheelEnabled = useShellState((s) => shell.globalWheelEnabled(s));
  const generation = useShellState((s) => s.snapshot.databaseGeneration);
  const meta = useMemo(() => matchMetaByFilename(searching ? hits : []), [hits, searching]);
  const thumbUrl = useCallback(
    (filename: string) => mediaUrl("thumb", generation, filename, shell.env.windows),
    [shell, generation],
  );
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
      thumbUrl={thumbUrl}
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

/** One key handler on the window; views that consume a key stop it before it arrives here. */
function useGlobalKeys() {
  const shell = useShell();
  useNativeListener(window, "keydown", (event) => {
    const handled = shell.handleKey({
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
