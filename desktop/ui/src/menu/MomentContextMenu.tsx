// The moment's context menu: copy and save, notes, labels, attached notes, the previous 30
// minutes and deletion, driven by pointer or keys.
import { useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import type { LabelSummary, NoteSummary, TimelineFrameSummary } from "../bridge/records";
import { useNativeListener } from "../dom/listeners";
import { noteBody, noteTitle } from "../format/notes";
import { Check, ChevronRight, Mic, Note } from "../ui/glyphs";
import { placeMenu, submenuLift, submenusOpenLeft } from "./placement";

export interface MomentContextMenuProps {
  x: number;
  y: number;
  frame: TimelineFrameSummary;
  labels: LabelSummary[];
  attachedNotes: NoteSummary[];
  onCopyImage: () => void;
  onSaveImageAs: () => void;
  onCopyScreenText: () => void;
  onAddTextNote: () => void;
  onAddVoiceNote: () => void;
  onToggleLabel: (frame: TimelineFrameSummary, label: LabelSummary, assigned: boolean) => void;
  onCreateNewLabel: () => void;
  onOpenNote: (note: NoteSummary) => void;
  onCopyNoteText: (text: string) => void;
  onEditNote: (note: NoteSummary) => void;
  onRequestDeleteNote: (note: NoteSummary) => void;
  onShowPrevious30Minutes: () => void;
  onRequestDeleteMoment: () => void;
  /** "dismiss" for Escape, a press outside or the window losing focus; "action" after an item. */
  onClose: (reason: "action" | "dismiss") => void;
}

interface Item {
  key: string;
  label: ReactNode;
  shortcut?: string;
  critical?: boolean;
  checked?: boolean;
  icon?: ReactNode;
  run?: () => void;
  submenu?: Entry[];
}

type Entry = Item | "separator" | { heading: string };

const isItem = (entry: Entry): entry is Item => typeof entry === "object" && "key" in entry;

export function MomentContextMenu(p: MomentContextMenuProps) {
  const menuRef = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState({ left: p.x, top: p.y, openLeft: false });
  const [openSub, setOpenSub] = useState<string | null>(null);
  const [lift, setLift] = useState(0);

  const act = (run: () => void) => () => {
    run();
    p.onClose("action");
  };

  const noteItems = (note: NoteSummary): Entry[] => {
    const text = noteBody(note);
    return [
      { key: `open-${note.id}`, label: "Open", run: act(() => p.onOpenNote(note)) },
      ...(text !== "" ? [{ key: `copy-${note.id}`, label: "Copy Text", run: act(() => p.onCopyNoteText(text)) }] : []),
      {
        key: `edit-${note.id}`,
        label: note.hasAudio ? "Replace Voice Note…" : "Edit",
        run: act(() => p.onEditNote(note)),
      },
      "separator",
      { key: `delete-${note.id}`, label: "Delete Note…", critical: true, run: act(() => p.onRequestDeleteNote(note)) },
    ];
  };

  const entries: Entry[] = [
    { key: "copy-image", label: "Copy Image", shortcut: "Ctrl+C", run: act(p.onCopyImage) },
    { key: "save-image", label: "Save Image As…", run: act(p.onSaveImageAs) },
    { key: "copy-text", label: "Copy Text", run: act(p.onCopyScreenText) },
    "separator",
    { key: "text-note", label: "Add Text Note", shortcut: "Ctrl+T", run: act(p.onAddTextNote) },
    { key: "voice-note", label: "Add Voice Note", shortcut: "Ctrl+D", run: act(p.onAddVoiceNote) },
    {
      key: "labels",
      label: "Labels",
      submenu: [
        ...(p.labels.length === 0
          ? [{ heading: "No Labels" }]
          : p.labels.map((label) => {
              const assigned = p.frame.labelIds.includes(label.id);
              return {
                key: `label-${label.id}`,
                label: label.name,
                checked: assigned,
                icon: <span className="vx-color-dot" style={{ background: label.color }} />,
                run: act(() => p.onToggleLabel(p.frame, label, assigned)),
              };
            })),
        "separator",
        { key: "new-label", label: "New Label…", run: act(p.onCreateNewLabel) },
      ],
    },
    ...(p.attachedNotes.length > 0
      ? [
          "separator" as const,
          { heading: "Notes" },
          ...p.attachedNotes.map((note) => ({
            key: `note-${note.id}`,
            label: noteTitle(note),
            icon: note.hasAudio ? <Mic size={13} /> : <Note size={13} />,
            run: act(() => p.onOpenNote(note)),
            submenu: noteItems(note),
          })),
        ]
      : []),
    "separator",
    { key: "previous", label: "Show Previous 30 Minutes", shortcut: "Ctrl+I", run: act(p.onShowPrevious30Minutes) },
    "separator",
    { key: "delete-moment", label: "Delete Timeline Moment…", critical: true, run: act(p.onRequestDeleteMoment) },
  ];

  useLayoutEffect(() => {
    const menu = menuRef.current;
    if (!menu) return;
    const rect = menu.getBoundingClientRect();
    const placed = placeMenu(p.x, p.y, rect, { width: window.innerWidth, height: window.innerHeight });
    setPlace({ ...placed, openLeft: submenusOpenLeft(placed.left, rect.width, window.innerWidth) });
    menu.focus();
  }, [p.x, p.y]);

  // Each opened submenu is measured where it would open, then lifted inside the window.
  useLayoutEffect(() => {
    const sub = menuRef.current?.querySelector<HTMLElement>(".vx-context-submenu");
    if (!sub) return;
    sub.style.marginTop = "0px";
    const rect = sub.getBoundingClientRect();
    const up = submenuLift(rect.top, rect.height, window.innerHeight);
    sub.style.marginTop = `${-up}px`;
    setLift(up);
  }, [openSub]);

  useNativeListener(
    document,
    "pointerdown",
    (event) => {
      if (!menuRef.current?.contains(event.target as Node)) p.onClose("dismiss");
    },
    { capture: true },
  );
  useNativeListener(window, "blur", () => p.onClose("dismiss"));

  const itemsOf = (container: Element | null) =>
    container ? [...container.querySelectorAll<HTMLElement>(":scope > .vx-context-entry > .vx-context-item")] : [];

  const onKeyDown = (event: KeyboardEvent) => {
    const menu = menuRef.current;
    if (!menu) return;
    const sub = menu.querySelector(".vx-context-submenu");
    const active = document.activeElement as HTMLElement | null;
    const inSub = sub !== null && active !== null && sub.contains(active);
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      if (openSub !== null) {
        const parent = menu.querySelector<HTMLElement>(`[data-item-key="${openSub}"]`);
        setOpenSub(null);
        parent?.focus();
      } else p.onClose("dismiss");
      return;
    }
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      event.stopPropagation();
      const list = itemsOf(inSub ? sub : menu);
      const at = active ? list.indexOf(active) : -1;
      const down = event.key === "ArrowDown";
      const next = at < 0 ? (down ? 0 : list.length - 1) : (at + (down ? 1 : -1) + list.length) % list.length;
      list[next]?.focus();
      return;
    }
    if (event.key === "ArrowRight" && active?.dataset.hasSubmenu === "true") {
      event.preventDefault();
      const key = active.dataset.itemKey ?? null;
      setOpenSub(key);
      requestAnimationFrame(() => itemsOf(menuRef.current?.querySelector(".vx-context-submenu") ?? null)[0]?.focus());
      return;
    }
    if (event.key === "ArrowLeft" && openSub !== null) {
      event.preventDefault();
      const parent = menu.querySelector<HTMLElement>(`[data-item-key="${openSub}"]`);
      setOpenSub(null);
      parent?.focus();
    }
  };

  const render = (list: Entry[], isSub: boolean) =>
    list.map((entry, i) => {
      if (entry === "separator") return <div key={`sep-${i}`} className="vx-context-separator" role="separator" />;
      if (!isItem(entry)) {
        return (
          <div key={`heading-${i}`} className="vx-context-heading" role="presentation">
            {entry.heading}
          </div>
        );
      }
      const hasSub = entry.submenu !== undefined;
      return (
        <div
          key={entry.key}
          className="vx-context-entry"
          role="none"
          onMouseEnter={isSub ? undefined : () => setOpenSub(hasSub ? entry.key : null)}
          onMouseLeave={isSub || !hasSub ? undefined : () => setOpenSub((open) => (open === entry.key ? null : open))}
        >
          <button
            type="button"
            className={`vx-context-item${entry.critical ? " is-critical" : ""}`}
            role={entry.checked === undefined ? "menuitem" : "menuitemcheckbox"}
            aria-checked={entry.checked}
            aria-haspopup={hasSub ? "menu" : undefined}
            aria-expanded={hasSub ? openSub === entry.key : undefined}
            data-item-key={entry.key}
            data-has-submenu={hasSub ? "true" : undefined}
            tabIndex={-1}
            onClick={entry.run}
          >
            <span className="vx-context-check">{entry.checked && <Check size={12} />}</span>
            {entry.icon}
            <span className="vx-context-label">{entry.label}</span>
            {entry.shortcut && <span className="vx-keycap">{entry.shortcut}</span>}
            {hasSub && <ChevronRight size={12} />}
          </button>
          {hasSub && openSub === entry.key && (
            <div
              className={`vx-context-menu vx-context-submenu${place.openLeft ? " is-left" : ""}`}
              role="menu"
              aria-label={typeof entry.label === "string" ? entry.label : undefined}
              style={{ marginTop: -lift }}
            >
              {render(entry.submenu ?? [], true)}
            </div>
          )}
        </div>
      );
    });

  return (
    <div
      ref={menuRef}
      className="vx-context-menu vx-context-main"
      role="menu"
      aria-label="Timeline moment actions"
      tabIndex={-1}
      style={{ left: place.left, top: place.top }}
      onKeyDown={onKeyDown}
      onContextMenu={(event) => event.preventDefault()}
    >
      {render(entries, false)}
    </div>
  );
}
