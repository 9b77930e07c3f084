import { useState } from "react";
import type { QuickCleanScope } from "../../bridge/records";
import { useShell, useShellState } from "../../shell/useShell";
import { breakdownSegments, dayEdge, formatBytes, retentionDaysFrom, storageCapFrom } from "../rules";
import { ConfirmBanner } from "../../ui/ConfirmBanner";
import { useTurns } from "../../ui/useTurns";
import { runAndSay, SettingRow } from "./common";

const RETENTION = [
  { label: "Forever", days: null },
  { label: "30 Days", days: 30 },
  { label: "90 Days", days: 90 },
  { label: "6 Months", days: 180 },
  { label: "1 Year", days: 365 },
];

export function StoragePane() {
  const shell = useShell();
  const storage = useShellState((s) => s.storage);
  const retentionDays = useShellState((s) => s.settings.retentionDays);
  const [deletion, setDeletion] = useState<{ scope: QuickCleanScope; description: string; beforeUnix: number | null } | null>(null);
  const [beforeDate, setBeforeDate] = useState("");
  const [customDays, setCustomDays] = useState("");
  const [retentionWarning, setRetentionWarning] = useState<{ days: number; count: number } | null>(null);
  const [cap, setCap] = useState(storage.storageCapGb === null ? "" : String(storage.storageCapGb));
  // Each retention choice supersedes the one before; a preview answered later is dropped.
  const retentionTurns = useTurns();

  const applyDays = async (days: number) => {
    const answer = await runAndSay(shell, () => shell.call("apply_retention_cleanup", { retentionDays: days }));
    if (answer === undefined) return;
    shell.update((s) => ({ settings: { ...s.settings, retentionDays: days } }));
    void shell.refreshStorage();
    void shell.loadTimelineWindow("tail");
  };
  const previewDays = async (days: number) => {
    setRetentionWarning(null);
    const current = retentionTurns.take();
    try {
      const preview = await shell.call("preview_retention_cleanup", { retentionDays: days });
      if (!current()) return;
      if (preview.snapshotCount === 0) void applyDays(days);
      else setRetentionWarning({ days, count: preview.snapshotCount });
    } catch {
      // Without a preview nothing is changed.
    }
  };
  const keepForever = async () => {
    retentionTurns.drop();
    setRetentionWarning(null);
    if (await shell.applySettingsPatch({ retentionDays: null })) shell.update({ settingsStatus: "Retention set to keep Timeline forever." });
  };
  const deleteHistory = async () => {
    if (!deletion) return;
    const { scope, beforeUnix } = deletion;
    setDeletion(null);
    await runAndSay(shell, () => shell.call("quick_clean_history", { scope, beforeUnix }));
    void shell.refreshStorage();
    void shell.loadTimelineWindow("tail");
    void shell.refreshLabelsAndNotes();
  };
  const before = dayEdge(beforeDate, "start");

  return (
    <>
      <SettingRow
        title="Disk Usage"
        description={`${formatBytes(storage.totalDatabaseBytes)} on disk · ${(storage.freelistRatio * 100).toFixed(1)}% reclaimable`}
      >
        <span className="vx-badge">{storage.snapshotCount.toLocaleString()} moments</span>
      </SettingRow>
      {storage.breakdown && (
        <>
          <div className="vx-disk-bar" role="img" aria-label="Disk usage breakdown">
            {breakdownSegments(storage.breakdown).map((segment) => (
              <span
                key={segment.label}
                title={`${segment.label}: ${formatBytes(segment.bytes)}`}
                style={{ width: `${segment.widthPercent}%`, background: segment.color }}
              />
            ))}
          </div>
          <ul className="vx-legend">
            {breakdownSegments(storage.breakdown).map((segment) => (
              <li key={segment.label}>
                <span className="vx-color-dot" style={{ background: segment.color }} />
                {segment.label} ({formatBytes(segment.bytes)})
              </li>
            ))}
          </ul>
        </>
      )}
      <p className="vx-muted">Location: {storage.dataRootPath}</p>
      <div className="vx-button-row">
        <button
          type="button"
          className="vx-button"
          onClick={() => void runAndSay(shell, () => shell.call("run_idle_maintenance")).then(() => shell.refreshStorage())}
        >
          Reclaim Free Space Now
        </button>
        <button type="button" className="vx-button" onClick={() => void runAndSay(shell, () => shell.call("open_data_folder"), (p) => `Opened archive folder: ${p}`)}>
          Open Folder
        </button>
        <button
          type="button"
          className="vx-button"
          onClick={async () => {
            const folder = await runAndSay(shell, () => shell.call("pick_folder", { title: "Choose New Vantrel Archive Folder" }), () => null);
            if (!folder) return;
            await runAndSay(shell, () => shell.call("move_archive_location", { destinationDir: folder }));
            void shell.refreshStorage();
            void shell.refreshSnapshot();
          }}
        >
          Move Location…
        </button>
        <button
          type="button"
          className="vx-button"
          onClick={async () => {
            await runAndSay(shell, () => shell.call("use_default_archive_location"));
            void shell.refreshStorage();
            void shell.refreshSnapshot();
          }}
        >
          Use Default Location…
        </button>
      </div>

      <SettingRow title="Delete History" description="Permanently remove recent moments or everything before a date." />
      <div className="vx-button-row">
        {(
          [
            ["Last Minute", "lastMinute"],
            ["Last Hour", "lastHour"],
            ["Last 24 Hours", "last24Hours"],
          ] as const
        ).map(([label, scope]) => (
          <button key={scope} type="button" className="vx-button" onClick={() => setDeletion({ scope, description: label, beforeUnix: null })}>
            {label}
          </button>
        ))}
        <button
          type="button"
          className="vx-button is-critical"
          onClick={() => setDeletion({ scope: "all", description: "all recorded history", beforeUnix: null })}
        >
          Delete All History…
        </button>
      </div>
      <div className="vx-button-row">
        <input type="date" aria-label="Delete history before date" value={beforeDate} onChange={(e) => setBeforeDate(e.target.value)} />
        <button
          type="button"
          className="vx-button"
          disabled={beforeDate === ""}
          onClick={() =>
            setDeletion({ scope: "before", description: `history before ${beforeDate}`, beforeUnix: before !== null && before > 0 ? before : null })
          }
        >
          Delete Before Date…
        </button>
      </div>
      {deletion && (
        <ConfirmBanner tone="critical" message={`Permanently delete ${deletion.description}? This cannot be undone.`}>
          <button type="button" className="vx-button is-critical" onClick={() => void deleteHistory()}>
            Delete
          </button>
          <button type="button" className="vx-button" onClick={() => setDeletion(null)}>
            Cancel
          </button>
        </ConfirmBanner>
      )}

      <SettingRow title="Retention Period" description="Choose how long Vantrel keeps older Timeline moments." />
      <div className="vx-button-row">
        {RETENTION.map((choice) => (
          <button
            key={choice.label}
            type="button"
            className={`vx-button${retentionDays === choice.days ? " is-active" : ""}`}
            aria-pressed={retentionDays === choice.days}
            onClick={() => (choice.days === null ? void keepForever() : void previewDays(choice.days))}
          >
            {choice.label}
          </button>
        ))}
      </div>
      <div className="vx-button-row">
        <input
          type="number"
          min={1}
          max={3650}
          placeholder="Custom days (e.g. 14)"
          aria-label="Custom retention days"
          value={customDays}
          onChange={(e) => setCustomDays(e.target.value)}
        />
        <button
          type="button"
          className="vx-button"
          disabled={retentionDaysFrom(customDays) === null}
          onClick={() => {
            const days = retentionDaysFrom(customDays);
            if (days !== null) void previewDays(days);
          }}
        >
          Apply Days
        </button>
      </div>
      {retentionWarning && (
        <ConfirmBanner
          tone="warning"
          message={`Setting retention to ${retentionWarning.days} days will permanently remove ${retentionWarning.count} older moment(s).`}
        >
          <button
            type="button"
            className="vx-button is-critical"
            onClick={() => {
              setRetentionWarning(null);
              void applyDays(retentionWarning.days);
            }}
          >
            Apply
          </button>
          <button type="button" className="vx-button" onClick={() => setRetentionWarning(null)}>
            Cancel
          </button>
        </ConfirmBanner>
      )}

      <SettingRow
        title="Optional Storage Cap (GB)"
        description="Leave empty for unlimited storage. Oldest frames are reclaimed incrementally without stalling scrubbing."
      />
      <div className="vx-button-row">
        <input
          type="number"
          min={1}
          max={4096}
          placeholder="Unlimited"
          aria-label="Storage cap in GB"
          value={cap}
          onChange={(e) => setCap(e.target.value)}
        />
        <button type="button" className="vx-button" onClick={() => void shell.applySettingsPatch({ storageCapGb: storageCapFrom(cap) })}>
          Apply Cap
        </button>
      </div>
    </>
  );
}
