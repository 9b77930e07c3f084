#include "vantrel/shell/explorer.hpp"

#include <fmt/format.h>

#include "vantrel/platform/system.hpp"

namespace vantrel::shell {

std::string file_uri(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  std::string uri = "file://";
  const std::string text = absolute.lexically_normal().native();
  for (const unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~' || c == '/';
    if (unreserved) {
      uri.push_back(static_cast<char>(c));
    } else {
      uri += fmt::format("%{:02X}", c);
    }
  }
  return uri;
}

void open_in_explorer(const std::filesystem::path& path) { (void)platform::shell_open(file_uri(path)); }

}  // namespace vantrel::shell
