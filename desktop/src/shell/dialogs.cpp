#include "vantrel/shell/dialogs.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>

namespace vantrel::shell {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBackupsFolderName = "backups";

void pick(platform::FileDialogs& dialogs, platform::FileDialogRequest request, PickerAnswer answer) {
  dialogs.show(std::move(request), [answer = std::move(answer)](std::optional<fs::path> chosen) {
    answer(chosen ? std::optional<std::string>(chosen->string()) : std::nullopt);
  });
}

void pick_backup_part(const DesktopAppState& state, platform::FileDialogs& dialogs, std::string title,
                      platform::FileDialogFilter filter, PickerAnswer answer) {
  pick(dialogs,
       {.kind = platform::FileDialogKind::OpenFile,
        .title = std::move(title),
        .start_folder = dialog_start_folder(state.data_root.get() / kBackupsFolderName),
        .filters = {std::move(filter)}},
       std::move(answer));
}

// The one answer of one dialog, shared by the waiting thread and the UI thread's closures.
class DialogReply {
 public:
  void give(std::optional<fs::path> chosen) {
    std::lock_guard lock(mutex_);
    if (answered_) return;
    answered_ = true;
    chosen_ = std::move(chosen);
    cv_.notify_all();
  }
  std::optional<fs::path> wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return answered_; });
    return std::move(chosen_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool answered_ = false;
  std::optional<fs::path> chosen_;
};

// Held by the posted closure: dropped without the dialog having been shown, it answers none.
struct UnshownDialog {
  std::shared_ptr<DialogReply> reply;
  UnshownDialog(const UnshownDialog&) = delete;
  UnshownDialog& operator=(const UnshownDialog&) = delete;
  explicit UnshownDialog(std::shared_ptr<DialogReply> r) : reply(std::move(r)) {}
  ~UnshownDialog() {
    if (reply) reply->give(std::nullopt);
  }
};

}  // namespace

std::optional<fs::path> dialog_start_folder(const fs::path& folder) {
  std::error_code error;
  if (fs::is_directory(folder, error)) return folder;
  return std::nullopt;
}

void handle_pick_folder(const DesktopAppState& state, platform::FileDialogs& dialogs,
                        const std::optional<std::string>& title, PickerAnswer answer) {
  pick(dialogs,
       {.kind = platform::FileDialogKind::Folder,
        .title = title.value_or(std::string(kDefaultFolderPickerTitle)),
        .start_folder = dialog_start_folder(state.data_root.get())},
       std::move(answer));
}

void handle_pick_key_file(const DesktopAppState& state, platform::FileDialogs& dialogs, PickerAnswer answer) {
  pick_backup_part(state, dialogs, "Select Vantrel Backup Key", {"Vantrel Key", "vantrelkey"}, std::move(answer));
}

void handle_pick_backup_file(const DesktopAppState& state, platform::FileDialogs& dialogs, PickerAnswer answer) {
  pick_backup_part(state, dialogs, "Select Vantrel Backup", {"Vantrel Backup", "vantrelbackup"}, std::move(answer));
}

DialogAsker dialog_asker_on_ui_thread(std::shared_ptr<platform::FileDialogs> dialogs, UiPost post) {
  return [dialogs = std::move(dialogs), post = std::move(post)](platform::FileDialogRequest request) {
    auto reply = std::make_shared<DialogReply>();
    auto unshown = std::make_shared<UnshownDialog>(reply);
    post([dialogs, unshown, request = std::move(request)]() mutable {
      // From here on the dialog owns the answer.
      std::shared_ptr<DialogReply> shown = std::move(unshown->reply);
      dialogs->show(std::move(request), [shown](std::optional<fs::path> chosen) { shown->give(std::move(chosen)); });
    });
    unshown.reset();
    return reply->wait();
  };
}

}  // namespace vantrel::shell
