#include "vantrel/platform/http.hpp"

namespace vantrel::platform {

namespace {

class HttpsHttpsClient final : public HttpsClient {
 public:
  explicit HttpsHttpsClient(std::shared_ptr<const HttpTransport> transport) : transport_(std::move(transport)) {}

  [[nodiscard]] Result<Response, std::string> get_json(std::string_view url, std::string_view user_agent,
                                                       std::uint64_t timeout_secs) const override {
    HttpRequest request;
    request.method = "GET";
    request.url = std::string(url);
    request.content_type = "application/json";
    request.accept = "application/json";
    request.user_agent = std::string(user_agent);
    request.timeout_secs = timeout_secs;
    auto response = transport_->send(request);
    if (!response) return fail(response.error().message);
    return Response{response->status, std::move(response->body)};
  }

  [[nodiscard]] Result<void, std::string> download(std::string_view url, const std::filesystem::path& destination,
                                                   std::uint64_t max_bytes, std::uint64_t timeout_secs,
                                                   std::string_view user_agent) const override {
    const HttpDownloadLimits limits{max_bytes, timeout_secs, std::string(user_agent)};
    if (auto downloaded = https_download(url, destination, limits); !downloaded) return fail(downloaded.error().message);
    return {};
  }

  [[nodiscard]] Result<void, std::string> download_into(std::string_view url, int file, std::uint64_t max_bytes,
                                                        std::uint64_t timeout_secs,
                                                        std::string_view user_agent) const override {
    const HttpDownloadLimits limits{max_bytes, timeout_secs, std::string(user_agent)};
    if (auto downloaded = https_download_into(url, file, limits); !downloaded) return fail(downloaded.error().message);
    return {};
  }

 private:
  std::shared_ptr<const HttpTransport> transport_;
};

}  // namespace

std::unique_ptr<HttpsClient> make_https_client(std::shared_ptr<const HttpTransport> transport) {
  return std::make_unique<HttpsHttpsClient>(std::move(transport));
}

}  // namespace vantrel::platform
