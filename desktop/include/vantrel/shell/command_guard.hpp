#pragma once
// The guard every shell command that reaches the archive begins with: the app-lock flag, then
// the archive slot, each read under its own lock and released at once, so no command holds
// either while it works. It hands back the open store's handles (copies sharing the write
// state, the read pool and the coordinator): a command that runs while the archive is closed,
// reset or moved either sees none or finishes on the archive whose handles it took.

#include <string>
#include <string_view>
#include <type_traits>

#include "vantrel/archive/store.hpp"
#include "vantrel/common/result.hpp"
#include "vantrel/shell/app_lock.hpp"
#include "vantrel/shell/app_state.hpp"

namespace vantrel::shell {

inline constexpr std::string_view kArchiveNotOpen = "Archive is not open";

// Why the guard turned a command away. Commands whose rule answers something else in either
// case (an empty list, a status code) look at the reason; the others answer its text.
enum class CommandRefusal { AppLocked, ArchiveNotOpen };

// "App Lock is active" or "Archive is not open".
std::string_view command_refusal_text(CommandRefusal refusal);

// The app lock first (engaged: AppLocked, before the archive is looked at), then the archive
// slot (empty: ArchiveNotOpen); neither lock is held when it returns.
Result<archive::ArchiveStore, CommandRefusal> guard_archive_command(const DesktopAppState& state);
// The same with the refusal as its text, for the commands that answer it unchanged.
Result<archive::ArchiveStore, std::string> archive_for_command(const DesktopAppState& state);

// A thin body whole: the guard, then `operation(store)`, which answers an ArchiveResult; a
// refusal or an archive error becomes its display text.
template <class Operation>
auto run_archive_command(const DesktopAppState& state, Operation&& operation)
    -> Result<typename std::invoke_result_t<Operation, const archive::ArchiveStore&>::value_type, std::string> {
  auto store = archive_for_command(state);
  if (!store) return fail(std::move(store.error()));
  auto outcome = std::forward<Operation>(operation)(static_cast<const archive::ArchiveStore&>(*store));
  if (!outcome) return fail(outcome.error().display());
  if constexpr (std::is_void_v<typename decltype(outcome)::value_type>) {
    return {};
  } else {
    return std::move(*outcome);
  }
}

}  // namespace vantrel::shell
