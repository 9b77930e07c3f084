#include "vantrel/shell/self_test.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <string_view>
#include <system_error>

#include "environment.hpp"
#include "vantrel/archive/store.hpp"
#include "vantrel/common/files.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/shell/data_root.hpp"

namespace vantrel::shell {

namespace {
namespace fs = std::filesystem;

// The folder a path names: links resolved as far as they exist, without "." or ".." and
// without a trailing separator.
fs::path resolved_folder(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  if (error) resolved = path;
  resolved = resolved.lexically_normal();
  if (!resolved.has_filename() && resolved != resolved.root_path()) resolved = resolved.parent_path();
  return resolved;
}

bool same_folder(const fs::path& a, const fs::path& b) { return resolved_folder(a) == resolved_folder(b); }

bool isolated_run() {
  const auto ephemeral = utf8_variable("VANTREL_EPHEMERAL_SECRETS");
  if (ephemeral != "1") return false;
  const auto root = data_root_variable();
  if (!root) return false;
  if (auto own = default_data_root(); own && same_folder(*root, *own)) return false;
  if (auto moved = resolve_data_root(); moved && same_folder(*root, *moved)) return false;
  return true;
}

// The trimmed report path asked for, isolated or not.
std::optional<fs::path> requested_report_path() {
  const auto value = utf8_variable("VANTREL_SMOKE_E2E_REPORT");
  if (!value) return std::nullopt;
  const std::string_view path = trim_white_space(*value);
  if (path.empty()) return std::nullopt;
  return fs::path(path);
}

}  // namespace

std::optional<fs::path> smoke_report_path() {
  auto path = requested_report_path();
  if (!path || !isolated_run()) return std::nullopt;
  return path;
}

std::optional<std::string> self_test_refusal() {
  if (!requested_report_path() || isolated_run()) return std::nullopt;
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
