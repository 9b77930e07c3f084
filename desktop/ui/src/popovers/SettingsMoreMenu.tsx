// The settings-and-more menu under the gear button.
import { useShell, useShellState } from "../shell/useShell";
import { AnchoredPopover } from "./AnchoredPopover";
import { usePopoverClose } from "./parts";
import { lockNow } from "./recordingActions";

export function SettingsMoreMenu() {
  const shell = useShell();
  const close = usePopoverClose();
  const update = useShellState((s) => s.snapshot.updateAvailableVersion);
  const canLock = useShellState((s) => s.snapshot.appLockEnabled && !s.snapshot.appLockLocked);
  const item = (label: string, run: () => void, extra?: { keycap?: string; critical?: boolean; dot?: boolean }) => (
    <button
      type="button"
      role="menuitem"
      className={`vx-popover-row${extra?.critical ? " is-critical" : ""}`}
      onClick={() => {
        shell.closePopover();
        run();
      }}
    >
      <span className="vx-popover-main">{label}</span>
      {extra?.dot && <span className="vx-update-dot is-inline" />}
      {extra?.keycap && <span className="vx-keycap">{extra.keycap}</span>}
    </button>
  );
  return (
    <AnchoredPopover anchor="settingsMore" width={236} align="right" label="Settings and more" onClose={close}>
      <div role="menu" aria-label="Settings and more">
        {item("Activity Insights", () => {
          void shell.loadInsights(shell.getState().insights.period);
          shell.update({ modal: "insights" });
        })}
        {item("Settings…", () => shell.openSettings("general"), { keycap: "Ctrl+," })}
        <div className="vx-popover-separator" role="separator" />
        {item(update !== null ? `Update to v${update}…` : "Check for Updates…", () => shell.openSettings("updates"), {
          dot: update !== null,
        })}
        {canLock && item("Lock Vantrel", () => void lockNow(shell))}
        {item("Guided Tour", () => shell.restartTour())}
        <div className="vx-popover-separator" role="separator" />
        {item("Quit Vantrel", () => void shell.call("quit_app").catch(() => undefined), { critical: true })}
      </div>
    </AnchoredPopover>
  );
}
