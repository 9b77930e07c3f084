// A question asked in place, with its answers beside it.
import type { ReactNode } from "react";

export function ConfirmBanner({ tone, message, children }: { tone: "warning" | "critical"; message: string; children: ReactNode }) {
  return (
    <div className={`vx-banner is-${tone}`} role="alert">
      <span>{message}</span>
      <span className="vx-banner-actions">{children}</span>
    </div>
  );
}
