// Executables on this machine: running processes (/proc) and the fixed folders.

#include <unistd.h>

#include <charconv>
#include <system_error>

#include "vantrel/common/files.hpp"
#include "vantrel/common/process.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/platform/icon_lookup.hpp"

namespace vantrel::platform {

namespace {

// The whole name must be a positive number: "1234" gives 1234, while "12a" stops early, "self" has
// no digits, and "0" or a number too large for pid_t is refused.
std::optional<pid_t> process_id_of(std::string_view entry_name) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(entry_name.data(), entry_name.data() + entry_name.size(), pid);
  if (error != std::errc() || end != entry_name.data() + entry_name.size() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

// Compares whole file names without regard to ASCII case and returns the first match in listing
// order, so which of several same-named programs wins is not defined.
std::optional<std::filesystem::path> exe_path_for_process_name(std::string_view name) {
  std::optional<DirListing> processes = DirListing::open("/proc");
  if (!processes) return std::nullopt;
  const std::string wanted = ascii_lowercase(name);
  while (const std::optional<std::filesystem::path> entry = collect_dir_entries(*processes)) {
    const std::optional<pid_t> pid = process_id_of(entry->filename().native());
    if (!pid) continue;
    const std::optional<std::string> exe = process_executable_path(*pid);
    if (!exe) continue;
    std::filesystem::path path(*exe);
    if (ascii_lowercase(path.filename().native()) != wanted) continue;
    std::error_code error;
    // A program's file can be gone while its process still runs. Such a match is passed over and
    // the search goes on to other processes.
    if (std::filesystem::is_regular_file(path, error)) return path;
  }
  return std::nullopt;
}

// The folder of this program's own executable comes first in the direct list, followed by the PATH
// entries in their order.
KnownFolders known_folders_of_this_system() {
  KnownFolders folders;
  if (const std::optional<std::string> own = process_executable_path(::getpid())) {
    folders.direct.push_back(std::filesystem::path(*own).parent_path());
  }
  for (std::filesystem::path& entry : absolute_path_entries()) folders.direct.push_back(std::move(entry));
  folders.roots.emplace_back("/opt");
  return folders;
}

}  // namespace vantrel::platform
