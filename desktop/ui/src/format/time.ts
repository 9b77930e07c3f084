// Dates and times in the user's locale and time zone. Formatters are built once.

const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = JSON.stringify(options);
  let format = formatters.get(key);
  if (!format) formatters.set(key, (format = new Intl.DateTimeFormat(undefined, options)));
  return format;
}

const at = (unixSeconds: number) => new Date(unixSeconds * 1000);

/** Hour numeric and two-digit minute: "3:05 PM". */
export function clockTime(unixSeconds: number): string {
  return formatter({ hour: "numeric", minute: "2-digit" }).format(at(unixSeconds));
}

/** Weekday short, month short and day, with the year when it is not the current one. */
export function shortDay(unixSeconds: number, nowMs = Date.now()): string {
  const date = at(unixSeconds);
  const sameYear = date.getFullYear() === new Date(nowMs).getFullYear();
  return formatter({ weekday: "short", month: "short", day: "numeric", ...(sameYear ? {} : { year: "numeric" }) }).format(
    date,
  );
}

/** Weekday short, month short and day, without the year. */
export function weekdayMonthDay(unixSeconds: number): string {
  return formatter({ weekday: "short", month: "short", day: "numeric" }).format(at(unixSeconds));
}

/** Month short, day, hour and minute: "Dec 17, 3:05 PM". */
export function monthDayTime(unixSeconds: number): string {
  return formatter({ month: "short", day: "numeric", hour: "numeric", minute: "2-digit" }).format(at(unixSeconds));
}

/** Weekday short, month short, day, hour and minute. */
export function weekdayMonthDayTime(unixSeconds: number): string {
  return formatter({ weekday: "short", month: "short", day: "numeric", hour: "numeric", minute: "2-digit" }).format(
    at(unixSeconds),
  );
}

/** Weekday long, month long, day, hour and minute. */
export function longDayTime(unixSeconds: number): string {
  return formatter({ weekday: "long", month: "long", day: "numeric", hour: "numeric", minute: "2-digit" }).format(
    at(unixSeconds),
  );
}

/** Local date and time in the locale's medium form. */
export function dateAndTime(unixSeconds: number): string {
  return formatter({ dateStyle: "medium", timeStyle: "short" }).format(at(unixSeconds));
}

/**
 * Minute captions of the filmstrip: each minute is formatted once and kept, up to a bound, the
 * oldest going first.
 */
export class MinuteCaptions {
  private readonly cache = new Map<number, string>();

  constructor(private readonly capacity = 4096) {}

  caption(unixSeconds: number): string {
    const minute = Math.floor(unixSeconds / 60);
    let text = this.cache.get(minute);
    if (text === undefined) {
      text = clockTime(minute * 60);
      if (this.cache.size >= this.capacity) this.cache.delete(this.cache.keys().next().value as number);
      this.cache.set(minute, text);
    }
    return text;
  }
}
