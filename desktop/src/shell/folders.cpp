#include "vantrel/shell/folders.hpp"

#include "vantrel/common/files.hpp"
#include "vantrel/platform/system.hpp"
#include "vantrel/shell/app_lock.hpp"

namespace vantrel::shell {

void open_in_explorer(const std::filesystem::path& path) {
  const std::filesystem::path absolute = path.is_absolute() ? path : std::filesystem::absolute(path);
  if (const auto uri = platform::file_uri_of(absolute)) (void)platform::shell_open(*uri);
}

Result<std::string, std::string> handle_open_data_folder(const DesktopAppState& state) {
  if (auto unlocked = refuse_while_app_locked(state); !unlocked) return fail(std::move(unlocked.error()));
  const std::filesystem::path root = state.data_root.get();
  (void)create_private_folders(root);
  open_in_explorer(root);
  return root.string();
}

}  // namespace vantrel::shell
