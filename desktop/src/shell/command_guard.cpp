#include "vantrel/shell/command_guard.hpp"

namespace vantrel::shell {

std::string_view command_refusal_text(CommandRefusal refusal) {
  switch (refusal) {
    case CommandRefusal::AppLocked: return kAppLockActive;
    case CommandRefusal::ArchiveNotOpen: return kArchiveNotOpen;
  }
  return kArchiveNotOpen;
}

Result<archive::ArchiveStore, CommandRefusal> guard_archive_command(const DesktopAppState& state) {
  if (!refuse_while_app_locked(state)) return fail(CommandRefusal::AppLocked);
  std::optional<archive::ArchiveStore> store = state.archive.get();
  if (!store) return fail(CommandRefusal::ArchiveNotOpen);
  return std::move(*store);
}

Result<archive::ArchiveStore, std::string> archive_for_command(const DesktopAppState& state) {
  auto store = guard_archive_command(state);
  if (!store) return fail(std::string(command_refusal_text(store.error())));
  return std::move(*store);
}

}  // namespace vantrel::shell
