#pragma once
// The table the build generates from the web UI's files (embedded_ui.cpp in the build folder).

#include <string_view>
#include <vector>

#include "vantrel/context/app_context.hpp"

namespace vantrel::context {

const std::vector<EmbeddedUiEntry>& embedded_ui_entries();
// "'sha256-…'" of each script file, the form a content security policy admits it in.
const std::vector<std::string_view>& embedded_ui_script_hashes();

}  // namespace vantrel::context
