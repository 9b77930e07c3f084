// Pieces every settings pane uses: a titled row, a choice of values, and running a command whose
// answer or error becomes the status line.
import type { ReactNode } from "react";
export { Choice } from "../../ui/Choice";
import { errorText } from "../../bridge/transport";
import type { Shell } from "../../shell/shell";

export function SettingRow({ title, description, children }: { title: string; description?: ReactNode; children?: ReactNode }) {
  return (
    <div className="vx-setting-row">
      <div className="vx-setting-text">
        <strong>{title}</strong>
        {description !== undefined && <p className="vx-muted">{description}</p>}
      </div>
      {children !== undefined && <div className="vx-setting-control">{children}</div>}
    </div>
  );
}

/**
 * Runs a settings command: a text answer, or what `say` makes of the answer, becomes the status;
 * a failure becomes the status as its error text. Resolves the answer, or undefined on failure.
 */
export async function runAndSay<T>(shell: Shell, run: () => Promise<T>, say?: (value: T) => string | null): Promise<T | undefined> {
  try {
    const value = await run();
    const text = say ? say(value) : typeof value === "string" ? value : null;
    if (text !== null) shell.update({ settingsStatus: text });
    return value;
  } catch (error) {
    shell.update({ settingsStatus: errorText(error) });
    return undefined;
  }
}
