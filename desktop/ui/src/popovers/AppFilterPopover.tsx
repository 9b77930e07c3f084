// Narrowing the timeline to applications.
import { useMemo, useState } from "react";
import { useShell, useShellState } from "../shell/useShell";
import { AppIcon } from "../ui/AppIcon";
import { AnchoredPopover } from "./AnchoredPopover";
import { Checkbox, PopoverSearch, Tick, useActiveRow, usePopoverClose } from "./parts";
import { appRows, toggled } from "./rules";

export function AppFilterPopover() {
  const shell = useShell();
  const close = usePopoverClose();
  const apps = useShellState((s) => s.capturedApps);
  const selected = useShellState((s) => s.selectedAppIds);
  const selectedAtOpen = useMemo(() => shell.getState().selectedAppIds, [shell]);
  const [search, setSearch] = useState("");
  const rows = appRows(apps, selectedAtOpen, search);
  const choose = (row: number) => {
    if (row === 0) shell.update({ selectedAppIds: [] });
    else shell.update((s) => ({ selectedAppIds: toggled(s.selectedAppIds, rows[row - 1].canonicalId) }));
  };
  const keys = useActiveRow(rows.length, choose);

  return (
    <AnchoredPopover anchor="apps" width={280} align="right" label="Filter by App" onClose={close}>
      <PopoverSearch
        value={search}
        placeholder="Search apps"
        clearLabel="Clear app search"
        onChange={(value) => {
          setSearch(value);
          keys.reset();
        }}
        onKeyDown={keys.onKeyDown}
      />
      <div className="vx-popover-list" role="listbox" aria-label="Apps" aria-multiselectable="true">
        <button
          type="button"
          role="option"
          aria-selected={selected.length === 0}
          className={`vx-popover-row${keys.active === 0 ? " is-active" : ""}`}
          onMouseEnter={() => keys.setActive(0)}
          onClick={() => choose(0)}
        >
          <Tick on={selected.length === 0} />
          <span className="vx-popover-main">All Apps</span>
          {selected.length > 0 && <span className="vx-popover-side">{selected.length} active</span>}
        </button>
        {rows.map((app, i) => (
          <button
            key={app.canonicalId}
            type="button"
            role="option"
            aria-selected={selected.includes(app.canonicalId)}
            className={`vx-popover-row${keys.active === i + 1 ? " is-active" : ""}`}
            onMouseEnter={() => keys.setActive(i + 1)}
            onClick={() => choose(i + 1)}
          >
            <Checkbox checked={selected.includes(app.canonicalId)} />
            <AppIcon bundleId={app.canonicalId} appName={app.displayName} size={16} />
            <span className="vx-popover-main">{app.displayName}</span>
            <span className="vx-popover-side">{app.frameCount}</span>
          </button>
        ))}
        {rows.length === 0 && <p className="vx-popover-hint">No recorded apps match.</p>}
      </div>
    </AnchoredPopover>
  );
}
