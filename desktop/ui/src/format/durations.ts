// Durations as the views write them.

/** "45 sec", "12 min", "1 hr 5 min", "2 hr": the previous-30-minutes sidebar and voice notes. */
export function spokenDuration(seconds: number): string {
  const s = Math.max(1, Math.round(seconds));
  if (s < 60) return `${s} sec`;
  const m = Math.round(s / 60);
  if (m < 60) return `${m} min`;
  const h = Math.floor(m / 60);
  const r = m % 60;
  return r === 0 ? `${h} hr` : `${h} hr ${r} min`;
}

/** "1:05": minutes and two-digit seconds, for counters and players. */
export function clockDuration(seconds: number): string {
  const total = Math.max(0, Math.floor(seconds));
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, "0")}`;
}
