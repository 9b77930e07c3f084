#include "vantrel/shell/self_test.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "vantrel/archive/store.hpp"
#include "vantrel/common/files.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/shell/data_root.hpp"

namespace vantrel::shell {

namespace {
namespace fs = std::filesystem;

// Absolute, free of ".", ".." and a trailing slash and, where it exists, of links, so that
// no spelling passes the user's own root off as another.
std::optional<fs::path> folder_identity(const fs::path& folder) {
  std::error_code error;
  fs::path path = fs::weakly_canonical(fs::absolute(folder, error), error).lexically_normal();
  if (error) return std::nullopt;
  if (!path.has_filename() && path != path.root_path()) path = path.parent_path();
  return path;
}

// Unknown counts as the same, so a root that cannot be told apart is refused.
bool same_folder(const fs::path& a, const fs::path& b) {
  const auto left = folder_identity(a);
  const auto right = folder_identity(b);
  return !left || !right || *left == *right;
}

bool isolated_data_root() {
  const char* ephemeral = std::getenv("VANTREL_EPHEMERAL_SECRETS");
  if (ephemeral == nullptr || std::string_view(ephemeral) != "1") return false;
  const char* value = std::getenv("VANTREL_DATA_ROOT");
  if (value == nullptr || !is_valid_utf8(value) || trim_white_space(value).empty()) return false;
  const fs::path root(value);
  if (auto standard = default_data_root(); standard && same_folder(root, *standard)) return false;
  if (auto moved = resolve_data_root(); moved && same_folder(root, *moved)) return false;
  return true;
}

}  // namespace

std::optional<SelfTestRequest> self_test_request() {
  const char* value = std::getenv("VANTREL_SMOKE_E2E_REPORT");
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  const std::string_view trimmed = trim_white_space(value);
  if (trimmed.empty()) return std::nullopt;
  return SelfTestRequest{fs::path(std::string(trimmed)), isolated_data_root()};
}

std::optional<fs::path> smoke_report_path() {
  auto request = self_test_request();
  if (!request || !request->isolated) return std::nullopt;
  return std::move(request->report_path);
}

std::optional<std::string> self_test_refusal() {
  const auto request = self_test_request();
  if (!request || request->isolated) return std::nullopt;
  return std::string(
      "self-test mode needs a data root of its own (VANTREL_DATA_ROOT, neither the default nor the moved one) and "
      "VANTREL_EPHEMERAL_SECRETS=1");
}

void append_smoke_marker(const fs::path& data_root, std::string_view marker) {
  if (!smoke_report_path()) return;
  const std::string line = fmt::format("{:.3f} {}\n", archive::now_unix_seconds(), marker);
  const UniqueFd fd(::open((data_root / kSmokeTraceFileName).c_str(),
                           O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return;
  // One write of the whole line, so lines of different threads never interleave.
  [[maybe_unused]] const ssize_t written = ::write(fd.get(), line.data(), line.size());
}

}  // namespace vantrel::shell
