// Where the guided tour's card and spotlight go for an anchor.

export const CARD_WIDTH = 316;
export const CARD_HEIGHT = 146;
const GAP = 14;
const MARGIN = 14;

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface TourLayout {
  card: { left: number; top: number };
  /** The arrow's side of the card and its distance from the card's left; none when centred. */
  arrow: { side: "top" | "bottom"; x: number } | null;
  spotlight: Rect | null;
}

const clamp = (v: number, low: number, high: number) => Math.min(high, Math.max(low, v));

export function tourLayout(anchor: Rect | null, cardHeight: number, window: { width: number; height: number }): TourLayout {
  const height = cardHeight > 40 ? cardHeight : CARD_HEIGHT;
  if (!anchor || anchor.width <= 0 || anchor.height <= 0) {
    return {
      card: { left: Math.round((window.width - CARD_WIDTH) / 2), top: Math.round((window.height - height) / 2) },
      arrow: null,
      spotlight: null,
    };
  }
  const centre = anchor.left + anchor.width / 2;
  const left = Math.round(clamp(centre - CARD_WIDTH / 2, MARGIN, window.width - MARGIN - CARD_WIDTH));
  const arrowX = Math.round(clamp(centre - left, 22, CARD_WIDTH - 22));
  const above = anchor.top - GAP - height;
  const below = anchor.top + anchor.height + GAP;
  const lowInWindow = anchor.top + anchor.height / 2 > window.height * 0.55;
  let top: number;
  let side: "top" | "bottom";
  if (lowInWindow && above >= MARGIN) [top, side] = [above, "bottom"];
  else if (!lowInWindow && below + height <= window.height - MARGIN) [top, side] = [below, "top"];
  else if (above >= MARGIN) [top, side] = [above, "bottom"];
  else [top, side] = [clamp(below, MARGIN, window.height - MARGIN - height), "top"];
  const spotLeft = Math.max(2, Math.round(anchor.left - 3));
  const spotTop = Math.max(2, Math.round(anchor.top - 3));
  return {
    card: { left, top: Math.round(top) },
    arrow: { side, x: arrowX },
    spotlight: {
      left: spotLeft,
      top: spotTop,
      width: Math.min(Math.round(anchor.width + 6), window.width - spotLeft - 2),
      height: Math.min(Math.round(anchor.height + 6), window.height - spotTop - 2),
    },
  };
}
