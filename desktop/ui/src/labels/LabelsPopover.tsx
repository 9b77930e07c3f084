// Labels: narrow the timeline to some, and create, edit or delete them.
import { useMemo, useState } from "react";
import { AnchoredPopover } from "../popovers/AnchoredPopover";
import { Checkbox, PopoverSearch, Tick, useActiveRow, usePopoverClose } from "../popovers/parts";
import { labelRows, toggled } from "../popovers/rules";
import { useShell, useShellState } from "../shell/useShell";
import { Pencil, Trash } from "../ui/glyphs";

export function LabelsPopover() {
  const shell = useShell();
  const close = usePopoverClose();
  const labels = useShellState((s) => s.labels);
  const selected = useShellState((s) => s.selectedLabelIds);
  const selectedAtOpen = useMemo(() => shell.getState().selectedLabelIds, [shell]);
  const [search, setSearch] = useState("");
  const rows = labelRows(labels, selectedAtOpen, search);
  const choose = (row: number) => {
    if (row === 0) shell.update({ selectedLabelIds: [] });
    else shell.update((s) => ({ selectedLabelIds: toggled(s.selectedLabelIds, rows[row - 1].id) }));
  };
  const keys = useActiveRow(rows.length, choose);

  return (
    <AnchoredPopover anchor="labels" width={280} align="right" label="Labels" onClose={close}>
      <PopoverSearch
        value={search}
        placeholder="Search labels"
        clearLabel="Clear label search"
        onChange={(value) => {
          setSearch(value);
          keys.reset();
        }}
        onKeyDown={keys.onKeyDown}
      />
      <div className="vx-popover-list">
        <button
          type="button"
          role="checkbox"
          aria-checked={selected.length === 0}
          className={`vx-popover-row${keys.active === 0 ? " is-active" : ""}`}
          onMouseEnter={() => keys.setActive(0)}
          onClick={() => choose(0)}
        >
          <Tick on={selected.length === 0} />
          <span className="vx-popover-main">All Labels</span>
          {selected.length > 0 && <span className="vx-popover-side">{selected.length} active</span>}
        </button>
        {rows.map((label, i) => (
          <div
            key={label.id}
            className={`vx-popover-item vx-popover-item-row${keys.active === i + 1 ? " is-active" : ""}`}
            onMouseEnter={() => keys.setActive(i + 1)}
          >
            <button
              type="button"
              role="checkbox"
              aria-checked={selected.includes(label.id)}
              className="vx-popover-row"
              onClick={() => choose(i + 1)}
            >
              <Checkbox checked={selected.includes(label.id)} />
              <span className="vx-color-dot" style={{ background: label.color }} />
              <span className="vx-popover-main">{label.name}</span>
              <span className="vx-popover-side">{label.frameCount}</span>
            </button>
            <span className="vx-row-actions">
              <button
                type="button"
                className="vx-tool-button"
                title="Edit label"
                aria-label={`Edit label ${label.name}`}
                onClick={() => {
                  shell.closePopover();
                  shell.update({ labelEditor: { editingLabel: label, assignToFrame: null } });
                }}
              >
                <Pencil size={13} />
              </button>
              <button
                type="button"
                className="vx-tool-button is-critical"
                title="Delete label"
                aria-label={`Delete label ${label.name}`}
                onClick={() => {
                  shell.closePopover();
                  shell.update({ deleteTarget: { kind: "label", label } });
                }}
              >
                <Trash size={13} />
              </button>
            </span>
          </div>
        ))}
        {rows.length === 0 && <p className="vx-popover-hint">{labels.length === 0 ? "No labels yet." : "No labels match."}</p>}
      </div>
      <div className="vx-popover-separator" role="separator" />
      <button
        type="button"
        className="vx-popover-row"
        onClick={() => {
          shell.closePopover();
          shell.update({ labelEditor: { editingLabel: null, assignToFrame: null } });
        }}
      >
        <span className="vx-popover-main">New Label…</span>
      </button>
    </AnchoredPopover>
  );
}
