// The confirmation before a moment, a note or a label is deleted; for a moment it shows what
// else goes with it.
import { useState } from "react";
import type { SnapshotDeletionImpact } from "../bridge/records";
import { useNativeListener } from "../dom/listeners";
import type { DeleteTarget } from "../shell/state";
import { Dialog } from "../ui/Dialog";

export interface DeleteConfirmDialogProps {
  target: DeleteTarget;
  impact: SnapshotDeletionImpact | null;
  impactLoading: boolean;
  /** Deletes; resolves false when the program refused, which keeps the dialog open. */
  onConfirm: () => Promise<boolean>;
  onClose: () => void;
}

export function deleteDialogText(target: DeleteTarget): { title: string; text: string } {
  switch (target.kind) {
    case "moment":
      return {
        title: "Delete Timeline Moment?",
        text: "This permanently removes this moment and its indexed text from your local Timeline. This action cannot be undone.",
      };
    case "note":
      return {
        title: "Delete Note?",
        text: "This permanently removes this note from your local Timeline. This action cannot be undone.",
      };
    case "label":
      return {
        title: `Delete "${target.label.name}"?`,
        text: `This removes the label from ${target.label.frameCount} moment(s). Your moments themselves stay untouched.`,
      };
  }
}

export function DeleteConfirmDialog(p: DeleteConfirmDialogProps) {
  const [deleting, setDeleting] = useState(false);
  const { title, text } = deleteDialogText(p.target);

  const confirm = async () => {
    if (deleting) return;
    setDeleting(true);
    const done = await p.onConfirm();
    setDeleting(false);
    if (done) p.onClose();
  };

  // Seen before other handlers, so Enter and Escape act here and nowhere else.
  useNativeListener(
    window,
    "keydown",
    (event) => {
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        if (!deleting) p.onClose();
      } else if (event.key === "Enter") {
        const onButton = document.activeElement instanceof HTMLButtonElement;
        if (onButton) return;
        event.preventDefault();
        event.stopPropagation();
        if (!deleting && !p.impactLoading) void confirm();
      }
    },
    { capture: true },
  );

  const impact = p.target.kind === "moment" ? p.impact : null;
  return (
    <Dialog label={title} role="alertdialog" className="vx-confirm">
      <h2>{title}</h2>
      <p>{text}</p>
      {p.target.kind === "moment" && p.impactLoading && (
        <p className="vx-confirm-loading" role="status">
          <span className="vx-spinner" />
          Checking attached labels and notes…
        </p>
      )}
      {impact && (impact.labels.length > 0 || impact.notes.length > 0) && (
        <div className="vx-card">
          {impact.labels.length > 0 && (
            <>
              <h3>Labels on this moment</h3>
              <div className="vx-pills">
                {impact.labels.map((label) => (
                  <span key={label.id} className="vx-pill">
                    <span className="vx-color-dot" style={{ background: label.color }} />
                    {label.name}
                  </span>
                ))}
              </div>
            </>
          )}
          {impact.notes.length > 0 && (
            <>
              <h3>Attached notes</h3>
              <ul className="vx-impact-notes">
                {impact.notes.map((note) => (
                  <li key={note.id}>
                    {note.preview} <span className="vx-muted">{note.sharedWithOtherMoments ? "(shared)" : "(will delete)"}</span>
                  </li>
                ))}
              </ul>
            </>
          )}
        </div>
      )}
      <div className="vx-dialog-buttons">
        <button type="button" className="vx-button" disabled={deleting} onClick={p.onClose}>
          Cancel
        </button>
        <button type="button" className="vx-button is-critical" disabled={deleting} onClick={() => void confirm()}>
          {deleting ? "Deleting…" : "Delete"}
        </button>
      </div>
    </Dialog>
  );
}
