import { describe, expect, it } from "vitest";
import {
  parseClockTime,
  parseDurationMs,
  parseTimeQuery,
  resolveTimeExpression,
  type TimeQueryResult,
} from "../../src/time/timeExpressions";

// Every expectation is written as a local wall-clock time, so the same table holds in every
// time zone the suite is run in (scripts/test.d/ui runs it under several TZ values). Labels
// are written out as the en-US locale shows them, the locale those runs use.
const local = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0) => new Date(y, mo, d, h, mi, s);
const secs = (date: Date) => Math.floor(date.getTime() / 1000);
const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
// The month and day of a date computed by a test, in the form the labels show.
const monthDay = (d: Date) => `${MONTHS[d.getMonth()]} ${d.getDate()}`;

const FUTURE = { parsed: null, isFuture: true, hint: "That time hasn’t happened yet." };
const UNKNOWN = { parsed: null, isFuture: false, hint: "Couldn’t understand that time." };

function point(at: Date, label: string): TimeQueryResult {
  return { parsed: { kind: "point", pointSecs: secs(at), label }, isFuture: false, hint: `Jump to ${label}` };
}

function range(start: Date, end: Date, label: string, hint = `Show only ${label}`): TimeQueryResult {
  return { parsed: { kind: "range", startSecs: secs(start), endSecs: secs(end), label }, isFuture: false, hint };
}

describe("the zone and locale of this run", () => {
  // Without TZ the run has no named zone to compare against: reported as skipped, not passed.
  it.runIf(Boolean(process.env.TZ))("is the zone the TZ variable names", () => {
    const canonical = new Intl.DateTimeFormat("en", { timeZone: process.env.TZ }).resolvedOptions().timeZone;
    expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe(canonical);
  });
  it("is en-US, whose forms the labels below are written in", () => {
    expect(Intl.DateTimeFormat().resolvedOptions().locale).toBe("en-US");
  });
});

describe("parseTimeQuery on Wednesday 17 December 2025, 14:30", () => {
  const now = local(2025, 11, 17, 14, 30);
  const endOfToday = local(2025, 11, 17, 23, 59, 59);
  const cases: [string, TimeQueryResult][] = [
    ["2 hours ago", point(local(2025, 11, 17, 12, 30), "Dec 17, 12:30 PM")],
    ["yesterday 3pm", point(local(2025, 11, 16, 15, 0), "Dec 16, 3:00 PM")],
    ["yesterday", point(local(2025, 11, 16, 23, 59, 59), "Dec 16, 11:59 PM")],
    ["9am to noon", range(local(2025, 11, 17, 9), local(2025, 11, 17, 12), "9:00 AM - 12:00 PM")],
    ["3pm", point(local(2025, 11, 16, 15, 0), "Dec 16, 3:00 PM")],
    ["last 2 hours", range(local(2025, 11, 17, 12, 30), endOfToday, "Last 2 hours", "Show only since 12:30 PM")],
    ["since monday", range(local(2025, 11, 15), endOfToday, "Since monday", "Show only since Dec 15, 12:00 AM")],
    ["monday", point(local(2025, 11, 15, 23, 59, 59), "Dec 15, 11:59 PM")],
    ["wednesday", point(local(2025, 11, 10, 23, 59, 59), "Dec 10, 11:59 PM")],
    ["dec 20", point(local(2024, 11, 20, 23, 59, 59), "Dec 20, 11:59 PM")],
    ["dec 20 2025", FUTURE],
    ["tomorrow", FUTURE],
    ["in 5 minutes", FUTURE],
    ["today 11pm", FUTURE],
    ["last week", point(new Date(now.getTime() - 7 * 86_400_000), "Dec 10, 2:30 PM")],
    ["past week", UNKNOWN],
    ["2/30", UNKNOWN],
  ];
  it.each(cases)("%s", (text, expected) => {
    expect(parseTimeQuery(text, now)).toEqual(expected);
  });

  it("at 10:30 reads noon as yesterday's and puts the reversed ends in order", () => {
    const start = local(2025, 11, 16, 12);
    const end = local(2025, 11, 17, 9);
    expect(parseTimeQuery("9am to noon", local(2025, 11, 17, 10, 30))).toEqual(
      range(start, end, "Dec 16 - Dec 17"),
    );
  });
});

describe("parseTimeQuery beyond the examples", () => {
  const now = local(2025, 11, 17, 14, 30);
  const endOfToday = local(2025, 11, 17, 23, 59, 59);
  const cases: [string, TimeQueryResult][] = [
    ["", { parsed: null, isFuture: false, hint: "Try “2 hours ago”, “yesterday 3pm”, or “9am to noon”" }],
    ["   ", { parsed: null, isFuture: false, hint: "Try “2 hours ago”, “yesterday 3pm”, or “9am to noon”" }],
    ["  Yesterday   3PM ", point(local(2025, 11, 16, 15, 0), "Dec 16, 3:00 PM")],
    ["since foo", UNKNOWN],
    ["since tomorrow", FUTURE],
    ["since dec 20 2025", FUTURE],
    ["next mon", FUTURE],
    ["next week", FUTURE],
    ["next monday", UNKNOWN],
    ["this week", range(local(2025, 11, 15), endOfToday, "This Week")],
    ["this month", range(local(2025, 11, 1), endOfToday, "This Month")],
    ["this year", range(local(2025, 0, 1), endOfToday, "This Year")],
    ["past 30 min", range(local(2025, 11, 17, 14, 0), endOfToday, "Last 30 min", "Show only since 2:00 PM")],
    ["noon to 9am", range(local(2025, 11, 17, 9), local(2025, 11, 17, 12), "9:00 AM - 12:00 PM")],
    ["between monday and yesterday", range(local(2025, 11, 15), local(2025, 11, 16, 23, 59, 59), "Dec 15 - Dec 16")],
    ["from today to yesterday", range(local(2025, 11, 16), endOfToday, "Dec 16 - Dec 17")],
    ["9am to tomorrow", FUTURE],
    ["3/5/24", point(local(2024, 2, 5, 23, 59, 59), "Mar 5, 11:59 PM")],
    ["2024-3-5", point(local(2024, 2, 5, 23, 59, 59), "Mar 5, 11:59 PM")],
    ["march 5th, 2024 at 2:30pm", point(local(2024, 2, 5, 14, 30), "Mar 5, 2:30 PM")],
    ["march 5 at 25:00", UNKNOWN],
    ["feb 29", UNKNOWN],
    ["13/5", UNKNOWN],
    ["0/5", UNKNOWN],
    ["dec 32", UNKNOWN],
    ["2025-2-29", UNKNOWN],
    ["a week ago", point(new Date(now.getTime() - 7 * 86_400_000), "Dec 10, 2:30 PM")],
    ["one hour ago", point(local(2025, 11, 17, 13, 30), "Dec 17, 1:30 PM")],
    ["1.5 hours ago", point(local(2025, 11, 17, 13, 0), "Dec 17, 1:00 PM")],
    ["0 minutes ago", UNKNOWN],
    ["dec 17 3pm", FUTURE],
    ["now", point(now, "Dec 17, 2:30 PM")],
  ];
  it.each(cases)("%s", (text, expected) => {
    expect(parseTimeQuery(text, now)).toEqual(expected);
  });

  it("refuses 29 February typed in a leap year before that day", () => {
    expect(parseTimeQuery("feb 29", local(2024, 1, 10, 9))).toEqual(UNKNOWN);
    expect(parseTimeQuery("feb 29", local(2024, 2, 1, 9))).toEqual(point(local(2024, 1, 29, 23, 59, 59), "Feb 29, 11:59 PM"));
  });
});

describe("resolveTimeExpression", () => {
  const now = local(2025, 11, 17, 14, 30);
  it.each([
    ["today", "start", local(2025, 11, 17), false],
    ["today", "end", local(2025, 11, 17, 23, 59, 59, ), false],
    ["yesterday", "start", local(2025, 11, 16), false],
    ["yesterday", "point", local(2025, 11, 16, 23, 59, 59), false],
    ["noon", "point", local(2025, 11, 17, 12), true],
    ["midnight", "end", local(2025, 11, 17), true],
    ["last sat", "start", local(2025, 11, 13), false],
    ["fri at 8:15", "point", local(2025, 11, 12, 8, 15), true],
    ["1 day, 2 hours and 5 minutes", "point", new Date(now.getTime() - (26 * 60 + 5) * 60_000), true],
    ["dec 17", "start", local(2025, 11, 17), false],
    ["dec 17", "point", now, false],
    ["12/1/2025 7am", "point", local(2025, 11, 1, 7), true],
  ] as const)("%s (%s)", (text, edge, expected, hasClock) => {
    const resolved = resolveTimeExpression(text, now, edge);
    expect(resolved).not.toBeNull();
    expect(secs(resolved!.date)).toBe(secs(expected));
    expect(resolved!.hasClock).toBe(hasClock);
    expect(resolved!.isFuture).toBeUndefined();
  });

  it("takes a month back by the calendar, keeping to the month's last day", () => {
    expect(resolveTimeExpression("last month", local(2025, 2, 31, 10, 5))!.date).toEqual(local(2025, 1, 28, 10, 5));
    expect(resolveTimeExpression("a month ago", local(2024, 2, 30, 10, 5))!.date).toEqual(local(2024, 1, 29, 10, 5));
    expect(resolveTimeExpression("last month", local(2025, 0, 15, 8))!.date).toEqual(local(2024, 11, 15, 8));
  });

  it("answers nothing for clocks that do not parse after a day", () => {
    for (const text of ["today at 25pm", "yesterday 9:75", "monday at lunch", "3/5 at 13pm", "2024-3-5 noonish"]) {
      expect(resolveTimeExpression(text, now), text).toBeNull();
    }
  });
});

describe("parseClockTime", () => {
  it.each([
    ["12am", { hour: 0, minute: 0 }],
    ["12pm", { hour: 12, minute: 0 }],
    ["12:30 AM", { hour: 0, minute: 30 }],
    [" 7:05 pm ", { hour: 19, minute: 5 }],
    ["9am", { hour: 9, minute: 0 }],
    ["23", { hour: 23, minute: 0 }],
    ["00:00", { hour: 0, minute: 0 }],
    ["noon", { hour: 12, minute: 0 }],
    ["Midnight", { hour: 0, minute: 0 }],
    ["13pm", null],
    ["0am", null],
    ["9:75", null],
    ["24", null],
    ["7:5", null],
    ["123", null],
    ["9 o'clock", null],
    ["", null],
  ])("%s", (text, expected) => {
    expect(parseClockTime(text)).toEqual(expected);
  });
});

describe("parseDurationMs", () => {
  const MIN = 60_000;
  const HOUR = 60 * MIN;
  const DAY = 24 * HOUR;
  it.each([
    ["1.5 hours ago", 1.5 * HOUR],
    ["2 hours 30 min", 150 * MIN],
    ["1 day, 2 hours and 5 minutes", DAY + 2 * HOUR + 5 * MIN],
    ["a week ago", 7 * DAY],
    ["an hour", HOUR],
    ["one hour ago", HOUR],
    ["5 MIN AGO", 5 * MIN],
    ["3h", 3 * HOUR],
    ["45s", 45_000],
    ["2 mon", 60 * DAY],
    ["1 mo", 30 * DAY],
    ["2 wks", 14 * DAY],
    ["1000000 s", 1_000_000_000],
    ["0 minutes ago", null],
    ["1000001 s", null],
    ["2 hours please", null],
    ["mon", null],
    ["ago", null],
    ["", null],
    ["2 hoursx", null],
  ])("%s", (text, expected) => {
    expect(parseDurationMs(text)).toBe(expected);
  });
});

// A day on which the clocks change in this run's zone, when it has one in 2025.
function daylightSavingChangeDay(): Date | null {
  for (let d = local(2025, 0, 1); d.getFullYear() === 2025; d = local(2025, d.getMonth(), d.getDate() + 1)) {
    const next = local(2025, d.getMonth(), d.getDate() + 1);
    if (next.getTime() - d.getTime() !== 86_400_000) return d;
  }
  return null;
}

describe("on the day the clocks change", () => {
  const changeDay = daylightSavingChangeDay();
  it.runIf(changeDay !== null)("keeps wall-clock rules on the calendar and durations on the clock", () => {
    const y = changeDay!.getFullYear();
    const mo = changeDay!.getMonth();
    const d = changeDay!.getDate();
    const now = local(y, mo, d, 14, 30);
    const endOfToday = local(y, mo, d, 23, 59, 59);
    const today = monthDay(changeDay!);
    const yesterday = monthDay(local(y, mo, d - 1));
    // The clocks change in the night: a week of days ago in hours lands an hour off 2:30 PM.
    const shorter = secs(local(y, mo, d + 1)) - secs(local(y, mo, d)) < 86_400;
    const weekAgo = `${monthDay(local(y, mo, d - 7))}, ${shorter ? "1:30 PM" : "3:30 PM"}`;
    const expectations: [string, TimeQueryResult][] = [
      ["2 hours ago", point(new Date(now.getTime() - 2 * 3_600_000), `${today}, 12:30 PM`)],
      ["last 6 hours", range(new Date(now.getTime() - 6 * 3_600_000), endOfToday, "Last 6 hours", "Show only since 8:30 AM")],
      ["yesterday 3pm", point(local(y, mo, d - 1, 15), `${yesterday}, 3:00 PM`)],
      ["yesterday", point(local(y, mo, d - 1, 23, 59, 59), `${yesterday}, 11:59 PM`)],
      ["midnight", point(local(y, mo, d), `${today}, 12:00 AM`)],
      ["since today", range(local(y, mo, d), endOfToday, "Since today", `Show only since ${today}, 12:00 AM`)],
      ["1am to 4am", range(local(y, mo, d, 1), local(y, mo, d, 4), "1:00 AM - 4:00 AM")],
      ["last week", point(new Date(now.getTime() - 7 * 86_400_000), weekAgo)],
    ];
    for (const [text, expected] of expectations) expect(parseTimeQuery(text, now), text).toEqual(expected);
    // The premise: this day is not 24 hours long.
    expect(secs(local(y, mo, d + 1)) - secs(local(y, mo, d))).not.toBe(86_400);
  });
});
