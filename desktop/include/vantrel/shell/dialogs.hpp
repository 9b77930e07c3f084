#pragma once
// The native pickers the UI opens (a folder, a backup key, a backup) and the way a command on a
// pool thread asks a dialog of the UI thread. A picker runs on the UI thread and answers when
// the user does, from the dialog's response; none of them checks the app lock.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vantrel/platform/file_dialogs.hpp"
#include "vantrel/shell/app_state.hpp"

namespace vantrel::shell {

inline constexpr std::string_view kDefaultFolderPickerTitle = "Choose Folder";

// The chosen path as text, or none when the user cancelled.
using PickerAnswer = std::function<void(std::optional<std::string>)>;

// Folder picker titled `title` ("Choose Folder" when absent; an empty title stays empty),
// starting in the data root.
void handle_pick_folder(const DesktopAppState& state, platform::FileDialogs& dialogs,
                        const std::optional<std::string>& title, PickerAnswer answer);
// One ".vantrelkey" file, starting in the data root's "backups".
void handle_pick_key_file(const DesktopAppState& state, platform::FileDialogs& dialogs, PickerAnswer answer);
// One ".vantrelbackup" file, starting in the data root's "backups".
void handle_pick_backup_file(const DesktopAppState& state, platform::FileDialogs& dialogs, PickerAnswer answer);

// Where a dialog starts: the folder when it is one now, else the dialog's own choice.
std::optional<std::filesystem::path> dialog_start_folder(const std::filesystem::path& folder);

// Runs a closure on the UI thread, in order; a closure dropped unrun is never run.
using UiPost = std::function<void(std::function<void()>)>;

// Shows a dialog and waits for the user's choice (none when cancelled); for pool threads.
using DialogAsker = std::function<std::optional<std::filesystem::path>(platform::FileDialogRequest)>;

// Posts each dialog to the UI thread and waits for its answer. A dialog whose post is dropped
// unrun (the program is ending) answers none, so the waiting thread is let go.
DialogAsker dialog_asker_on_ui_thread(std::shared_ptr<platform::FileDialogs> dialogs, UiPost post);

}  // namespace vantrel::shell
