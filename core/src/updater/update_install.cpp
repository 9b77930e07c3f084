/*
 * Fetches an update manifest, downloads the artifact it offers, checks the bytes and puts the file
 * in place, then starts the program that finishes the update. The longer
 * download_and_install_update drives these steps in order, and the shorter one supplies this
 * process's own facts, host and key. One PartFile carries the download throughout: its descriptor
 * is written, then hashed, then renamed, so verification has to come before install_as. An
 * AppImage is replaced where it lies, while other installs go through a staging folder, where the
 * file's extension picks the installer to launch or leaves the file saved.
 */
#include "vantrel/updater/update_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

#include "vantrel/common/files.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/common/url.hpp"
#include "vantrel/updater/update_settings.hpp"

namespace vantrel::updater {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kDownloadTimeoutSecs = 180;

// Spelled out as ASCII ranges so that the locale has no say. A slash is not in the set, so an
// accepted name stays a single path component.
bool is_safe_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// Reads errno, so call it straight after the failed system call, before another call can change
// it.
std::string last_error() { return os_error_text(errno); }

// Makes `folder` and its missing parents, each private to this user.
bool make_private_folders(const fs::path& folder) {
  struct stat info {};
  // stat follows links and the type is not looked at here; prepare_update_staging checks the last
  // folder itself afterwards.
  if (::stat(folder.c_str(), &info) == 0) return true;
  // The root is its own parent, so comparing the two ends the recursion there. With ~/.cache
  // missing, ~/.cache/VantrelUpdate first makes ~/.cache and then itself.
  if (folder.has_parent_path() && folder.parent_path() != folder && !make_private_folders(folder.parent_path())) {
    return false;
  }
  // EEXIST counts as success because another process may make the folder between the stat and this
  // call.
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// The download's own file, from its exclusive creation to its rename: the descriptor it was
// written through is the one verified, made runnable and flushed, so nothing that takes its
// name meanwhile is installed.
class PartFile {
 public:
  // `folder` opened once; the part is created there and must not exist (never through a link).
  static Result<PartFile, std::string> create(const fs::path& folder, std::string name) {
    // Later calls name files relative to this descriptor, so they stay in this folder even if its
    // path is renamed.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return fail(last_error());
    ::unlinkat(dir.get(), name.c_str(), 0);  // a part an earlier run of this id left
    // O_EXCL refuses a name that already exists, links included. O_RDWR is needed because the
    // download writes through this descriptor and verification reads back through it.
    UniqueFd file(::openat(dir.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) return fail(last_error());
    return PartFile(std::move(dir), std::move(file), std::move(name));
  }
  PartFile(PartFile&&) noexcept = default;
  PartFile& operator=(PartFile&&) noexcept = delete;
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  // Removed unless it was renamed into place, and only while its name is still this file's.
  ~PartFile() {
    // Callers just return on failure and leave the cleanup to this. After a rename the part's name
    // is gone, so installed_ skips the removal.
    if (dir_.valid() && !installed_ && still_named()) ::unlinkat(dir_.get(), name_.c_str(), 0);
  }

  [[nodiscard]] int fd() const { return file_.get(); }

  // Flushed, then renamed onto `target` (a name in the same folder), replacing it, while the
  // part's name still stands for this file; then the folder is flushed. `mode` first when given.
  Result<void, std::string> install_as(const std::string& target, std::optional<mode_t> mode) {
    // Set before the flush and the rename, so the target never appears under its name without its
    // final mode.
    if (mode && ::fchmod(file_.get(), *mode) != 0) return fail(last_error());
    // The contents reach the disk before the rename; otherwise a crash could leave the target's
    // name on an incomplete file.
    if (::fsync(file_.get()) != 0) return fail(last_error());
    if (!still_named()) return fail(std::string("the downloaded file was replaced before it was installed"));
    // Both names are in one folder, so the rename stays on one file system and swaps the target in
    // a single step.
    if (::renameat(dir_.get(), name_.c_str(), dir_.get(), target.c_str()) != 0) return fail(last_error());
    // Set before the folder is flushed: if that flush fails an error is returned, but the rename
    // stands and there is no part left to remove.
    installed_ = true;
    if (::fsync(dir_.get()) != 0) return fail(last_error());
    return {};
  }

 private:
  PartFile(UniqueFd dir, UniqueFd file, std::string name)
      : dir_(std::move(dir)), file_(std::move(file)), name_(std::move(name)) {}

  // Whether the part's name in the folder still stands for the file this holds open.
  [[nodiscard]] bool still_named() const {
    // Device and inode together identify a file, and the open descriptor keeps the inode from
    // being reused. A link put under the name is compared as itself, not as what it points to.
    struct stat ours {};
    struct stat named {};
    return ::fstat(file_.get(), &ours) == 0 && ::fstatat(dir_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           ours.st_dev == named.st_dev && ours.st_ino == named.st_ino;
  }

  UniqueFd dir_;
  UniqueFd file_;
  std::string name_;
  bool installed_ = false;
};

// For the branches that launched a program; the branch that only saves the file builds its result
// with false in the first two places.
UpdateInstallResult applied(const std::string& version, const fs::path& path, std::string message) {
  return {true, true, version, path.string(), std::nullopt, std::move(message)};
}

Result<void, std::string> launch(UpdateInstallerLauncher& launcher, const fs::path& program,
                                 std::span<const std::string> arguments) {
  if (auto started = launcher.launch_update_installer(program, arguments); !started) {
    return fail("Failed launching update installer " + program.string() + ": " + started.error());
  }
  return {};
}

constexpr std::string_view kReplacesProcessPrefix = "--replaces-process=";

}  // namespace

// For pid 4321 this gives "--replaces-process=4321", which replaced_process_from_arguments reads
// back.
std::string replaces_process_argument(pid_t pid) { return std::string(kReplacesProcessPrefix) + std::to_string(pid); }

// Only the first argument with the prefix is considered; if its number is malformed the result is
// empty, even when a later one is well formed.
std::optional<pid_t> replaced_process_from_arguments(std::span<const std::string> arguments) {
  const auto named =
      std::ranges::find_if(arguments, [](std::string_view a) { return a.starts_with(kReplacesProcessPrefix); });
  if (named == arguments.end()) return std::nullopt;
  const std::string_view digits = std::string_view(*named).substr(kReplacesProcessPrefix.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  // The whole rest must be one positive number that fits pid_t: "12x" stops early, an empty rest
  // does not parse, and 0 or a negative names no single process.
  if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  return pid;
}

// Takes the last path component: "/dl/Vantrel-2.1.0.msi" gives "Vantrel-2.1.0.msi", while "/dl/"
// leaves nothing and fails. The result becomes part of local file names, hence the strict
// character check.
Result<std::string, std::string> update_file_name_from_url(std::string_view url) {
  const auto parsed = parse_url(url);
  if (!parsed) return fail("Invalid update URL: " + parsed.error().message);
  const std::string& path = parsed->path;
  if (path.empty() || path.front() != '/') return fail(std::string("Update URL missing filename"));
  // The path is known to start with a slash, so rfind finds one and the + 1 cannot wrap.
  const std::string name(trim_white_space(std::string_view(path).substr(path.rfind('/') + 1)));
  if (name.empty()) return fail(std::string("Update URL missing filename"));
  if (name.find("..") != std::string::npos || !std::ranges::all_of(name, is_safe_name_character)) {
    return fail(std::string("Update filename contains unsafe characters"));
  }
  return name;
}

Result<fs::path, std::string> prepare_update_staging(const std::optional<fs::path>& cache_home) {
  if (!cache_home) return fail(std::string("no cache folder: neither XDG_CACHE_HOME nor a home folder is known"));
  const fs::path staging = *cache_home / "VantrelUpdate";
  if (!make_private_folders(staging)) return fail(staging.string() + ": " + last_error());
  struct stat info {};
  // lstat, unlike the stat used while making folders, sees a link as a link, so a link under the
  // staging name fails the folder test.
  if (::lstat(staging.c_str(), &info) != 0) return fail(staging.string() + ": " + last_error());
  // The mask picks the group and other bits: 0755 & 077 is 055 and is refused, 0700 gives 0 and
  // passes.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    return fail(staging.string() + " is not a folder private to this user");
  }
  return staging;
}

Result<UpdateInstallResult, std::string> download_and_install_update(const HttpsClient& transport,
                                                                     UpdateInstallerLauncher& launcher,
                                                                     std::string_view current_version,
                                                                     const UpdateInstallation& installation) {
  const InstallChannel channel = detect_install_channel(installation.facts);
  // Installs managed by a store are turned away before any network request.
  if (channel.store_managed) return fail(std::string(kPackageManagedMessage));
  const std::string user_agent = "VantrelDesktop/" + std::string(current_version);
  const std::optional<fs::path>& app_image = installation.facts.app_image;

  ManifestFetch fetch = fetch_update_manifest(transport, current_version, channel.store_managed, channel.platform_keys,
                                              installation.host, installation.public_key);
  switch (fetch.kind) {
    // Having nothing to install is returned through the error side, so callers get this text as a
    // failure.
    case ManifestFetch::Kind::UpToDate:
      return fail("Vantrel v" + std::string(current_version) + " is already up to date.");
    case ManifestFetch::Kind::Offline:
      return fail("Unable to reach " + std::string(installation.host) + " right now.");
    case ManifestFetch::Kind::Failed:
      return fail(std::move(fetch.message));
    case ManifestFetch::Kind::Available:
      break;
  }
  // update and artifact refer into fetch, which therefore has to live until the last result is
  // built.
  const VerifiedUpdate& update = *fetch.update;
  const SignedPlatformArtifact& artifact = update.artifact;
  // Checked before a file is created or a byte is fetched; a size of 0 is refused too.
  if (artifact.size_bytes < 1 || artifact.size_bytes > kMaxUpdateArtifactBytes) {
    return fail("Update artifact size (" + std::to_string(artifact.size_bytes) + " bytes) is outside allowed bounds.");
  }
  auto name = update_file_name_from_url(artifact.url);
  if (!name) return fail(std::move(name.error()));

  fs::path folder;
  if (app_image) {
    // The part must lie beside the image, because a rename cannot cross file systems.
    folder = app_image->parent_path();
  } else {
    auto staging = prepare_update_staging(installation.cache_home);
    if (!staging) return fail("Failed creating update staging directory: " + staging.error());
    folder = std::move(*staging);
  }
  // The process id keeps two running instances apart: pid 4321 might use
  // ".vantrel-update-4321-Vantrel-2.1.0.msi.part".
  auto part = PartFile::create(folder, ".vantrel-update-" + std::to_string(::getpid()) + "-" + *name + ".part");
  if (!part) return fail("create temp file failed: " + part.error());
  if (auto downloaded = transport.download_into(artifact.url, part->fd(),
                                                std::min(artifact.size_bytes, kMaxUpdateArtifactBytes),
                                                kDownloadTimeoutSecs, user_agent);
      !downloaded) {
    return fail(std::move(downloaded.error()));
  }
  if (auto verified = verify_update_payload(artifact, part->fd()); !verified) {
    return fail("Downloaded update failed SHA-256 verification: " + verified.error().message);
  }

  if (app_image) {
    // Runnable as the image was.
    struct stat image {};
    if (::stat(app_image->c_str(), &image) != 0) return fail("Failed replacing AppImage atomically: " + last_error());
    // The image keeps its own file name, whatever the download was called. The mask drops the file
    // type bits, so 0100755 becomes 0755.
    if (auto replaced = part->install_as(app_image->filename().string(), image.st_mode & 07777); !replaced) {
      return fail("Failed replacing AppImage atomically: " + replaced.error());
    }
    const std::vector<std::string> arguments{replaces_process_argument(::getpid())};
    // By now the new image is in place, so a failed launch returns an error without bringing the
    // old one back.
    if (auto started = launch(launcher, *app_image, arguments); !started) return fail(std::move(started.error()));
    return applied(update.version, *app_image, "Vantrel v" + update.version + " verified and applied. Restarting now...");
  }

  const fs::path final_path = folder / *name;
  // No mode is given, so the saved file keeps the 0600 it was created with.
  if (auto finalized = part->install_as(*name, std::nullopt); !finalized) {
    return fail("Failed finalizing verified update file: " + finalized.error());
  }
  // Lowercased so that "Setup.EXE" is also recognised as an installer.
  const std::string lower = ascii_lowercase(*name);
  if (lower.ends_with(".exe")) {
    const std::vector<std::string> arguments{"/S", "/RELAUNCH"};
    if (auto started = launch(launcher, final_path, arguments); !started) return fail(std::move(started.error()));
    return applied(update.version, final_path,
                   "Vantrel v" + update.version + " verified (Ed25519 + SHA-256). Installing and restarting...");
  }
  if (lower.ends_with(".msi")) {
    // An .msi is not a program itself, so msiexec.exe is launched and given the file's path.
    const std::vector<std::string> arguments{"/i", final_path.string()};
    if (auto started = launch(launcher, "msiexec.exe", arguments); !started) return fail(std::move(started.error()));
    return applied(update.version, final_path,
                   "Vantrel v" + update.version + " MSI verified (Ed25519 + SHA-256). Launching installer...");
  }
  // Any other extension launches nothing; the message tells the user where the file is.
  return UpdateInstallResult{false, false, update.version, final_path.string(), std::nullopt,
                             "Verified Vantrel v" + update.version + " saved to " + final_path.string() + "."};
}

Result<UpdateInstallResult, std::string> download_and_install_update(const HttpsClient& transport,
                                                                     UpdateInstallerLauncher& launcher,
                                                                     std::string_view current_version,
                                                                     const std::optional<fs::path>& cache_home) {
  return download_and_install_update(transport, launcher, current_version,
                                     {install_facts_of_this_process(), cache_home, kUpdateHost, kUpdatePublicKey});
}

}  // namespace vantrel::updater
