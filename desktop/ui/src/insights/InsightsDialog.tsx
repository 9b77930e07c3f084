// Activity insights in a dialog of their own, from the settings-and-more menu.
import { useShell } from "../shell/useShell";
import { Dialog, DialogHeader } from "../ui/Dialog";
import { ShellInsightsView } from "./InsightsView";

export function InsightsDialog() {
  const shell = useShell();
  const close = () => shell.update({ modal: "none" });
  return (
    <Dialog label="Activity Insights" className="vx-dialog is-wide" onEscape={close}>
      <DialogHeader title="Activity Insights" onClose={close} />
      <ShellInsightsView />
    </Dialog>
  );
}
