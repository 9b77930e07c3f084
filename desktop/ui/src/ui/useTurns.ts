// Turns for a view's asynchronous requests: only the latest turn's answer counts, and none once
// the view has gone, so a late answer never overrules what the user chose since.
import { useEffect, useMemo, useRef } from "react";

export interface Turns {
  /** Starts a request; the check stays true until a later turn is taken, dropped, or the view goes. */
  take(): () => boolean;
  /** Drops whatever request is pending. */
  drop(): void;
}

export function useTurns(): Turns {
  const latest = useRef(0);
  useEffect(
    () => () => {
      latest.current += 1;
    },
    [],
  );
  return useMemo(
    () => ({
      take() {
        const mine = ++latest.current;
        return () => mine === latest.current;
      },
      drop() {
        latest.current += 1;
      },
    }),
    [],
  );
}
