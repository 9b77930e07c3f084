// An application's icon from the program, or a stand-in when there is none.
import { useState } from "react";
import { appIconUrl } from "../shell/media";
import { fallbackColor, fallbackLetter, IconFailures, isDesktopApp } from "../shell/appIcon";
import { useShell } from "../shell/useShell";
import { Monitor } from "./glyphs";

/** Icons that failed to load, shared by every icon of the page. */
const failures = new IconFailures();

interface AppIconProps {
  bundleId: string | null | undefined;
  appName: string | null | undefined;
  size?: number;
  className?: string;
  title?: string;
}

export function AppIcon({ bundleId, appName, size = 16, className, title }: AppIconProps) {
  const shell = useShell();
  const url = appIconUrl(bundleId, shell.env.windows);
  const [failedUrl, setFailedUrl] = useState<string | null>(null);
  const extra = className ? ` ${className}` : "";
  if (url && failedUrl !== url && !failures.hasFailed(url, Date.now())) {
    return (
      <img
        className={`vx-app-icon${extra}`}
        src={url}
        width={size}
        height={size}
        alt=""
        title={title}
        draggable={false}
        decoding="async"
        onError={() => {
          failures.record(url, Date.now());
          setFailedUrl(url);
        }}
      />
    );
  }
  if (isDesktopApp(bundleId, appName)) {
    return (
      <span className={`vx-app-icon-desktop${extra}`} title={title} style={{ width: size, height: size }}>
        <Monitor size={Math.max(11, Math.round(size * 0.72))} />
      </span>
    );
  }
  return (
    <span
      className={`vx-app-icon-fallback${extra}`}
      title={title}
      aria-hidden={title ? undefined : true}
      style={{
        width: size,
        height: size,
        fontSize: Math.max(9, Math.round(size * 0.56)),
        background: fallbackColor(bundleId, appName),
      }}
    >
      {fallbackLetter(bundleId, appName)}
    </span>
  );
}
