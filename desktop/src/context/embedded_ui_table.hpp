#pragma once
// The table the build generates from the web UI's files (embedded_ui.cpp in the build folder).

#include <span>
#include <string_view>
#include <vector>

namespace vantrel::context {

struct EmbeddedUiEntry {
  std::string_view path;                // "/index.html", "/assets/…"
  std::span<const unsigned char> brotli;  // the file compressed with Brotli
};

const std::vector<EmbeddedUiEntry>& embedded_ui_entries();
// "'sha256-…'" of each script file, the form a content security policy admits it in.
const std::vector<std::string_view>& embedded_ui_script_hashes();

}  // namespace vantrel::context
