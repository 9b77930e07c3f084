#include "vantrel/shell/folders.hpp"

#include "vantrel/common/files.hpp"
#include "vantrel/shell/app_lock.hpp"
#include "vantrel/shell/explorer.hpp"

namespace vantrel::shell {

Result<std::string, std::string> handle_open_data_folder(const DesktopAppState& state) {
  if (auto unlocked = refuse_while_app_locked(state); !unlocked) return fail(std::move(unlocked.error()));
  const std::filesystem::path root = state.data_root.get();
  (void)create_private_folders(root);
  open_in_explorer(root);
  return root.string();
}

}  // namespace vantrel::shell
