#pragma once
// The data folder shown in the desktop's file manager.

#include <filesystem>
#include <string>

#include "vantrel/common/result.hpp"
#include "vantrel/shell/app_state.hpp"

namespace vantrel::shell {

// open_data_folder: refused while the app lock is engaged; creates the data root when missing
// (a failure is ignored), opens it and answers its path.
Result<std::string, std::string> handle_open_data_folder(const DesktopAppState& state);

}  // namespace vantrel::shell
