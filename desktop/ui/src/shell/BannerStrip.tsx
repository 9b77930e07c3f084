// Banners under the title bar: running on battery, and active-window detection unavailable.
import { useShell, useShellState } from "./useShell";

export const ATTRIBUTION_FALLBACK =
  "Your Wayland desktop restricts active-window detection, so per-app exclusions cannot automatically pause recording.";

export function BannerStrip() {
  const shell = useShell();
  const batteryVisible = useShellState((s) => s.snapshot.batterySaverBannerVisible && !s.batteryBannerDismissed);
  const attribution = useShellState((s) => s.snapshot.attribution);
  const unavailable = attribution.capability === "unavailable";
  if (!batteryVisible && !unavailable) return null;
  return (
    <div className="vx-banner-strip">
      {batteryVisible && (
        <div className="vx-banner is-warning" role="status">
          <span>Running on battery power. Enable Battery Saver to cut capture overhead.</span>
          <span className="vx-banner-actions">
            <button type="button" className="vx-button is-primary" onClick={() => void shell.applySettingsPatch({ batterySaverPolicy: "throttleOnBattery" })}>
              Enable Battery Saver
            </button>
            <button type="button" className="vx-button" onClick={() => shell.update({ batteryBannerDismissed: true })}>
              Not Now
            </button>
            <button
              type="button"
              className="vx-button"
              onClick={() => {
                shell.update({ batteryBannerDismissed: true });
                void shell.applySettingsPatch({ batteryBannerDismissed: true });
              }}
            >
              Don’t Show Again
            </button>
          </span>
        </div>
      )}
      {unavailable && (
        <div className="vx-banner is-warning" role="status">
          {attribution.unavailableReason ?? ATTRIBUTION_FALLBACK}
        </div>
      )}
    </div>
  );
}
