#pragma once
// A transport that answers from the test's script and writes down what it was asked.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "vantrel/updater/update_check.hpp"

namespace vantrel::updater::testing {

class ScriptedTransport final : public HttpsClient {
 public:
  struct Request {
    std::string url;
    std::string user_agent;
    std::uint64_t timeout_secs = 0;
  };
  struct Download {
    std::string url;
    std::filesystem::path destination;
    std::uint64_t max_bytes = 0;
    std::uint64_t timeout_secs = 0;
    std::string user_agent;
  };

  // The manifest answer: a response, or a failure (no status at all).
  Result<Response, std::string> manifest = fail(std::string("no route to host"));
  // What the artifact URL serves; more than max_bytes fails like the real client's cap.
  std::string payload;
  std::optional<std::string> download_error;

  // Runs once the payload is written, with the file's path: another program at work meanwhile.
  std::function<void(const std::filesystem::path&)> after_download;

  mutable std::vector<Request> requests;
  mutable std::vector<Download> downloads;

  void serve(std::uint16_t status, std::string body) {
    manifest = Response{status, std::vector<std::uint8_t>(body.begin(), body.end())};
  }

  [[nodiscard]] Result<Response, std::string> get_json(std::string_view url, std::string_view user_agent,
                                                       std::uint64_t timeout_secs) const override {
    requests.push_back({std::string(url), std::string(user_agent), timeout_secs});
    return manifest;
  }

  // The updater never hands the transport a name to write to.
  [[nodiscard]] Result<void, std::string> download(std::string_view, const std::filesystem::path&, std::uint64_t,
                                                   std::uint64_t, std::string_view) const override {
    ADD_FAILURE() << "the updater downloaded to a path";
    return fail(std::string("download to a path"));
  }

  [[nodiscard]] Result<void, std::string> download_into(std::string_view url, int file, std::uint64_t max_bytes,
                                                        std::uint64_t timeout_secs,
                                                        std::string_view user_agent) const override {
    std::error_code ignored;
    const std::filesystem::path destination =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(file), ignored);
    downloads.push_back({std::string(url), destination, max_bytes, timeout_secs, std::string(user_agent)});
    if (download_error) return fail(*download_error);
    if (payload.size() > max_bytes) return fail(std::string("body larger than the limit"));
    if (::write(file, payload.data(), payload.size()) != static_cast<ssize_t>(payload.size())) {
      return fail(std::string("write download chunk failed"));
    }
    if (after_download) after_download(destination);
    return {};
  }
};

}  // namespace vantrel::updater::testing
