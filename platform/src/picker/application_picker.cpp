#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "vantrel/common/text.hpp"
#include "vantrel/platform/attribution_rules.hpp"
#include "vantrel/platform/picker.hpp"

namespace vantrel::platform {

namespace {

using recording::normalize_app_id;

constexpr std::int64_t kCatalogueLifetimeNs = 60'000'000'000;

struct Suggestion {
  std::string_view app_id;
  std::string_view display_name;
};

// Applications people most often keep out of their history, under their executables'
// names on this system.
constexpr std::array<Suggestion, 22> kSuggestions{{
    {"exe:1password", "1Password"},
    {"exe:bitwarden", "Bitwarden"},
    {"exe:keepassxc", "KeePassXC"},
    {"exe:chrome", "Google Chrome"},
    {"exe:msedge", "Microsoft Edge"},
    {"exe:firefox", "Firefox"},
    {"exe:brave", "Brave Browser"},
    {"exe:arc", "Arc"},
    {"exe:signal-desktop", "Signal"},
    {"exe:whatsapp", "WhatsApp"},
    {"exe:telegram", "Telegram"},
    {"exe:slack", "Slack"},
    {"exe:discord", "Discord"},
    {"exe:code", "Visual Studio Code"},
    {"exe:notion", "Notion"},
    {"exe:obsidian", "Obsidian"},
    {"exe:outlook", "Outlook"},
    {"exe:beeper", "Beeper"},
    {"exe:spotify", "Spotify"},
    {"exe:zoom", "Zoom"},
    {"exe:ms-teams", "Microsoft Teams"},
    {"exe:windowsterminal", "Windows Terminal"},
}};

bool is_own_app(std::string_view key) {
  return key.find("vantrel-desktop") != std::string_view::npos ||
         key.find("com.halvernstone.vantrel") != std::string_view::npos || key == "exe:vantrel.exe" ||
         key == "exe:vantrel-ocr-worker";
}

struct MapEntry {
  std::string display_name;
  std::string source;
};

using PickerMap = std::map<std::string, MapEntry>;

}  // namespace

std::string display_name_from_app_id(std::string_view text) {
  std::string_view rest = text;
  if (rest.starts_with("exe:")) {
    rest.remove_prefix(4);
  } else if (rest.starts_with("desktop:")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("aumid:")) {
    rest.remove_prefix(6);
  }
  if (rest.ends_with(".exe")) {
    rest.remove_suffix(4);
  } else if (rest.size() >= 8 && rest.ends_with(".desktop")) {
    rest.remove_suffix(8);
  }
  if (rest.empty()) return std::string(text);
  return upper_first_character(rest);
}

std::unordered_set<std::string> normalise_app_id_set(std::span<const std::string> app_ids) {
  std::unordered_set<std::string> keys;
  for (const std::string& id : app_ids) {
    std::string key = normalize_app_id(id);
    if (!key.empty()) keys.insert(std::move(key));
  }
  return keys;
}

std::unordered_map<std::string, recording::TimedExclusion> normalise_timed_exclusion_map(
    std::span<const recording::TimedExclusion> exclusions) {
  std::unordered_map<std::string, recording::TimedExclusion> map;
  for (const recording::TimedExclusion& exclusion : exclusions) {
    std::string key = normalize_app_id(exclusion.canonical_id);
    if (!key.empty()) map.insert_or_assign(std::move(key), exclusion);
  }
  return map;
}

ApplicationPicker::ApplicationPicker(std::shared_ptr<ForegroundAttributor> attributor, Clock& clock,
                                     RootsFunction roots)
    : attributor_(std::move(attributor)), clock_(clock), roots_(std::move(roots)) {}

std::vector<ExcludableAppEntry> ApplicationPicker::list_picker_apps(std::span<const CapturedApp> captured,
                                                                   std::span<const std::string> permanent,
                                                                   std::span<const recording::TimedExclusion> timed) {
  const std::unordered_set<std::string> permanent_keys = normalise_app_id_set(permanent);
  const std::unordered_map<std::string, recording::TimedExclusion> timed_keys = normalise_timed_exclusion_map(timed);
  PickerMap map;

  for (const CapturedApp& app : captured) {
    std::string key = normalize_app_id(app.app_id);
    if (key.empty() || key == "unknown" || key == "shell:desktop" || is_own_app(key)) continue;
    map.try_emplace(std::move(key), MapEntry{display_name_from_app_id(app.name), "recent"});
  }

  std::vector<PickerCandidate> candidates;
  if (attributor_) {
    AttributionSnapshot snapshot = attributor_->attribution_snapshot(std::nullopt);
    if (snapshot.foreground) {
      candidates.push_back({snapshot.foreground->app_id, snapshot.foreground->display_name, "running"});
    }
    for (const AttributedApp& app : snapshot.visible_apps) candidates.push_back({app.app_id, app.display_name, "running"});
  }
  std::ranges::move(catalogue(), std::back_inserter(candidates));
  for (PickerCandidate& candidate : candidates) {
    std::string key = normalize_app_id(candidate.app_id);
    if (key.empty() || key == "shell:desktop" || is_own_app(key)) continue;
    map.try_emplace(std::move(key), MapEntry{std::move(candidate.display_name), std::move(candidate.source)});
  }

  for (const std::string& id : permanent) {
    std::string key = normalize_app_id(id);
    if (key.empty() || map.contains(key)) continue;
    std::string name = display_name_from_app_id(key);
    map.try_emplace(std::move(key), MapEntry{std::move(name), "excluded"});
  }
  for (const recording::TimedExclusion& exclusion : timed) {
    std::string key = normalize_app_id(exclusion.canonical_id);
    if (key.empty()) continue;
    map.try_emplace(std::move(key), MapEntry{exclusion.display_name, "excluded"});
  }

  std::vector<ExcludableAppEntry> list;
  list.reserve(map.size());
  for (auto& [key, entry] : map) {
    ExcludableAppEntry out;
    out.canonical_id = key;
    out.display_name = std::move(entry.display_name);
    out.source = std::move(entry.source);
    const bool is_permanent = permanent_keys.contains(key);
    if (const auto it = timed_keys.find(key); it != timed_keys.end()) {
      out.is_excluded = true;
      out.is_timed = !is_permanent;
      out.expires_at_unix = it->second.ends_at;
    } else {
      out.is_excluded = is_permanent;
    }
    list.push_back(std::move(out));
  }
  std::ranges::stable_sort(list, [](const ExcludableAppEntry& a, const ExcludableAppEntry& b) {
    if (a.is_excluded != b.is_excluded) return a.is_excluded;
    return ascii_lowercase(a.display_name) < ascii_lowercase(b.display_name);
  });
  return list;
}

std::vector<PickerCandidate> ApplicationPicker::catalogue() {
  {
    std::lock_guard lock(cache_mutex_);
    // A stored instant after the current one counts as fresh as well.
    if (cache_ && clock_.monotonic_ns() - cache_->built_at_ns < kCatalogueLifetimeNs) return cache_->entries;
  }
  std::vector<PickerCandidate> entries;
  for (const std::filesystem::path& root : roots_()) scan_application_entries_dir(root, 0, entries);
  for (const Suggestion& suggestion : kSuggestions) {
    entries.push_back({std::string(suggestion.app_id), std::string(suggestion.display_name), "suggested"});
  }
  const std::int64_t built_at = clock_.monotonic_ns();
  std::lock_guard lock(cache_mutex_);
  cache_ = Catalogue{built_at, entries};
  return entries;
}

}  // namespace vantrel::platform
