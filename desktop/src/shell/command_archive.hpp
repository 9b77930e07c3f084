#pragma once
// The start of every command here that reaches the archive: the app lock, then the archive
// slot, each read under its own lock and released before the command's work.

#include <string>

#include "vantrel/archive/store.hpp"
#include "vantrel/common/result.hpp"
#include "vantrel/shell/app_state.hpp"

namespace vantrel::shell {

inline constexpr std::string_view kArchiveNotOpenText = "Archive is not open";

// The open archive's handles, or "App Lock is active" / "Archive is not open".
Result<archive::ArchiveStore, std::string> archive_for_command(const DesktopAppState& state);

}  // namespace vantrel::shell
