// The selected moment, large, above the filmstrip.
import type { TimelineFrameSummary } from "../bridge/records";
import { appDisplayName } from "../shell/appIcon";

export interface FramePlayerProps {
  frame: TimelineFrameSummary | null;
  src: string | null;
  isInitialLoading: boolean;
  hasActiveFilters: boolean;
  emptyTitle: string;
  emptySubtitle: string;
  onClearFilters: () => void;
}

export function FramePlayer(p: FramePlayerProps) {
  if (!p.frame) {
    if (p.isInitialLoading) {
      return (
        <section className="vx-player">
          <div className="vx-player-empty" role="status">
            <span className="vx-spinner" />
            <span>Loading Timeline…</span>
          </div>
        </section>
      );
    }
    return (
      <section className="vx-player">
        <div className="vx-player-empty">
          <h2>{p.emptyTitle}</h2>
          <p>{p.emptySubtitle}</p>
          {p.hasActiveFilters && (
            <button type="button" className="vx-button is-primary" onClick={p.onClearFilters}>
              Clear Filters
            </button>
          )}
        </div>
      </section>
    );
  }
  return (
    <section className="vx-player">
      <div className="vx-player-frame-wrap">
        {p.src && (
          <img
            className="vx-player-img"
            src={p.src}
            alt={`Captured frame from ${appDisplayName(p.frame.appName)}`}
            decoding="async"
            draggable={false}
          />
        )}
      </div>
    </section>
  );
}
