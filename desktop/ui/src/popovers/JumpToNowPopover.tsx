// "Now" while filters are on: the latest matching moment, or clear the filters.
import { useShell, useShellState } from "../shell/useShell";
import { AnchoredPopover } from "./AnchoredPopover";
import { usePopoverClose } from "./parts";
import { filterSummary } from "./rules";

export function JumpToNowPopover() {
  const shell = useShell();
  const close = usePopoverClose();
  const query = useShellState((s) => s.query);
  const rangeLabel = useShellState((s) => s.rangeLabel);
  const selectedAppIds = useShellState((s) => s.selectedAppIds);
  const capturedApps = useShellState((s) => s.capturedApps);
  const selectedLabelIds = useShellState((s) => s.selectedLabelIds);
  const labels = useShellState((s) => s.labels);
  const onlyWithNotes = useShellState((s) => s.onlyWithNotes);
  const lines = filterSummary({ query, rangeLabel, selectedAppIds, capturedApps, selectedLabelIds, labels, onlyWithNotes });
  return (
    <AnchoredPopover anchor="nowConfirm" width={380} align="right" label="Jump to Now options" onClose={close}>
      <h3 className="vx-popover-heading">Filters are active</h3>
      <p className="vx-popover-hint">Jump to the latest moment matching your current filters, or clear them to return to live Timeline.</p>
      <ul className="vx-filter-summary">
        {lines.map((line) => (
          <li key={line}>{line}</li>
        ))}
      </ul>
      <div className="vx-popover-separator" role="separator" />
      <button
        type="button"
        className="vx-popover-row"
        onClick={() => {
          close();
          shell.jumpToLatestMatch();
        }}
      >
        <span className="vx-popover-main">Jump to Latest Match</span>
      </button>
      <button
        type="button"
        className="vx-popover-row"
        onClick={() => {
          close();
          shell.clearAllFilters();
        }}
      >
        <span className="vx-popover-main">Clear Filters &amp; Jump to Now</span>
      </button>
    </AnchoredPopover>
  );
}
