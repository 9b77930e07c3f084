#pragma once
// What an update check tells the UI, how this copy of the program was installed, and what an
// installation did, with the JSON writers the commands answer with.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/common/json.hpp"

namespace vantrel::updater {

enum class UpdateStatusKind { UpToDate, Available, Error, Offline };
// "upToDate", "available", "error", "offline".
std::string_view update_status_text(UpdateStatusKind status);

struct UpdateCheckResult {
  UpdateStatusKind status = UpdateStatusKind::Error;
  std::string current_version{};
  std::optional<std::string> latest_version{};
  std::string channel_label{};
  bool can_self_update = false;
  std::string message{};
  std::optional<std::string> download_url{};
  std::optional<std::string> release_notes{};
  std::optional<std::uint64_t> size_bytes{};
  bool verified_signature = false;
  friend bool operator==(const UpdateCheckResult&, const UpdateCheckResult&) = default;
};

// How this copy was installed: the label shown to the user, whether a package manager keeps it
// up to date, and the update manifest's platform keys to try, in order. The texts are static.
struct InstallChannel {
  std::string_view label{};
  bool store_managed = false;
  std::vector<std::string_view> platform_keys{};
  friend bool operator==(const InstallChannel&, const InstallChannel&) = default;
};

struct UpdateInstallResult {
  bool applied = false;
  bool should_exit = false;  // always equal to applied
  std::string version{};
  std::optional<std::string> downloaded_path{};
  std::optional<std::string> install_command{};
  std::string message{};
  friend bool operator==(const UpdateInstallResult&, const UpdateInstallResult&) = default;
};

// Compact objects, every key present in field order, absent values as null.
void write_json(json::Writer& out, const UpdateCheckResult& result);
void write_json(json::Writer& out, const UpdateInstallResult& result);
std::string update_check_result_to_json(const UpdateCheckResult& result);
std::string update_install_result_to_json(const UpdateInstallResult& result);

}  // namespace vantrel::updater
