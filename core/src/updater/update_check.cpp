/*
 * Works out how the running program was installed, then uses that to decide whether and how to
 * look for an update. Facts about the process select a channel, whose platform keys pick the
 * artifact from a manifest fetched over HTTPS. Fetching, parsing and verification collapse into
 * four outcomes, which check_update_for_channel turns into a status, a message and details for
 * display. A store-managed channel is answered without a network request.
 */
#include "vantrel/updater/update_check.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "vantrel/common/process.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/updater/update_settings.hpp"

namespace vantrel::updater {

namespace {

// The manifest's keys name the system and this build's architecture.
#if defined(__x86_64__)
#define VANTREL_UPDATE_ARCHITECTURE "x86_64"
#elif defined(__aarch64__)
#define VANTREL_UPDATE_ARCHITECTURE "aarch64"
#else
#error "no update platform key for this architecture"
#endif
// Adjacent literals are joined at compile time, giving "linux-x86_64" here and
// "linux-x86_64-appimage" below on that architecture.
constexpr std::string_view kInstallerKey = "linux-" VANTREL_UPDATE_ARCHITECTURE;
constexpr std::string_view kAppImageKey = "linux-" VANTREL_UPDATE_ARCHITECTURE "-appimage";

// Has no platform keys, since a store-managed channel returns before any artifact is selected.
InstallChannel package_channel() { return {"Linux package", true, {}}; }
InstallChannel installer_channel() { return {"Linux Installer", false, {kInstallerKey}}; }

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

ManifestFetch fetch_outcome(ManifestFetch::Kind kind) {
  ManifestFetch fetch;
  fetch.kind = kind;
  return fetch;
}

ManifestFetch up_to_date(std::string latest_version) {
  ManifestFetch fetch = fetch_outcome(ManifestFetch::Kind::UpToDate);
  fetch.latest_version = std::move(latest_version);
  return fetch;
}

ManifestFetch fetch_failed(std::string message) {
  ManifestFetch fetch = fetch_outcome(ManifestFetch::Kind::Failed);
  fetch.message = std::move(message);
  return fetch;
}

}  // namespace

// Returns the AppImage path when both variables plausibly describe this very process. Child
// processes inherit environment variables, so they may belong to another AppImage that launched
// this program. The executable therefore has to lie inside the mounted directory.
std::optional<std::filesystem::path> running_app_image(const char* appimage, const char* appdir,
                                                       const std::optional<std::filesystem::path>& executable) {
  if (appimage == nullptr || *appimage != '/' || !is_valid_utf8(appimage)) return std::nullopt;
  struct stat info {};
  // Because lstat does not follow links, a symbolic link is refused here, as is a file that
  // belongs to another user.
  if (::lstat(appimage, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return std::nullopt;
  if (appdir == nullptr || *appdir != '/' || !executable) return std::nullopt;
  std::error_code error;
  const std::filesystem::path mount = std::filesystem::canonical(appdir, error);
  if (error) return std::nullopt;
  // The trailing slash makes the prefix end at a folder boundary, so a mount at /tmp/app does not
  // match /tmp/app2/bin/x.
  const std::string inside = mount.string() + "/";
  if (!executable->string().starts_with(inside)) return std::nullopt;
  return std::filesystem::path(appimage);
}

InstallFacts install_facts_of_this_process() {
  InstallFacts facts;
  facts.sandboxed = std::getenv("FLATPAK_ID") != nullptr || ::access("/.flatpak-info", F_OK) == 0;
  // If the path cannot be read, executable stays empty. That also rules out an AppImage in the
  // next step.
  if (const std::optional<std::string> exe = process_executable_path(::getpid())) facts.executable = *exe;
  facts.app_image = running_app_image(std::getenv("APPIMAGE"), std::getenv("APPDIR"), facts.executable);
  return facts;
}

// An AppImage is started through its image file, because the executable's own path lies inside the
// mount.
std::optional<std::filesystem::path> program_to_start(const InstallFacts& facts) {
  return facts.app_image ? facts.app_image : facts.executable;
}

// The order of the tests matters: a sandbox outranks everything else, and an AppImage is
// recognised before its folder is looked at. By folder alone, /usr/bin counts as a package, while
// /usr/local/bin and /opt count as installer locations.
InstallChannel detect_install_channel(const InstallFacts& facts) {
  if (facts.sandboxed) return package_channel();
  if (!facts.executable) return installer_channel();
  if (facts.app_image) return {"Linux AppImage", false, {kAppImageKey}};
  const std::string folder = facts.executable->parent_path().string() + "/";
  if (folder.starts_with("/usr/") && !folder.starts_with("/usr/local/")) return package_channel();
  return installer_channel();
}

InstallChannel detect_install_channel() { return detect_install_channel(install_facts_of_this_process()); }

ManifestFetch fetch_update_manifest(const HttpsClient& transport, std::string_view current_version,
                                    bool store_managed, std::span<const std::string_view> platform_keys,
                                    std::string_view host, std::span<const std::uint8_t, 32> public_key) {
  const std::string url = "https://" + std::string(host) + "/desktop-manifest.json";
  const auto response = transport.get_json(url, "VantrelDesktop/" + std::string(current_version), 10);
  if (!response) return fetch_outcome(ManifestFetch::Kind::Offline);
  // A missing manifest is treated as nothing published, so the current version is reported as the
  // latest.
  if (response->status == 404) return up_to_date(std::string(current_version));
  if (response->status != 200) {
    return fetch_failed("Update check returned HTTP " + std::to_string(response->status) + " from " + std::string(host) + ".");
  }
  const auto manifest = read_signed_update_manifest(
      std::string_view(reinterpret_cast<const char*>(response->body.data()), response->body.size()));
  if (!manifest) return fetch_failed("Update manifest could not be parsed.");

  // With no listed key published, the first one is checked so the error names it.
  const std::string key = select_platform_artifact(*manifest, platform_keys)
                              .value_or(platform_keys.empty() ? std::string() : std::string(platform_keys.front()));
  auto verified = verify_update_artifact(current_version, key, store_managed, host, public_key, *manifest);
  if (!verified) return fetch_failed("Update verification failed: " + verified.error().message);
  // The result has two layers: an error means verification failed, while success without a value
  // means there is no update to offer. That is why the update is dereferenced twice below.
  if (!*verified) return up_to_date(manifest->version);
  ManifestFetch fetch = fetch_outcome(ManifestFetch::Kind::Available);
  fetch.update = std::move(**verified);
  return fetch;
}

UpdateCheckResult check_update_for_channel(const HttpsClient& transport, std::string_view current_version,
                                           const InstallChannel& channel, std::string_view host,
                                           std::span<const std::uint8_t, 32> public_key) {
  UpdateCheckResult result;
  result.current_version = std::string(current_version);
  result.channel_label = std::string(channel.label);
  result.can_self_update = !channel.store_managed;
  if (channel.store_managed) {
    result.status = UpdateStatusKind::UpToDate;
    result.message = std::string(kPackageManagedMessage);
    result.latest_version = std::string(current_version);
    result.verified_signature = true;
    return result;
  }
  ManifestFetch fetch =
      fetch_update_manifest(transport, current_version, channel.store_managed, channel.platform_keys, host, public_key);
  switch (fetch.kind) {
    case ManifestFetch::Kind::UpToDate:
      result.status = UpdateStatusKind::UpToDate;
      result.message = "Vantrel v" + std::string(current_version) + " is up to date.";
      result.latest_version = std::move(fetch.latest_version);
      result.verified_signature = true;
      break;
    case ManifestFetch::Kind::Available: {
      // Dereferencing is valid because fetch_update_manifest fills update whenever it returns
      // Available.
      VerifiedUpdate& update = *fetch.update;
      result.status = UpdateStatusKind::Available;
      result.message = "Vantrel v" + update.version + " is available. " + std::string(update.install_hint);
      result.latest_version = update.version;
      result.download_url = update.artifact.url;
      // Notes made up of white space are left out, so release_notes keeps its initial value.
      if (!is_blank(update.notes)) result.release_notes = update.notes;
      result.size_bytes = update.artifact.size_bytes;
      // Replaces the value preset from the channel with the one determined during verification.
      result.can_self_update = update.can_self_update;
      result.verified_signature = true;
      break;
    }
    case ManifestFetch::Kind::Offline:
      result.status = UpdateStatusKind::Offline;
      // latest_version is not set for this outcome or for a failure, as no version was
      // established.
      result.message = "Unable to reach " + std::string(host) + " right now. Try again when online.";
      break;
    case ManifestFetch::Kind::Failed:
      result.status = UpdateStatusKind::Error;
      result.message = std::move(fetch.message);
      break;
  }
  return result;
}

UpdateCheckResult check_for_update(const HttpsClient& transport, std::string_view current_version) {
  return check_update_for_channel(transport, current_version, detect_install_channel(), kUpdateHost, kUpdatePublicKey);
}

}  // namespace vantrel::updater
