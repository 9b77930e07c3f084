// What the moment's menu, the Ctrl+C key and the delete confirmation do, with their toasts.
import type { LabelSummary, TimelineFrameSummary } from "../bridge/records";
import { errorText } from "../bridge/transport";
import { copyText } from "../dom/clipboard";
import type { DeleteTarget, ToastTone } from "../shell/state";
import type { StateAndCommands } from "../shell/store";

/** What these actions are given of the shell. */
export interface MomentActionHost extends StateAndCommands {
  showToast(message: string, tone?: ToastTone): void;
  refreshLabelsAndNotes(): Promise<void>;
  refreshStorage(): Promise<void>;
  reloadAtWindowStart(): Promise<void>;
}

export async function copyFrameImage(shell: MomentActionHost, frame: TimelineFrameSummary): Promise<void> {
  try {
    await shell.call("copy_frame_image", { filename: frame.filename });
    shell.showToast("Image Copied");
  } catch (error) {
    shell.showToast(`Couldn’t copy image: ${errorText(error)}`, "error");
  }
}

export async function saveFrameImage(shell: MomentActionHost, frame: TimelineFrameSummary): Promise<void> {
  try {
    const path = await shell.call("save_frame_image_as", { filename: frame.filename });
    if (path !== null) shell.showToast(`Saved ${path.split(/[/\\]/).pop() ?? path}`, "success");
  } catch (error) {
    shell.showToast(`Couldn’t save image: ${errorText(error)}`, "error");
  }
}

export async function copyScreenText(shell: MomentActionHost, frame: TimelineFrameSummary): Promise<void> {
  try {
    const text = await shell.call("get_frame_ocr_text", { filename: frame.filename });
    if (text === null || text.trim() === "") {
      shell.showToast("No recognized text on this moment");
      return;
    }
    await copyText(text);
    shell.showToast("Text Copied");
  } catch {
    shell.showToast("Couldn’t copy screen text", "error");
  }
}

/** Tags or untags the moment; the toast follows only a success, the refresh follows either way. */
export async function toggleLabel(shell: MomentActionHost, frame: TimelineFrameSummary, label: LabelSummary, assigned: boolean): Promise<void> {
  try {
    const args = { filename: frame.filename, labelId: label.id };
    if (assigned) await shell.call("unassign_label", args);
    else await shell.call("assign_label", args);
    shell.showToast(assigned ? `Removed “${label.name}” label` : `Tagged with “${label.name}”`);
  } catch {
    // The refresh below shows what the moment carries.
  }
  void shell.refreshLabelsAndNotes();
  void shell.reloadAtWindowStart();
}

export async function copyNoteText(shell: MomentActionHost, text: string): Promise<void> {
  try {
    await copyText(text);
    shell.showToast("Note Text Copied");
  } catch {
    // Nothing was copied, so nothing is said.
  }
}

/** Deletes what the confirmation names; false when the program refused. */
export async function deleteConfirmed(shell: MomentActionHost, target: DeleteTarget): Promise<boolean> {
  try {
    if (target.kind === "moment") {
      await shell.call("delete_snapshot", { filename: target.frame.filename });
      shell.showToast("Moment Deleted");
      void shell.reloadAtWindowStart();
      void shell.refreshStorage();
      void shell.refreshLabelsAndNotes();
    } else if (target.kind === "note") {
      await shell.call("delete_note", { noteId: target.note.id });
      shell.showToast("Note Deleted");
      void shell.refreshLabelsAndNotes();
      void shell.reloadAtWindowStart();
    } else {
      await shell.call("delete_label", { labelId: target.label.id });
      const filtered = shell.getState().selectedLabelIds.includes(target.label.id);
      // Leaving the filter reloads the tail by itself.
      if (filtered) shell.update((s) => ({ selectedLabelIds: s.selectedLabelIds.filter((id) => id !== target.label.id) }));
      shell.showToast("Label Deleted");
      void shell.refreshLabelsAndNotes();
      if (!filtered) void shell.reloadAtWindowStart();
    }
    return true;
  } catch {
    return false;
  }
}
