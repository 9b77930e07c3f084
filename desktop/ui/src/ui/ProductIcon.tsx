// The product icon: the dark variant under a dark appearance, following the system's preference
// live while the appearance is "system".
import { useSyncExternalStore } from "react";
import darkIcon from "../assets/vantrel-icon-dark.png";
import lightIcon from "../assets/vantrel-icon-light.png";
import { useShellState } from "../shell/useShell";

const DARK_QUERY = "(prefers-color-scheme: dark)";

function subscribeToScheme(run: () => void): () => void {
  const query = window.matchMedia(DARK_QUERY);
  query.addEventListener("change", run);
  return () => query.removeEventListener("change", run);
}

export function useDarkAppearance(): boolean {
  const appearance = useShellState((s) => s.settings.appearance);
  const systemDark = useSyncExternalStore(subscribeToScheme, () => window.matchMedia(DARK_QUERY).matches);
  return appearance === "dark" || (appearance === "system" && systemDark);
}

export function ProductIcon({ size = 64 }: { size?: number }) {
  const dark = useDarkAppearance();
  return (
    <img className="vx-product-icon" src={dark ? darkIcon : lightIcon} width={size} height={size} alt="Vantrel" draggable={false} />
  );
}
