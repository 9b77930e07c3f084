// The one toast of the page, at the top left under the title bar.
import { CheckCircle, ErrorCircle, Info, Warning } from "../ui/glyphs";
import { useShellState } from "./useShell";

const ICONS = { info: Info, success: CheckCircle, warning: Warning, error: ErrorCircle };

export function ToastView() {
  const toast = useShellState((s) => s.toast);
  if (!toast) return null;
  const Icon = ICONS[toast.tone];
  return (
    <div key={toast.id} className={`vx-toast is-${toast.tone}`} role="status">
      <Icon size={16} />
      <span>{toast.message}</span>
    </div>
  );
}
