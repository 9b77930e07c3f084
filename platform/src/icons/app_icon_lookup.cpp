#include <mutex>

#include "vantrel/common/text.hpp"
#include "vantrel/platform/icon_lookup.hpp"
#include "vantrel/recording/exclusions.hpp"

namespace vantrel::platform {

namespace {

constexpr std::int64_t kMissWindowNs = 15'000'000'000;

// The file name a key stands for: the key without its "exe:" prefix.
std::string_view name_of_key(std::string_view key) {
  if (key.size() > 3 && key.starts_with("exe:")) key.remove_prefix(4);
  return trim_white_space(key);
}

// Only a plain file name may be looked up: it is joined to folders, so it must not climb out
// of them, and identifiers of other kinds ("aumid:", "uwp:", …) name no executable.
bool names_an_executable(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/:\0", 3)) == std::string_view::npos;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> AppIconLookup::icon_for_app(std::string_view app_id) {
  const std::string key = recording::normalize_app_id(app_id);
  if (key.empty() || key == "unknown") return std::nullopt;
  {
    std::shared_lock read(icons_mutex_);
    if (const auto it = icons_.find(key); it != icons_.end()) return it->second;
  }
  {
    std::shared_lock read(misses_mutex_);
    if (const auto it = misses_.find(key); it != misses_.end() && clock_.monotonic_ns() - it->second < kMissWindowNs) {
      return std::nullopt;
    }
  }
  std::optional<std::vector<std::uint8_t>> png = look_up(key);
  if (png) {
    {
      std::unique_lock write(misses_mutex_);
      misses_.erase(key);
    }
    std::unique_lock write(icons_mutex_);
    icons_[key] = *png;
    return png;
  }
  std::unique_lock write(misses_mutex_);
  misses_[key] = clock_.monotonic_ns();
  return std::nullopt;
}

AppIconLookup::CacheSizes AppIconLookup::cache_sizes() const {
  CacheSizes sizes;
  {
    std::shared_lock read(icons_mutex_);
    sizes.icons = icons_.size();
  }
  std::shared_lock read(misses_mutex_);
  sizes.misses = misses_.size();
  return sizes;
}

std::optional<std::vector<std::uint8_t>> AppIconLookup::look_up(const std::string& key) {
  if (key == "shell:desktop") return sources_.desktop_icon_png();
  const std::optional<std::string> path = executable_for(key);
  if (!path) return std::nullopt;
  return sources_.file_icon_png(*path);
}

std::optional<std::string> AppIconLookup::executable_for(const std::string& key) {
  const std::string name(name_of_key(key));
  const auto remembered_file = [&](std::string_view id) -> std::optional<std::string> {
    std::optional<std::string> path = sources_.remembered_exe_path(id);
    if (path && sources_.is_file(*path)) return path;
    return std::nullopt;
  };
  // The game client's web helper shows the client's own icon.
  if (name == "steam" || name == "steamwebhelper") {
    if (auto path = remembered_file("exe:steam")) return path;
    if (auto path = sources_.exe_path_for_process_name("steam")) return path;
  }
  if (auto path = remembered_file(key)) return path;
  if (!names_an_executable(name)) return std::nullopt;
  if (auto path = sources_.exe_path_for_process_name(name)) return path;
  if (auto path = sources_.installed_exe_path(name); path && sources_.is_file(*path)) return path;
  return sources_.find_exe_in_known_folders(name);
}

}  // namespace vantrel::platform
