// Small line glyphs drawn inline, so the page needs no icon font or image for them.
import type { CSSProperties, ReactNode } from "react";

interface GlyphProps {
  size?: number;
  className?: string;
  style?: CSSProperties;
}

function glyph(paths: ReactNode, filled = false) {
  return function Glyph({ size = 16, className, style }: GlyphProps) {
    return (
      <svg
        className={className ? `vx-glyph ${className}` : "vx-glyph"}
        style={style}
        width={size}
        height={size}
        viewBox="0 0 24 24"
        fill={filled ? "currentColor" : "none"}
        stroke={filled ? "none" : "currentColor"}
        strokeWidth={2}
        strokeLinecap="round"
        strokeLinejoin="round"
        aria-hidden="true"
        focusable="false"
      >
        {paths}
      </svg>
    );
  };
}

export const ChevronDown = glyph(<path d="M6 9l6 6 6-6" />);
export const ChevronRight = glyph(<path d="M9 6l6 6-6 6" />);
export const ChevronLeft = glyph(<path d="M15 6l-6 6 6 6" />);
export const Clock = glyph(
  <>
    <circle cx="12" cy="12" r="9" />
    <path d="M12 7v5l3 2" />
  </>,
);
export const AppsGrid = glyph(
  <>
    <rect x="4" y="4" width="6" height="6" rx="1" />
    <rect x="14" y="4" width="6" height="6" rx="1" />
    <rect x="4" y="14" width="6" height="6" rx="1" />
    <rect x="14" y="14" width="6" height="6" rx="1" />
  </>,
);
export const Tag = glyph(
  <>
    <path d="M3 12V4h8l10 10-8 8L3 12z" />
    <circle cx="7.5" cy="7.5" r="1.5" />
  </>,
);
export const TagFilled = glyph(<path d="M3 12V4h8l10 10-8 8L3 12z" />, true);
export const Note = glyph(
  <>
    <path d="M6 3h9l4 4v14H6z" />
    <path d="M9 12h7M9 16h5" />
  </>,
);
export const Mic = glyph(
  <>
    <rect x="9" y="3" width="6" height="11" rx="3" />
    <path d="M5 11a7 7 0 0014 0M12 18v3" />
  </>,
);
export const Search = glyph(
  <>
    <circle cx="11" cy="11" r="7" />
    <path d="M20 20l-4-4" />
  </>,
);
export const Gear = glyph(
  <>
    <circle cx="12" cy="12" r="3" />
    <path d="M12 2v3M12 19v3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M2 12h3M19 12h3M4.9 19.1L7 17M17 7l2.1-2.1" />
  </>,
);
export const Monitor = glyph(
  <>
    <rect x="3" y="4" width="18" height="12" rx="2" />
    <path d="M8 20h8M12 16v4" />
  </>,
);
export const Rewind = glyph(<path d="M11 6L4 12l7 6V6zM20 6l-7 6 7 6V6z" />, true);
export const Forward = glyph(<path d="M13 6l7 6-7 6V6zM4 6l7 6-7 6V6z" />, true);
export const Info = glyph(
  <>
    <circle cx="12" cy="12" r="9" />
    <path d="M12 11v6M12 7.5v.5" />
  </>,
);
export const Check = glyph(<path d="M5 12l5 5 9-10" />);
export const CheckCircle = glyph(
  <>
    <circle cx="12" cy="12" r="9" />
    <path d="M8 12l3 3 5-6" />
  </>,
);
export const Warning = glyph(
  <>
    <path d="M12 3l10 18H2L12 3z" />
    <path d="M12 10v5M12 18v.5" />
  </>,
);
export const ErrorCircle = glyph(
  <>
    <circle cx="12" cy="12" r="9" />
    <path d="M9 9l6 6M15 9l-6 6" />
  </>,
);
export const Close = glyph(<path d="M6 6l12 12M18 6L6 18" />);
export const Play = glyph(<path d="M7 5l12 7-12 7V5z" />, true);
export const Pause = glyph(<path d="M7 5h4v14H7zM13 5h4v14h-4z" />, true);
export const Stop = glyph(<rect x="6" y="6" width="12" height="12" rx="1" />, true);
export const Plus = glyph(<path d="M12 5v14M5 12h14" />);
export const Minus = glyph(<path d="M5 12h14" />);
export const Trash = glyph(<path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13" />);
export const Pencil = glyph(<path d="M4 20l4-1 11-11-3-3L5 16l-1 4z" />);
export const Lock = glyph(
  <>
    <rect x="5" y="11" width="14" height="10" rx="2" />
    <path d="M8 11V8a4 4 0 018 0v3" />
  </>,
);
export const Fingerprint = glyph(
  <path d="M12 4a7 7 0 00-7 7v2M19 11a7 7 0 00-3-5.7M12 8a3 3 0 00-3 3v3a8 8 0 001 4M15 11v2a11 11 0 01-1 5M12 11v3a6 6 0 01-1 4" />,
);
export const Copy = glyph(
  <>
    <rect x="8" y="8" width="12" height="12" rx="2" />
    <path d="M16 8V5a1 1 0 00-1-1H5a1 1 0 00-1 1v10a1 1 0 001 1h3" />
  </>,
);
export const NowArrow = glyph(<path d="M5 12h12M13 7l5 5-5 5M20 5v14" />);
