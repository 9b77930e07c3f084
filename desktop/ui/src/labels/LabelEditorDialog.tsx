// Creating or editing a label, and tagging a moment with a new one.
import { useRef, useState } from "react";
import { errorText } from "../bridge/transport";
import { useShell, useShellState } from "../shell/useShell";
import { Dialog, DialogHeader } from "../ui/Dialog";
import { Check } from "../ui/glyphs";

export const LABEL_COLORS = [
  { name: "Coral Red", color: "#FF5733" },
  { name: "Orange", color: "#FFA500" },
  { name: "Gold", color: "#FFD700" },
  { name: "Green", color: "#4CAF50" },
  { name: "Blue", color: "#2196F3" },
  { name: "Purple", color: "#9C27B0" },
  { name: "Pink", color: "#E91E63" },
  { name: "Cyan", color: "#00BCD4" },
  { name: "Brown", color: "#795548" },
  { name: "Slate", color: "#607D8B" },
];

export function LabelEditorDialog() {
  const shell = useShell();
  const editor = useShellState((s) => s.labelEditor)!;
  const editing = editor.editingLabel;
  const tagging = editor.assignToFrame;
  const [name, setName] = useState(editing?.name ?? "");
  const [color, setColor] = useState(editing?.color ?? LABEL_COLORS[0].color);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // A label created by an attempt whose tagging failed: a retry tags it (renaming it first when
  // the name or colour changed) instead of creating it again.
  const created = useRef<{ id: number; name: string; color: string } | null>(null);
  const title = editing ? "Edit Label" : "New Label";
  const close = () => shell.update({ labelEditor: null });

  const submit = async () => {
    const trimmed = name.trim();
    if (trimmed === "" || saving) return;
    setSaving(true);
    setError(null);
    try {
      if (editing) {
        await shell.call("update_label", { labelId: editing.id, name: trimmed, color });
        shell.showToast(`Updated “${trimmed}”`, "success");
      } else {
        const earlier = created.current;
        if (earlier === null) {
          created.current = { id: await shell.call("create_label", { name: trimmed, color }), name: trimmed, color };
        } else if (earlier.name !== trimmed || earlier.color !== color) {
          await shell.call("update_label", { labelId: earlier.id, name: trimmed, color });
          created.current = { ...earlier, name: trimmed, color };
        }
        if (tagging) await shell.call("assign_label", { filename: tagging.filename, labelId: created.current!.id });
        shell.showToast(tagging ? `Created & tagged “${trimmed}”` : `Created “${trimmed}”`, "success");
      }
      void shell.refreshLabelsAndNotes();
      void shell.reloadAtWindowStart();
      close();
    } catch (failure) {
      setError(errorText(failure));
      // A new label that exists now is shown in the lists even though tagging failed.
      if (created.current !== null) void shell.refreshLabelsAndNotes();
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog label={title} initialFocus="input" onEscape={close}>
      <DialogHeader title={title} onClose={close} />
      <input
        className="vx-text-field"
        type="text"
        placeholder="Label name"
        aria-label="Label name"
        value={name}
        disabled={saving}
        onChange={(event) => {
          setName(event.target.value);
          setError(null);
        }}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            void submit();
          }
        }}
      />
      <div className="vx-swatches" role="radiogroup" aria-label="Label color">
        {LABEL_COLORS.map((swatch) => {
          const chosen = swatch.color.toLowerCase() === color.toLowerCase();
          return (
            <button
              key={swatch.color}
              type="button"
              role="radio"
              aria-checked={chosen}
              title={swatch.name}
              aria-label={swatch.name}
              className={`vx-swatch${chosen ? " is-selected" : ""}`}
              style={{ background: swatch.color }}
              onClick={() => setColor(swatch.color)}
            >
              {chosen && <Check size={12} />}
            </button>
          );
        })}
      </div>
      {tagging && !editing && <p className="vx-muted">Will also tag the selected moment.</p>}
      {error !== null && (
        <div className="vx-banner is-critical" role="alert">
          {error}
        </div>
      )}
      <div className="vx-dialog-buttons">
        <button type="button" className="vx-button" onClick={close}>
          Cancel
        </button>
        <button type="button" className="vx-button is-primary" disabled={saving || name.trim() === ""} onClick={() => void submit()}>
          {saving ? "Saving…" : editing ? "Save" : "Create"}
        </button>
      </div>
    </Dialog>
  );
}
