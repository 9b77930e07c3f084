// The guided tour: a spotlight on each of the six main controls with a card that explains it.
import { useLayoutEffect, useRef, useState } from "react";
import { useShell, useShellState } from "../shell/useShell";
import { CARD_WIDTH, tourLayout, type TourLayout } from "./placement";

export const TOUR_STEPS = [
  {
    id: "timeline",
    anchor: "timeline",
    title: "Your Timeline",
    description: "Click any moment, use Left and Right arrow keys, or scroll to move through time. Hold Shift to scrub faster.",
  },
  {
    id: "recording",
    anchor: "recording",
    title: "Recording & Exclusions",
    description:
      "Open this menu to pause or resume recording, start a Timed Pause, or exclude apps. Pausing never deletes your Timeline.",
  },
  {
    id: "search",
    anchor: "search",
    title: "Search Timeline",
    description: "Start typing anywhere or press Ctrl+F to search words on screen, notes, or meaning.",
  },
  {
    id: "narrow",
    anchor: "narrow",
    title: "Narrow It Down",
    description: "Jump to a time, filter by one or more apps, filter by labels, or browse notes from the toolbar.",
  },
  {
    id: "jumpToNow",
    anchor: "now",
    title: "Jump to Now",
    description: "Return to the latest moment in your Timeline. When filters are active, you can jump to the latest match or clear them.",
  },
  {
    id: "settings",
    anchor: "settings",
    title: "Settings & More",
    description:
      "Open Activity Insights, Settings, encrypted backups, App Lock, and updates from here. Restart this tour any time under General.",
  },
];

export function GuidedTourOverlay() {
  const shell = useShell();
  const step = useShellState((s) => s.tourStep);
  const cardRef = useRef<HTMLDivElement>(null);
  const [layout, setLayout] = useState<TourLayout | null>(null);
  const current = step === null ? null : TOUR_STEPS[step];

  useLayoutEffect(() => {
    if (!current) return;
    const measure = () => {
      const anchor = document.querySelector<HTMLElement>(`[data-tour-anchor="${current.anchor}"]`);
      const rect = anchor?.getBoundingClientRect() ?? null;
      const height = cardRef.current?.offsetHeight ?? 0;
      setLayout(tourLayout(rect, height, { width: window.innerWidth, height: window.innerHeight }));
    };
    measure();
    const frame = requestAnimationFrame(measure);
    window.addEventListener("resize", measure);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("resize", measure);
    };
  }, [current]);

  if (step === null || !current) return null;
  const last = step === TOUR_STEPS.length - 1;
  return (
    <div className="vx-tour-overlay">
      {layout?.spotlight && (
        <div
          className="vx-tour-spotlight"
          style={{ left: layout.spotlight.left, top: layout.spotlight.top, width: layout.spotlight.width, height: layout.spotlight.height }}
        />
      )}
      <div
        ref={cardRef}
        className={`vx-tour-popover${layout?.arrow ? ` has-arrow-${layout.arrow.side}` : ""}`}
        role="dialog"
        aria-label={`Guided Tour: ${current.title}`}
        data-tour-step-id={current.id}
        data-tour-anchor-target={current.anchor}
        style={{ left: layout?.card.left ?? 0, top: layout?.card.top ?? 0, width: CARD_WIDTH }}
      >
        {layout?.arrow && <span className={`vx-tour-arrow is-${layout.arrow.side}`} style={{ left: layout.arrow.x }} />}
        <p className="vx-muted">
          {step + 1} of {TOUR_STEPS.length}
        </p>
        <h2>{current.title}</h2>
        <p>{current.description}</p>
        <div className="vx-dialog-buttons">
          {!last && (
            <button type="button" className="vx-button is-ghost" onClick={() => shell.finishTour()}>
              Skip Tour
            </button>
          )}
          {step > 0 && (
            <button type="button" className="vx-button" onClick={() => shell.tourBack()}>
              Back
            </button>
          )}
          <button type="button" className="vx-button is-primary" onClick={() => shell.tourNext()}>
            {last ? "Done" : "Next"}
          </button>
        </div>
      </div>
    </div>
  );
}
