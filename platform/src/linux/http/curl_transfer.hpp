#pragma once
// One libcurl transfer, set up the same way for downloads and requests: https only (also
// after redirects), certificates and host names verified, HTTP/1.1, no signals, and the
// caller's time-out on connecting and on every wait for data.

#include <curl/curl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "https_rules.hpp"
#include "vantrel/common/result.hpp"

namespace vantrel::platform::curl_transfer {

using https_rules::TransferStage;

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

using WriteCallback = std::size_t (*)(char* data, std::size_t size, std::size_t count, void* context);

class Transfer {
 public:
  // Opens a transfer to `target`. The error is kInitFailed or kSetupFailed.
  static Result<Transfer, std::string> open(const https_rules::HttpsTarget& target, std::string_view user_agent,
                                            std::uint64_t timeout_ms, long buffer_size, WriteCallback on_body,
                                            void* context);

  [[nodiscard]] CURL* handle() const { return curl_.get(); }
  // Sets an option, keeping the first failure for perform() to report.
  template <class T>
  void set(CURLoption option, T value) {
    if (const CURLcode rc = curl_easy_setopt(curl_.get(), option, value); rc != CURLE_OK && setup_error_ == CURLE_OK) {
      setup_error_ = rc;
    }
  }

  // Sets a header-list option; the transfer keeps the list alive.
  void set_list(CURLoption option, HeaderList list);

  struct Failure {
    TransferStage stage;
    CURLcode code;
    std::string text;  // the stage's prefix and libcurl's description
  };
  // The first failure of an option set so far, as a kSetupFailed text.
  Result<void, std::string> setup_result() const;
  // Runs the transfer; a failure names the stage that failed.
  Result<void, Failure> perform();
  // The status of the last response, or a Status-stage failure.
  Result<long, Failure> status() const;

 private:
  Transfer() = default;
  std::unique_ptr<CURL, EasyDeleter> curl_;
  struct IdleWatch {
    https_rules::IdleTimer timer;
    bool expired = false;
  };
  static int on_progress(void* context, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent);

  // Both on the heap, so libcurl's pointers to them survive moves of the transfer.
  std::unique_ptr<std::array<char, CURL_ERROR_SIZE>> error_buffer_;
  std::unique_ptr<IdleWatch> idle_;
  std::vector<HeaderList> lists_;
  CURLcode setup_error_ = CURLE_OK;
};

}  // namespace vantrel::platform::curl_transfer
