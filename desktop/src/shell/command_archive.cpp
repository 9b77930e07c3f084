#include "command_archive.hpp"

#include "vantrel/shell/app_lock.hpp"

namespace vantrel::shell {

Result<archive::ArchiveStore, std::string> archive_for_command(const DesktopAppState& state) {
  if (auto unlocked = refuse_while_app_locked(state); !unlocked) return fail(std::move(unlocked.error()));
  std::optional<archive::ArchiveStore> store = state.archive.get();
  if (!store) return fail(std::string(kArchiveNotOpenText));
  return std::move(*store);
}

}  // namespace vantrel::shell
