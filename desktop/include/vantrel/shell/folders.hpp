#pragma once
// Showing the program's folders in the desktop's file manager.

#include <filesystem>
#include <string>

#include "vantrel/common/result.hpp"
#include "vantrel/shell/app_state.hpp"

namespace vantrel::shell {

// Opens the folder (or file) with the desktop's default handler for it, without waiting; a
// handler that does not start is ignored.
void open_in_explorer(const std::filesystem::path& path);

// open_data_folder: refused while the app lock is engaged; creates the data root when missing
// (a failure is ignored), opens it and answers its path.
Result<std::string, std::string> handle_open_data_folder(const DesktopAppState& state);

}  // namespace vantrel::shell
