#pragma once
// Speech models fetched from the download host: a manifest of files, each downloaded into the
// model's staging folder, verified by its digest and swapped into place with its ready
// marker, so a model folder is only ever replaced by a complete, verified set.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/common/https_client.hpp"
#include "vantrel/common/result.hpp"
#include "vantrel/speech/speech_models.hpp"

namespace vantrel {
class Clock;
}

namespace vantrel::speech {

inline constexpr std::string_view kSpeechDownloadUserAgent = "VantrelDesktop/2.3.2";

// At most one download per model at a time: two would share one staging folder.
class SpeechModelDownloads {
 public:
  class Lease {
   public:
    Lease(SpeechModelDownloads& owner, SpeechModelId model) : owner_(&owner), model_(model) {}
    Lease(Lease&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), model_(other.model_) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    ~Lease();

   private:
    SpeechModelDownloads* owner_;
    SpeechModelId model_;
  };
  std::optional<Lease> try_begin(SpeechModelId model);

 private:
  std::mutex mutex_;
  std::set<SpeechModelId> running_;
};

struct DownloadedModelFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::string expected_sha256;
};

// Per-file download cap: size + 16 MiB (saturating), never above 2 GiB.
std::uint64_t speech_model_download_cap(std::uint64_t size_bytes);

// "https://" + host + "/models/speech/" + id + "/manifest.json".
std::string speech_model_manifest_url(std::string_view download_host, SpeechModelId model);

// Verifies each file, writes it and the ready marker into the staging folder, flushes them,
// then replaces the model folder. Returns the model folder.
Result<std::filesystem::path, SpeechError> install_speech_model(const std::filesystem::path& speech_models_folder,
                                                               SpeechModelId model,
                                                               std::span<const DownloadedModelFile> files,
                                                               std::uint64_t verified_at_unix);

// The download command's work: the answer text, or the error text shown to the user. File
// URLs must be https on `download_host` itself.
Result<std::string, std::string> fetch_and_install_speech_model(const HttpsClient& client,
                                                                SpeechModelDownloads& downloads,
                                                                std::string_view download_host,
                                                                const std::filesystem::path& speech_models_folder,
                                                                SpeechModelId model, Clock& clock);

}  // namespace vantrel::speech
