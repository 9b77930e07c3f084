import { useState } from "react";
import { useShell, useShellState } from "../../shell/useShell";
import { chordFromKey } from "../rules";
import { SettingRow } from "./common";

const IN_APP = [
  ["Search Timeline", "Ctrl+F or Type"],
  ["Jump to Time", "Ctrl+J"],
  ["Filter by App", "Ctrl+P"],
  ["Labels", "Ctrl+L"],
  ["Notes", "Ctrl+O"],
  ["New Text Note", "Ctrl+T"],
  ["New Voice Note", "Ctrl+D"],
  ["Previous 30 Minutes", "Ctrl+I"],
  ["Pause / Resume Recording", "Ctrl+R"],
  ["Exclude Apps", "Ctrl+E"],
  ["Jump to Now", "Ctrl+N"],
  ["Clear Active Filters", "Ctrl+U"],
  ["Copy Current Image", "Ctrl+C"],
  ["Hide Window to Tray", "Ctrl+W"],
  ["Open Settings", "Ctrl+,"],
];

type Row = "timeline" | "note";

export function ShortcutsPane() {
  const shell = useShell();
  const settings = useShellState((s) => s.settings);
  const linux = useShellState((s) => s.snapshot.platform.toLowerCase().startsWith("linux"));
  const [recording, setRecording] = useState<Row | null>(null);

  const saveChords = (timelineShortcutChord: string, noteShortcutChord: string) => {
    shell.update((s) => ({ settings: { ...s.settings, timelineShortcutChord, noteShortcutChord } }));
    void shell.applySettingsPatch({ timelineShortcutChord, noteShortcutChord });
  };

  const recorder = (row: Row, chord: string) => (
    <button
      type="button"
      className={`vx-button vx-chord${recording === row ? " is-recording" : ""}`}
      onClick={() => setRecording((now) => (now === row ? null : row))}
      onKeyDown={(event) => {
        if (recording !== row) return;
        event.preventDefault();
        event.stopPropagation();
        if (event.key === "Escape") {
          setRecording(null);
          return;
        }
        const formed = chordFromKey({ key: event.key, ctrl: event.ctrlKey, alt: event.altKey, shift: event.shiftKey });
        if (formed === null) return;
        setRecording(null);
        if (row === "timeline") saveChords(formed, settings.noteShortcutChord);
        else saveChords(settings.timelineShortcutChord, formed);
      }}
    >
      {recording === row ? "Press keys…" : chord}
    </button>
  );

  return (
    <>
      <SettingRow title="Global Shortcuts">
        <button type="button" className="vx-button" onClick={() => saveChords("Ctrl+Shift+T", "Ctrl+Alt+N")}>
          Restore Defaults
        </button>
      </SettingRow>
      <SettingRow title="Show / Hide Timeline">
        {recorder("timeline", settings.timelineShortcutChord)}
        <input
          type="checkbox"
          aria-label="Show / Hide Timeline shortcut enabled"
          checked={settings.timelineShortcutEnabled}
          onChange={(event) => void shell.applySettingsPatch({ timelineShortcutEnabled: event.target.checked })}
        />
      </SettingRow>
      <SettingRow title="Quick Note">
        {recorder("note", settings.noteShortcutChord)}
        <input
          type="checkbox"
          aria-label="Quick Note shortcut enabled"
          checked={settings.noteShortcutEnabled}
          onChange={(event) => void shell.applySettingsPatch({ noteShortcutEnabled: event.target.checked })}
        />
      </SettingRow>
      {linux && (
        <p className="vx-muted">
          On Wayland desktops without GlobalShortcuts Portal, bind <code>vantrel-desktop --toggle-timeline</code> and{" "}
          <code>vantrel-desktop --quick-note</code> in your compositor settings.
        </p>
      )}
      <h3>In-App Timeline Shortcuts</h3>
      <dl className="vx-shortcut-list">
        {IN_APP.map(([action, keys]) => (
          <div key={action}>
            <dt>{action}</dt>
            <dd>
              <span className="vx-keycap">{keys}</span>
            </dd>
          </div>
        ))}
      </dl>
    </>
  );
}
