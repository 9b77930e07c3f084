#pragma once
// How this copy was installed, and whether a newer signed version is published for it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/common/https_client.hpp"
#include "vantrel/common/result.hpp"
#include "vantrel/updater/records.hpp"
#include "vantrel/updater/verification.hpp"

namespace vantrel::updater {

inline constexpr std::string_view kPackageManagedMessage = "Updates are managed by your system's package manager.";

// What the channel is told from.
struct InstallFacts {
  bool sandboxed = false;  // FLATPAK_ID is set or /.flatpak-info exists
  std::optional<std::filesystem::path> executable;  // the running executable, links resolved
  std::optional<std::filesystem::path> app_image;   // running_app_image()
};

// The application image this process runs from: `appimage` ($APPIMAGE) counts only as an
// absolute UTF-8 path to a regular file (not a link) owned by this user, and only while the
// running executable lies inside `appdir` ($APPDIR). Anything else could point the update at
// a file that is not this program.
std::optional<std::filesystem::path> running_app_image(const char* appimage, const char* appdir,
                                                       const std::optional<std::filesystem::path>& executable);

InstallFacts install_facts_of_this_process();

// The file a later start of this program runs (start at login): the application image itself,
// not its temporary mount; otherwise the running executable.
std::optional<std::filesystem::path> program_to_start(const InstallFacts& facts);

// First match wins: sandboxed, or an executable under /usr/ (but not /usr/local/), is a
// package the system manages; an unknown executable or a plain copy takes the installer key;
// an application image its own key.
InstallChannel detect_install_channel(const InstallFacts& facts);
InstallChannel detect_install_channel();

struct ManifestFetch {
  enum class Kind { UpToDate, Available, Offline, Failed };
  Kind kind = Kind::Offline;
  std::string latest_version;  // UpToDate
  std::optional<VerifiedUpdate> update;  // Available
  std::string message;  // Failed
};

ManifestFetch fetch_update_manifest(const HttpsClient& transport, std::string_view current_version,
                                    bool store_managed, std::span<const std::string_view> platform_keys,
                                    std::string_view host, std::span<const std::uint8_t, 32> public_key);

// Never fails: every failure is a status. A store-managed channel sends no request.
UpdateCheckResult check_update_for_channel(const HttpsClient& transport, std::string_view current_version,
                                           const InstallChannel& channel, std::string_view host,
                                           std::span<const std::uint8_t, 32> public_key);
// This installation's channel, the built-in update host and signing key.
UpdateCheckResult check_for_update(const HttpsClient& transport, std::string_view current_version);

}  // namespace vantrel::updater
