// Jumping to a time or showing only a period: a typed time expression, a few times back, and
// the periods to narrow the timeline to.
import { useMemo, useState } from "react";
import { clockTime, weekdayMonthDay } from "../format/time";
import { useShell, useShellState } from "../shell/useShell";
import { parseTimeQuery } from "../time/timeExpressions";
import { AnchoredPopover } from "./AnchoredPopover";
import { PopoverSearch, SectionTitle, Tick, usePopoverClose } from "./parts";
import { goToTargets, showOnlyPeriods } from "./rules";

const FALLBACK_HINT = "Try “2 hours ago”, “yesterday 3pm”, or “9am to noon”";
const NAMED_PERIODS = ["Today", "This Week", "Last Week", "Last Month"];

export function TimePopover({ anchor }: { anchor: "time" | "timeCenter" }) {
  const shell = useShell();
  const close = usePopoverClose();
  const rangeLabel = useShellState((s) => s.rangeLabel);
  const [text, setText] = useState("");
  const [invalid, setInvalid] = useState(false);
  // The times to go to are taken when the popover opens; a period is measured when it is chosen.
  const targets = useMemo(() => goToTargets(shell.env.nowMs()), [shell]);
  const result = parseTimeQuery(text, new Date(shell.env.nowMs()));
  const blank = text.trim() === "";

  const jump = (targetUnix: number) => {
    void shell.jumpToTime(targetUnix);
    close();
  };
  const showOnly = (start: number | null, end: number | null, label: string | null) => {
    shell.update({ rangeStart: start, rangeEnd: end, rangeLabel: label });
    close();
  };
  const submit = () => {
    const parsed = result.parsed;
    if (!parsed) {
      if (!blank) setInvalid(true);
      return;
    }
    if (parsed.kind === "point") jump(parsed.pointSecs);
    else showOnly(parsed.startSecs, parsed.endSecs, parsed.label);
  };

  const critical = result.isFuture || invalid;
  const hint = blank || result.isFuture || invalid ? result.hint : FALLBACK_HINT;

  return (
    <AnchoredPopover anchor={anchor} width={280} align="right" label="Jump to Time" onClose={close}>
      <PopoverSearch
        value={text}
        placeholder="Date or time"
        clearLabel="Clear time input"
        onChange={(value) => {
          setText(value);
          setInvalid(false);
        }}
        onKeyDown={(event) => {
          if (event.key !== "Enter") return;
          event.preventDefault();
          submit();
        }}
      />
      {result.parsed ? (
        <button type="button" className="vx-popover-row is-active" onClick={submit}>
          <span className="vx-popover-main">{result.hint}</span>
          <span className="vx-keycap">Enter</span>
        </button>
      ) : (
        <p className={`vx-popover-hint${critical ? " is-critical" : ""}`}>{hint}</p>
      )}
      <SectionTitle>Go to</SectionTitle>
      <Row label="1 Hour Ago" side={clockTime(targets.hourAgo)} onClick={() => jump(targets.hourAgo)} />
      <Row label="4 Hours Ago" side={clockTime(targets.fourHoursAgo)} onClick={() => jump(targets.fourHoursAgo)} />
      <Row label="Yesterday" side={weekdayMonthDay(targets.yesterday)} onClick={() => jump(targets.yesterday)} />
      <Row label="2 Days Ago" side={weekdayMonthDay(targets.twoDaysAgo)} onClick={() => jump(targets.twoDaysAgo)} />
      <SectionTitle>Show only</SectionTitle>
      <Row label="All Time" ticked={rangeLabel === null} onClick={() => showOnly(null, null, null)} />
      {rangeLabel !== null && !NAMED_PERIODS.includes(rangeLabel) && <Row label={rangeLabel} ticked onClick={close} />}
      {NAMED_PERIODS.map((label) => (
        <Row
          key={label}
          label={label}
          ticked={rangeLabel === label}
          onClick={() => {
            const period = showOnlyPeriods(shell.env.nowMs()).find((p) => p.label === label)!;
            showOnly(period.start, period.end, period.label);
          }}
        />
      ))}
    </AnchoredPopover>
  );
}

function Row({ label, side, ticked, onClick }: { label: string; side?: string; ticked?: boolean; onClick: () => void }) {
  return (
    <button type="button" className="vx-popover-row" onClick={onClick}>
      {ticked !== undefined && <Tick on={ticked} />}
      <span className="vx-popover-main">{label}</span>
      {side && <span className="vx-popover-side">{side}</span>}
    </button>
  );
}
