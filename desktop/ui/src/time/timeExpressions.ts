// Typed times and dates ("2 hours ago", "yesterday 3pm", "9am to noon", "since monday") turned
// into a point in time or a range, in the user's local time zone, against the current time.
// A text that names a future time is refused rather than clamped.

export type TimeEdge = "point" | "start" | "end";

export interface ClockTime {
  hour: number;
  minute: number;
}

export interface ResolvedTime {
  date: Date;
  hasClock: boolean;
  isFuture?: true;
}

export type ParsedTime =
  | { kind: "point"; pointSecs: number; label: string }
  | { kind: "range"; startSecs: number; endSecs: number; label: string };

export interface TimeQueryResult {
  parsed: ParsedTime | null;
  isFuture: boolean;
  hint: string;
}

const WEEKDAYS: Readonly<Record<string, number>> = {
  sun: 0, sunday: 0,
  mon: 1, monday: 1,
  tue: 2, tues: 2, tuesday: 2,
  wed: 3, wednesday: 3,
  thu: 4, thur: 4, thurs: 4, thursday: 4,
  fri: 5, friday: 5,
  sat: 6, saturday: 6,
};

const MONTHS: Readonly<Record<string, number>> = {
  jan: 0, january: 0, feb: 1, february: 1, mar: 2, march: 2, apr: 3, april: 3, may: 4,
  jun: 5, june: 5, jul: 6, july: 6, aug: 7, august: 7, sep: 8, sept: 8, september: 8,
  oct: 9, october: 9, nov: 10, november: 10, dec: 11, december: 11,
};

const SECOND_MS = 1000;
const DAY_MS = 86_400 * SECOND_MS;

const UNIT_MS: Readonly<Record<string, number>> = {
  s: SECOND_MS, sec: SECOND_MS, secs: SECOND_MS, second: SECOND_MS, seconds: SECOND_MS,
  m: 60 * SECOND_MS, min: 60 * SECOND_MS, mins: 60 * SECOND_MS, minute: 60 * SECOND_MS, minutes: 60 * SECOND_MS,
  h: 3600 * SECOND_MS, hr: 3600 * SECOND_MS, hrs: 3600 * SECOND_MS, hour: 3600 * SECOND_MS, hours: 3600 * SECOND_MS,
  d: DAY_MS, day: DAY_MS, days: DAY_MS,
  w: 7 * DAY_MS, wk: 7 * DAY_MS, wks: 7 * DAY_MS, week: 7 * DAY_MS, weeks: 7 * DAY_MS,
  mo: 30 * DAY_MS, mon: 30 * DAY_MS, month: 30 * DAY_MS, months: 30 * DAY_MS,
};

const MAX_DURATION_COUNT = 1_000_000;

const HINT_EMPTY = "Try “2 hours ago”, “yesterday 3pm”, or “9am to noon”";
const HINT_FUTURE = "That time hasn’t happened yet.";
const HINT_UNKNOWN = "Couldn’t understand that time.";

// Longest names first, so that "monday" is never read as "mon" followed by "day".
function alternation(names: Iterable<string>): string {
  return [...names].sort((a, b) => b.length - a.length).join("|");
}

const WEEKDAY_NAMES = alternation(Object.keys(WEEKDAYS));
const MONTH_NAMES = alternation(Object.keys(MONTHS));
// A count is a number or one of the words "a", "an", "one" standing alone (so the "an" of
// "and" is no count), then a unit that ends a word.
const DURATION_PART = new RegExp(
  `\\b(?:(\\d+(?:\\.\\d+)?)\\s*|(an|a|one)\\s+)(${alternation(Object.keys(UNIT_MS))})\\b`,
  "gi",
);
const CLOCK_SUFFIX = "(?: (?:at )?(.+))?";
const TODAY_OR_YESTERDAY_AT = /^(today|yesterday) (?:at )?(.+)$/;
const WEEKDAY_AT = new RegExp(`^(?:last )?(${WEEKDAY_NAMES})${CLOCK_SUFFIX}$`);
const MONTH_NAME_DAY = new RegExp(`^(${MONTH_NAMES}) (\\d{1,2})(?:st|nd|rd|th)?(?:,? *(\\d{4}))?${CLOCK_SUFFIX}$`);
const MONTH_SLASH_DAY = new RegExp(`^(\\d{1,2})/(\\d{1,2})(?:/(\\d{2,4}))?${CLOCK_SUFFIX}$`);
const ISO_DATE = new RegExp(`^(\\d{4})-(\\d{1,2})-(\\d{1,2})${CLOCK_SUFFIX}$`);
const FUTURE_WORDS = /\btomorrow\b|\bnext (?:week|month|year|mon|tue|wed|thu|fri|sat|sun)\b|\bin \d/;

export function parseClockTime(text: string): ClockTime | null {
  const t = text.trim().toLowerCase();
  if (t === "noon") return { hour: 12, minute: 0 };
  if (t === "midnight") return { hour: 0, minute: 0 };
  const match = /^(\d{1,2})(?::(\d{2}))?\s*(am|pm)?$/.exec(t);
  if (!match) return null;
  let hour = Number(match[1]);
  const minute = match[2] === undefined ? 0 : Number(match[2]);
  if (minute > 59) return null;
  const meridiem = match[3];
  if (meridiem) {
    if (hour < 1 || hour > 12) return null;
    if (meridiem === "pm" && hour !== 12) hour += 12;
    if (meridiem === "am" && hour === 12) hour = 0;
  } else if (hour > 23) {
    return null;
  }
  return { hour, minute };
}

export function parseDurationMs(text: string): number | null {
  const rest = text.replace(/\bago\b/gi, "").trim();
  if (rest === "") return null;
  let total = 0;
  let matched = false;
  for (const part of rest.matchAll(DURATION_PART)) {
    const count = part[1] === undefined ? 1 : Number(part[1]);
    if (!Number.isFinite(count) || count <= 0 || count > MAX_DURATION_COUNT) return null;
    total += count * UNIT_MS[part[3].toLowerCase()];
    matched = true;
  }
  if (!matched) return null;
  const leftover = rest.replace(DURATION_PART, "").replace(/[\s,]/g, "").replace(/and/gi, "");
  return leftover === "" ? total : null;
}

export function resolveMonthDay(
  month: number,
  day: number,
  year: number | null,
  clock: ClockTime | null,
  now: Date,
  edge: TimeEdge = "point",
): ResolvedTime | null {
  if (!Number.isInteger(month) || month < 0 || month > 11) return null;
  if (!Number.isInteger(day) || day < 1 || day > 31) return null;
  const candidateIn = (y: number): Date => {
    if (clock) return localTime(y, month, day, clock.hour, clock.minute);
    return edge === "start" ? localTime(y, month, day) : localEndOfDay(y, month, day);
  };
  const exists = (d: Date) => d.getMonth() === month && d.getDate() === day;
  const today = startOfDay(now);
  const dayIsAfterToday = (d: Date) => startOfDay(d).getTime() > today.getTime();

  let candidate = candidateIn(year ?? now.getFullYear());
  if (!exists(candidate)) return null;
  if (year === null && dayIsAfterToday(candidate)) {
    candidate = candidateIn(now.getFullYear() - 1);
    if (!exists(candidate)) return null;
  }
  const hasClock = clock !== null;
  if (year !== null && dayIsAfterToday(candidate)) return { date: candidate, hasClock, isFuture: true };
  if (clock && candidate.getTime() > now.getTime()) return { date: candidate, hasClock, isFuture: true };
  const date = edge === "end" || candidate.getTime() < now.getTime() ? candidate : new Date(now.getTime());
  return { date, hasClock };
}

export function resolveTimeExpression(expr: string, now: Date, edge: TimeEdge = "point"): ResolvedTime | null {
  const text = normalize(expr);
  const today = startOfDay(now);
  const yesterday = addDays(today, -1);

  if (text === "now") return { date: new Date(now.getTime()), hasClock: true };
  if (text === "today") return { date: edge === "end" ? endOfDay(today) : today, hasClock: false };
  if (text === "yesterday") return { date: edge === "start" ? yesterday : endOfDay(yesterday), hasClock: false };
  if (text === "noon") return { date: latestNotAfter(atClock(today, { hour: 12, minute: 0 }), now), hasClock: true };
  if (text === "midnight") return { date: today, hasClock: true };
  if (text === "last week" || text === "a week ago") return { date: new Date(now.getTime() - 7 * DAY_MS), hasClock: true };
  if (text === "last month" || text === "a month ago") return { date: oneCalendarMonthBefore(now), hasClock: true };

  const duration = parseDurationMs(text);
  if (duration !== null) return { date: new Date(now.getTime() - duration), hasClock: true };

  const dayAt = TODAY_OR_YESTERDAY_AT.exec(text);
  if (dayAt) {
    const clock = parseClockTime(dayAt[2]);
    if (!clock) return null;
    const date = atClock(dayAt[1] === "today" ? today : yesterday, clock);
    if (dayAt[1] === "today" && date.getTime() > now.getTime()) return { date, hasClock: true, isFuture: true };
    return { date, hasClock: true };
  }

  const weekday = WEEKDAY_AT.exec(text);
  if (weekday) {
    const daysBack = (today.getDay() - WEEKDAYS[weekday[1]] + 7) % 7 || 7;
    const day = addDays(today, -daysBack);
    if (weekday[2] !== undefined) {
      const clock = parseClockTime(weekday[2]);
      return clock ? { date: atClock(day, clock), hasClock: true } : null;
    }
    return { date: edge === "start" ? day : endOfDay(day), hasClock: false };
  }

  const named = MONTH_NAME_DAY.exec(text);
  if (named) {
    const [, monthName, day, year, clockText] = named;
    return withOptionalClock(clockText, (clock) =>
      resolveMonthDay(MONTHS[monthName], Number(day), year ? Number(year) : null, clock, now, edge),
    );
  }

  const slashed = MONTH_SLASH_DAY.exec(text);
  if (slashed) {
    const [, month, day, yearText, clockText] = slashed;
    const year = yearText === undefined ? null : Number(yearText) < 100 ? 2000 + Number(yearText) : Number(yearText);
    return withOptionalClock(clockText, (clock) => resolveMonthDay(Number(month) - 1, Number(day), year, clock, now, edge));
  }

  const clock = parseClockTime(text);
  if (clock) return { date: latestNotAfter(atClock(today, clock), now), hasClock: true };

  const iso = ISO_DATE.exec(text);
  if (iso) {
    const [, year, month, day, clockText] = iso;
    return withOptionalClock(clockText, (clock) =>
      resolveMonthDay(Number(month) - 1, Number(day), Number(year), clock, now, edge),
    );
  }
  return null;
}

export function parseTimeQuery(text: string, now: Date): TimeQueryResult {
  const m = normalize(text);
  if (m === "") return { parsed: null, isFuture: false, hint: HINT_EMPTY };
  if (FUTURE_WORDS.test(m)) return future();

  const today = startOfDay(now);
  const endOfToday = endOfDay(today);
  const calendarRange = (start: Date, label: string) => range(start, endOfToday, label, `Show only ${label}`);
  if (m === "this week") return calendarRange(addDays(today, -((today.getDay() + 6) % 7)), "This Week");
  if (m === "this month") return calendarRange(localTime(today.getFullYear(), today.getMonth(), 1), "This Month");
  if (m === "this year") return calendarRange(localTime(today.getFullYear(), 0, 1), "This Year");

  let match = /^(?:last|past) (.+)$/.exec(m);
  if (match) {
    const duration = parseDurationMs(match[1]);
    if (duration !== null) {
      const start = new Date(now.getTime() - duration);
      return range(start, endOfToday, `Last ${match[1]}`, `Show only since ${formatTime(start)}`);
    }
  }

  match = /^since (.+)$/.exec(m);
  if (match) {
    const since = resolveTimeExpression(match[1], now, "start");
    if (since?.isFuture) return future();
    if (since) return range(since.date, endOfToday, `Since ${match[1]}`, `Show only since ${formatDateTime(since.date)}`);
  }

  match = /^between (.+?) and (.+)$/.exec(m) ?? /^(?:from )?(.+?) (?:to|–|-) (.+)$/.exec(m);
  if (match) {
    const [, first, second] = match;
    const a = resolveTimeExpression(first, now, "start");
    const b = resolveTimeExpression(second, now, "end");
    if (a?.isFuture || b?.isFuture) return future();
    if (a && b) {
      let start = a.date;
      let end = b.date;
      if (start.getTime() > end.getTime()) {
        const reversedStart = resolveTimeExpression(second, now, "start");
        const reversedEnd = resolveTimeExpression(first, now, "end");
        [start, end] = reversedStart && reversedEnd ? [reversedStart.date, reversedEnd.date] : [end, start];
      }
      const format = sameDay(start, end) ? formatTime : formatDate;
      const label = `${format(start)} - ${format(end)}`;
      return range(start, end, label, `Show only ${label}`);
    }
  }

  const point = resolveTimeExpression(m, now, "point");
  if (point?.isFuture) return future();
  if (point) {
    const label = formatDateTime(point.date);
    return { parsed: { kind: "point", pointSecs: toSecs(point.date), label }, isFuture: false, hint: `Jump to ${label}` };
  }
  return { parsed: null, isFuture: false, hint: HINT_UNKNOWN };
}

function future(): TimeQueryResult {
  return { parsed: null, isFuture: true, hint: HINT_FUTURE };
}

function range(start: Date, end: Date, label: string, hint: string): TimeQueryResult {
  return { parsed: { kind: "range", startSecs: toSecs(start), endSecs: toSecs(end), label }, isFuture: false, hint };
}

function withOptionalClock(
  clockText: string | undefined,
  resolve: (clock: ClockTime | null) => ResolvedTime | null,
): ResolvedTime | null {
  if (clockText === undefined) return resolve(null);
  const clock = parseClockTime(clockText);
  return clock ? resolve(clock) : null;
}

function normalize(text: string): string {
  return text.trim().toLowerCase().replace(/\s+/g, " ");
}

function toSecs(date: Date): number {
  return Math.floor(date.getTime() / 1000);
}

// Local calendar arithmetic. setFullYear keeps years below 100 as written (the Date
// constructor would move them into the 1900s) and rolls days past a month's end over.
function localTime(year: number, month: number, day: number, hour = 0, minute = 0, second = 0, ms = 0): Date {
  const date = new Date(2000, 0, 1);
  date.setFullYear(year, month, day);
  date.setHours(hour, minute, second, ms);
  return date;
}

function localEndOfDay(year: number, month: number, day: number): Date {
  return localTime(year, month, day, 23, 59, 59, 999);
}

function startOfDay(date: Date): Date {
  return localTime(date.getFullYear(), date.getMonth(), date.getDate());
}

function endOfDay(date: Date): Date {
  return localEndOfDay(date.getFullYear(), date.getMonth(), date.getDate());
}

function addDays(day: Date, days: number): Date {
  return localTime(day.getFullYear(), day.getMonth(), day.getDate() + days);
}

function atClock(day: Date, clock: ClockTime): Date {
  return localTime(day.getFullYear(), day.getMonth(), day.getDate(), clock.hour, clock.minute);
}

// Today's time when it has passed, else the same time yesterday.
function latestNotAfter(todayAt: Date, now: Date): Date {
  if (todayAt.getTime() <= now.getTime()) return todayAt;
  const yesterday = addDays(startOfDay(todayAt), -1);
  return localTime(yesterday.getFullYear(), yesterday.getMonth(), yesterday.getDate(), todayAt.getHours(), todayAt.getMinutes());
}

// The same day and time one calendar month earlier; a day that month lacks (31 March has no
// 31 February) becomes its last day instead of spilling into the next month.
function oneCalendarMonthBefore(now: Date): Date {
  const year = now.getMonth() === 0 ? now.getFullYear() - 1 : now.getFullYear();
  const month = (now.getMonth() + 11) % 12;
  const lastDay = localTime(year, month + 1, 0).getDate();
  return localTime(year, month, Math.min(now.getDate(), lastDay), now.getHours(), now.getMinutes(), now.getSeconds(),
    now.getMilliseconds());
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

function formatTime(date: Date): string {
  return date.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
}

function formatDate(date: Date): string {
  return date.toLocaleDateString(undefined, { month: "short", day: "numeric" });
}

function formatDateTime(date: Date): string {
  return date.toLocaleString(undefined, { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" });
}
