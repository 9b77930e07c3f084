// The installed applications: their entries in the application folders, read without running
// anything.

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "vantrel/common/files.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/platform/desktop_entry.hpp"
#include "vantrel/platform/picker.hpp"

namespace vantrel::platform {

namespace {

constexpr int kDepthLimit = 3;
constexpr std::size_t kMaxInstalledEntries = 180;

// Entries whose names say they are not the application itself.
constexpr std::array<std::string_view, 6> kSkippedStemWords{"uninstall", "readme", "help", "website", "manual",
                                                            "vantrel"};
// Programs that start other programs rather than being one the user would exclude.
constexpr std::array<std::string_view, 4> kLaunchers{"sh", "bash", "dash", "xdg-open"};

struct NameParts {
  std::string_view stem;
  std::string_view extension;
};

// The text after the last "." is the extension; a name whose only "." leads has none.
std::optional<NameParts> split_file_name(std::string_view name) {
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return NameParts{name.substr(0, dot), name.substr(dot + 1)};
}

// The identifier an entry stands for, or nothing when it is not one to offer.
std::optional<std::string> entry_app_id(const ApplicationEntry& entry) {
  if (!entry.flatpak_id.empty()) {
    const std::string_view id = trim_white_space(entry.flatpak_id);
    if (id.empty()) return std::nullopt;
    return "aumid:" + ascii_lowercase(id);
  }
  if (!entry.program) return std::nullopt;
  const std::string name = entry.program->filename().string();
  if (name.empty() || !is_valid_utf8(name)) return std::nullopt;
  const std::string lower = ascii_lowercase(name);
  if (std::ranges::find(kLaunchers, lower) != kLaunchers.end() || lower.find("unins") != std::string::npos) {
    return std::nullopt;
  }
  return "exe:" + lower;
}

void consider_entry(const std::filesystem::path& file, std::vector<PickerCandidate>& entries) {
  const std::string file_name = file.filename().string();
  const std::optional<NameParts> parts = split_file_name(file_name);
  if (!parts || ascii_lowercase(parts->extension) != "desktop") return;
  if (!is_valid_utf8(parts->stem)) return;
  const std::string stem = ascii_lowercase(parts->stem);
  for (const std::string_view word : kSkippedStemWords) {
    if (stem.find(word) != std::string::npos) return;
  }
  const std::optional<ApplicationEntry> entry = read_application_entry(file);
  if (!entry || !entry->is_application || entry->no_display || entry->hidden) return;
  std::optional<std::string> app_id = entry_app_id(*entry);
  if (!app_id) return;
  std::string_view name = trim_white_space(entry->name);
  if (name.empty()) name = trim_white_space(parts->stem);
  entries.push_back({std::move(*app_id), std::string(name), "installed"});
}

}  // namespace

void scan_application_entries_dir(const std::filesystem::path& folder, int depth,
                                   std::vector<PickerCandidate>& entries) {
  if (depth >= kDepthLimit || entries.size() >= kMaxInstalledEntries) return;
  std::optional<DirListing> listing = DirListing::open(folder);
  if (!listing) return;
  while (const std::optional<std::filesystem::path> entry = collect_dir_entries(*listing)) {
    if (entries.size() >= kMaxInstalledEntries) return;
    struct stat target{};
    if (::stat(entry->c_str(), &target) != 0) continue;
    if (S_ISDIR(target.st_mode)) {
      // A linked folder is not entered: it could lead back up the tree.
      struct stat link{};
      if (::lstat(entry->c_str(), &link) == 0 && !S_ISLNK(link.st_mode)) {
        scan_application_entries_dir(*entry, depth + 1, entries);
      }
      continue;
    }
    consider_entry(*entry, entries);
  }
}

}  // namespace vantrel::platform
