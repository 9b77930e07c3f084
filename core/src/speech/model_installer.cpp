/*
 * Downloads a speech model's files and installs them as one folder. fetch_and_install_speech_model
 * takes a lease, reads the manifest, fetches each file into a staging folder and passes the bytes
 * to install_speech_model. That function checks the digests, writes a new staging folder with a
 * marker, and renames it into place. The staging name depends only on the model, so the lease is
 * what keeps two downloads sharing one SpeechModelDownloads from overwriting each other.
 */
#include "vantrel/speech/model_installer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <fmt/format.h>

#include "vantrel/common/clock.hpp"
#include "vantrel/common/crypto.hpp"
#include "vantrel/common/files.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/common/url.hpp"
#include "vantrel/speech/model_manifest.hpp"

namespace vantrel::speech {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kCapMargin = 16'777'216;
constexpr std::uint64_t kCapCeiling = 2'147'483'648;
constexpr std::uint64_t kManifestTimeoutSecs = 20;
constexpr std::uint64_t kFileTimeoutSecs = 180;

SpeechError io_error(std::string detail) {
  SpeechError error;
  error.kind = SpeechError::Kind::Io;
  error.detail = std::move(detail);
  return error;
}

// Used for cleaning up, where a failed removal should not replace the error being reported.
void remove_quietly(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// Writes and flushes one file, never through a link planted at its name.
Result<void, std::string> write_flushed(const fs::path& path, std::span<const std::uint8_t> bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return fail(errno_text(path.string()));
  // A write may take only part of the data, so the span shrinks by what was written; an
  // interrupted call is simply repeated.
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return fail(errno_text(path.string()));
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  // Flushed here so that the contents are on disk before the folder is renamed into place.
  if (::fsync(fd.get()) != 0) return fail(errno_text(path.string()));
  return {};
}

// Hex digits may be written in either case, so the manifest's spelling need not match that of
// to_hex.
bool same_digest(std::string_view expected, std::string_view actual) {
  return equals_ignoring_ascii_case(expected, actual);
}

// The name is joined to the staging folder, so separators, colons and any ".." are refused. This
// also rejects a harmless name such as "a..b".
bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name.find("..") == std::string_view::npos &&
         name.find_first_of("/\\:") == std::string_view::npos;
}

bool is_on_host(std::string_view url, std::string_view host) {
  const auto parsed = parse_url(url);
  return parsed && parsed->scheme == "https" && !parsed->user && !parsed->password &&
         equals_ignoring_ascii_case(parsed->host, host);
}

}  // namespace

// A lease without an owner holds nothing. Otherwise its end frees the model for another download,
// under the mutex that try_begin uses.
SpeechModelDownloads::Lease::~Lease() {
  if (owner_ == nullptr) return;
  std::lock_guard lock(owner_->mutex_);
  owner_->running_.erase(model_);
}

std::optional<SpeechModelDownloads::Lease> SpeechModelDownloads::try_begin(SpeechModelId model) {
  std::lock_guard lock(mutex_);
  // insert reports whether the model was new to the set, so testing and claiming are one step
  // under the lock.
  if (!running_.insert(model).second) return std::nullopt;
  return std::optional<Lease>(std::in_place, *this, model);
}

// Allows some slack above the announced size, up to a fixed ceiling. The comparison comes before
// the addition so that a huge size cannot wrap to a small cap. 100,000,000 gives 116,777,216;
// anything near the 64-bit limit gives 2,147,483,648.
std::uint64_t speech_model_download_cap(std::uint64_t size_bytes) {
  const std::uint64_t padded = size_bytes > std::numeric_limits<std::uint64_t>::max() - kCapMargin
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : size_bytes + kCapMargin;
  return std::min(padded, kCapCeiling);
}

std::string speech_model_manifest_url(std::string_view download_host, SpeechModelId model) {
  return fmt::format("https://{}/models/speech/{}/manifest.json", download_host, speech_model_id_text(model));
}

// Builds the complete folder beside its final place and renames it at the end, so a half-written
// model does not appear under the model's name. Files are taken from memory, not from an earlier
// staging folder.
Result<fs::path, SpeechError> install_speech_model(const fs::path& speech_models_folder, SpeechModelId model,
                                                   std::span<const DownloadedModelFile> files,
                                                   std::uint64_t verified_at_unix) {
  const std::string id(speech_model_id_text(model));
  const fs::path model_folder = speech_models_folder / id;
  const fs::path staging = speech_models_folder / (".staging-" + id);
  // Leftovers of an interrupted run must not end up in the installed folder.
  remove_quietly(staging);
  std::error_code error;
  fs::create_directories(staging, error);
  if (error) return fail(io_error(staging.string() + ": " + error.message()));

  ModelReadyMarker marker{model, {}, verified_at_unix};
  for (const DownloadedModelFile& file : files) {
    const crypto::Sha256Digest digest = crypto::sha256(file.bytes);
    const std::string actual = to_hex(digest);
    // Checked before writing, so a file with the wrong digest does not reach the disk here.
    if (!same_digest(file.expected_sha256, actual)) {
      remove_quietly(staging);
      SpeechError mismatch;
      mismatch.kind = SpeechError::Kind::Sha256Mismatch;
      mismatch.file = file.name;
      mismatch.expected = file.expected_sha256;
      mismatch.actual = actual;
      return fail(mismatch);
    }
    if (auto written = write_flushed(staging / file.name, file.bytes); !written) {
      remove_quietly(staging);
      return fail(io_error(written.error()));
    }
    marker.verified_files.push_back({file.name, actual});
  }
  const std::string marker_text = model_ready_marker_to_json(marker);
  const std::span<const std::uint8_t> marker_bytes(reinterpret_cast<const std::uint8_t*>(marker_text.data()),
                                                   marker_text.size());
  // Written after the loop, so a marker exists only once every file has matched its digest and
  // been flushed.
  if (auto written = write_flushed(staging / kModelReadyMarkerName, marker_bytes); !written) {
    return fail(io_error(written.error()));
  }
  if (auto synced = sync_directory(staging); !synced) return fail(io_error(synced.error().message));
  // symlink_status looks at the entry itself, so even a dangling link is found, and remove_all
  // then deletes the link rather than its target. The old folder has to go first because a rename
  // cannot replace a folder that has contents.
  if (fs::exists(fs::symlink_status(model_folder))) {
    fs::remove_all(model_folder, error);
    if (error) return fail(io_error(model_folder.string() + ": " + error.message()));
  }
  fs::rename(staging, model_folder, error);
  if (error) return fail(io_error(model_folder.string() + ": " + error.message()));
  // The rename is recorded in the parent folder, so that one is synced to make it last through a
  // crash.
  if (auto synced = sync_directory(speech_models_folder); !synced) return fail(io_error(synced.error().message));
  return model_folder;
}

Result<std::string, std::string> fetch_and_install_speech_model(const HttpsClient& client,
                                                                SpeechModelDownloads& downloads,
                                                                std::string_view download_host,
                                                                const fs::path& speech_models_folder,
                                                                SpeechModelId model, Clock& clock) {
  const SpeechModelInfo& info = speech_model_info(model);
  const std::string id(speech_model_id_text(model));
  const fs::path model_folder = speech_models_folder / id;
  const fs::path staging = speech_models_folder / (".staging-" + id);
  // Held until the function returns. It must come before the first use of the staging folder,
  // which another running download of this model would be using.
  const auto lease = downloads.try_begin(model);
  if (!lease) return fail(fmt::format("A download of {} is already running.", info.name));

  auto response = client.get_json(speech_model_manifest_url(download_host, model), kSpeechDownloadUserAgent,
                                 kManifestTimeoutSecs);
  if (!response) {
    return fail(fmt::format("Speech model download unavailable ({}). You can also place verified ONNX model files in {}.",
                            response.error(), model_folder.string()));
  }
  if (response->status < 200 || response->status > 299) {
    return fail(fmt::format("Speech model bundle for {} is not yet published on {} (HTTP {}).", info.name, download_host,
                            response->status));
  }
  auto manifest = read_remote_model_manifest(
      std::string_view(reinterpret_cast<const char*>(response->body.data()), response->body.size()));
  if (!manifest) return fail("Invalid speech model manifest: " + manifest.error().message);
  // Otherwise the install would produce a folder with nothing but a marker in it.
  if (manifest->files.empty()) return fail(std::string("Speech model manifest contained no files"));

  remove_quietly(staging);
  std::error_code error;
  fs::create_directories(staging, error);
  if (error) return fail(error.message());

  std::vector<DownloadedModelFile> downloaded;
  for (const RemoteModelFile& entry : manifest->files) {
    // Must pass before the name is joined to the staging path below.
    if (!is_plain_file_name(entry.filename)) {
      remove_quietly(staging);
      return fail(std::string("Unsafe model filename in manifest"));
    }
    // The manifest carries no signature: its files are only fetched from the host that served it.
    if (!is_on_host(entry.url, download_host)) {
      remove_quietly(staging);
      return fail(std::string("Untrusted speech model download URL in manifest"));
    }
    const fs::path destination = staging / entry.filename;
    // The same cap limits both the download and reading the file back.
    const std::uint64_t cap = speech_model_download_cap(entry.size_bytes);
    if (auto fetched = client.download(entry.url, destination, cap, kFileTimeoutSecs, kSpeechDownloadUserAgent); !fetched) {
      remove_quietly(staging);
      return fail(fetched.error());
    }
    auto bytes = read_file_bytes(destination, cap);
    if (!bytes) {
      remove_quietly(staging);
      return fail(bytes.error().message);
    }
    // The bytes stay in memory because install_speech_model empties the staging folder before
    // writing. The manifest's digest travels along and is compared there.
    downloaded.push_back({entry.filename, std::move(*bytes), entry.sha256});
  }

  auto installed = install_speech_model(speech_models_folder, model, downloaded,
                                        static_cast<std::uint64_t>(clock.unix_seconds_whole()));
  // Some failures in install_speech_model leave the staging folder behind; after a success it has
  // been renamed and nothing is left to remove.
  remove_quietly(staging);
  if (!installed) return fail(format_speech_error(installed.error()));
  return fmt::format("Installed {} for offline voice transcription.", info.name);
}

}  // namespace vantrel::speech
