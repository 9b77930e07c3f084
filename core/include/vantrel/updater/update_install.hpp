#pragma once
// Downloading, verifying and installing a published update, on the user's request only.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vantrel/common/result.hpp"
#include "vantrel/updater/update_check.hpp"

namespace vantrel::updater {

inline constexpr std::uint64_t kMaxUpdateArtifactBytes = 268435456;  // 256 MiB

// Starts an installer detached from this program, which exits soon after.
class UpdateInstallerLauncher {
 public:
  virtual ~UpdateInstallerLauncher() = default;
  // `program` is a path, or a bare name looked up in the absolute PATH entries only. The error
  // is the system's text.
  virtual Result<void, std::string> launch_update_installer(const std::filesystem::path& program,
                                                            std::span<const std::string> arguments) = 0;
};

// The restarted image is told which process it takes the place of, "--replaces-process=" + the
// id, so that its start waits for this one to end instead of handing itself to it.
std::string replaces_process_argument(pid_t pid);
// That process, from a command line after the program name: the first "--replaces-process="
// argument, when it holds a positive decimal id; nothing otherwise.
std::optional<pid_t> replaced_process_from_arguments(std::span<const std::string> arguments);

// The artifact's file name: the last segment of the URL's (percent-encoded) path, of ASCII
// letters, digits, "-", "." and "_" only, without "..".
Result<std::string, std::string> update_file_name_from_url(std::string_view url);

// "VantrelUpdate" in `cache_home`, made 0700 (with any missing parents); an existing one must be
// a folder of this user that no one else may enter.
Result<std::filesystem::path, std::string> prepare_update_staging(const std::optional<std::filesystem::path>& cache_home);

struct UpdateInstallation {
  InstallFacts facts;
  std::optional<std::filesystem::path> cache_home;  // $XDG_CACHE_HOME or ~/.cache
  std::string_view host;
  std::span<const std::uint8_t, 32> public_key;
};

// Checks, downloads, verifies and installs by channel. On failure the error is the text for
// the user; a partial download is removed and the installed program left as it was.
Result<UpdateInstallResult, std::string> download_and_install_update(const HttpsClient& transport,
                                                                     UpdateInstallerLauncher& launcher,
                                                                     std::string_view current_version,
                                                                     const UpdateInstallation& installation);
// This process's installation with the built-in update host and signing key.
Result<UpdateInstallResult, std::string> download_and_install_update(
    const HttpsClient& transport, UpdateInstallerLauncher& launcher, std::string_view current_version,
    const std::optional<std::filesystem::path>& cache_home);

}  // namespace vantrel::updater
