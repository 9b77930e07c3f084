#include "vantrel/shell/data_root.hpp"

#include <unistd.h>

#include <array>
#include <system_error>

#include "environment.hpp"
#include "vantrel/common/files.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/platform/xdg.hpp"

namespace vantrel::shell {

namespace {
namespace fs = std::filesystem;

constexpr std::uint64_t kMaxPointerBytes = 64 * 1024;

}  // namespace

Result<fs::path, std::string> user_data_folder() {
  if (auto folder = platform::xdg::data_home()) return *folder;
  return fail(std::string(
      "no data folder for this user: XDG_DATA_HOME and HOME are unset or not absolute, and the password "
      "database names no home; set VANTREL_DATA_ROOT"));
}

Result<fs::path, std::string> default_data_root() {
  auto folder = user_data_folder();
  if (!folder) return fail(folder.error());
  return *folder / "Vantrel" / "VantrelData";
}

std::optional<fs::path> data_root_pointer_path() {
  auto folder = user_data_folder();
  if (!folder) return std::nullopt;
  return *folder / "Vantrel" / "data_root.txt";
}

std::optional<fs::path> resolve_data_root() {
  const auto pointer = data_root_pointer_path();
  if (!pointer) return std::nullopt;
  const auto bytes = read_file_bytes(*pointer, kMaxPointerBytes, LinkPolicy::Refuse);
  if (!bytes) return std::nullopt;
  const std::string_view text =
      trim_white_space(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (text.empty()) return std::nullopt;
  const fs::path root(text);
  std::error_code error;
  const fs::file_status status = fs::symlink_status(root, error);
  if (error || !fs::is_directory(status)) return std::nullopt;
  return root;
}

Result<void, std::string> write_data_root_pointer(const fs::path& root) {
  const auto pointer = data_root_pointer_path();
  if (!pointer) return {};
  if (auto made = create_private_folders(pointer->parent_path()); !made) return fail(made.error().message);
  if (auto written = write_file_atomically(*pointer, root.native(), 0600); !written) {
    return fail(written.error().message);
  }
  return {};
}

std::optional<fs::path> data_root_variable() {
  auto value = utf8_variable("VANTREL_DATA_ROOT");
  if (!value || trim_white_space(*value).empty()) return std::nullopt;
  return fs::path(std::move(*value));
}

Result<fs::path, std::string> choose_data_root() {
  if (auto chosen = data_root_variable()) return *chosen;
  if (auto moved = resolve_data_root()) return *moved;
  return default_data_root();
}

std::string local_host_name() {
  for (const char* name : {"COMPUTERNAME", "HOSTNAME"}) {
    if (auto value = utf8_variable(name)) return *value;
  }
  std::array<char, 256> buffer{};
  if (::gethostname(buffer.data(), buffer.size() - 1) == 0 && buffer[0] != '\0') return std::string(buffer.data());
  return "Vantrel-linux";
}

}  // namespace vantrel::shell
