#include "vantrel/platform/speech_model_download.hpp"

namespace vantrel::platform {

namespace {

class HttpsSpeechModelDownloadService final : public speech::SpeechModelDownloadService {
 public:
  explicit HttpsSpeechModelDownloadService(std::shared_ptr<const HttpTransport> transport)
      : transport_(std::move(transport)) {}

  Result<ManifestResponse, std::string> fetch_manifest(std::string_view url) override {
    HttpRequest request;
    request.method = "GET";
    request.url = std::string(url);
    request.content_type = "application/json";
    request.accept = "application/json";
    request.user_agent = std::string(speech::kSpeechDownloadUserAgent);
    request.timeout_secs = 20;
    auto response = transport_->send(request);
    if (!response) return fail(response.error().message);
    return ManifestResponse{response->status, std::move(response->body)};
  }

  Result<void, std::string> download_file(std::string_view url, const std::filesystem::path& destination,
                                          std::uint64_t max_bytes) override {
    const HttpDownloadLimits limits{max_bytes, 180, std::string(speech::kSpeechDownloadUserAgent)};
    if (auto downloaded = https_download(url, destination, limits); !downloaded) return fail(downloaded.error().message);
    return {};
  }

 private:
  std::shared_ptr<const HttpTransport> transport_;
};

}  // namespace

std::unique_ptr<speech::SpeechModelDownloadService> make_speech_model_download_service(
    std::shared_ptr<const HttpTransport> transport) {
  return std::make_unique<HttpsSpeechModelDownloadService>(std::move(transport));
}

}  // namespace vantrel::platform
