#pragma once
// The rules of the HTTPS operations that do not depend on the library doing the transfer:
// which URLs are accepted and where they lead, time-outs, body caps and error texts.

#include <cstdint>
#include <string>
#include <string_view>

#include "vantrel/common/result.hpp"

namespace vantrel::platform::https_rules {

// Where a request goes. The user name, password and fragment of the URL are never sent.
struct HttpsTarget {
  std::string host;
  std::uint16_t port = 443;
  std::string object_name;  // path, then "?" and the query when the URL has one

  // The URL to hand to the transfer library: https, host, port unless 443, object name.
  [[nodiscard]] std::string request_url() const;
};

enum class TargetFault { Malformed, NotHttps, NoHost };
struct TargetError {
  TargetFault fault{};
  std::string parser_text;  // for Malformed: the URL parser's description
};

Result<HttpsTarget, TargetError> https_target(std::string_view url);

// Counts body bytes against the caller's cap; a chunk that takes the count past the cap is
// refused before it is written.
class DownloadBudget {
 public:
  explicit DownloadBudget(std::uint64_t max_bytes) : max_bytes_(max_bytes) {}
  [[nodiscard]] bool admit(std::uint64_t chunk);
  [[nodiscard]] std::uint64_t total() const { return total_; }
  [[nodiscard]] std::string exceeded_text() const;

 private:
  std::uint64_t max_bytes_;
  std::uint64_t total_ = 0;
};

// Whether reading `chunk` more bytes after `total` would pass the in-memory response limit.
bool response_would_exceed(std::uint64_t total, std::uint64_t chunk);

// Ends a transfer on which no byte has moved for the time-out, as each stage's own time-out
// would: the clock restarts whenever the count of bytes sent and received grows.
class IdleTimer {
 public:
  IdleTimer(std::int64_t start_ns, std::uint64_t timeout_ms) : last_ns_(start_ns), timeout_ms_(timeout_ms) {}
  // True once `now_ns` is more than the time-out past the last progress.
  [[nodiscard]] bool expired(std::int64_t now_ns, std::uint64_t bytes_moved);
  [[nodiscard]] std::uint64_t timeout_ms() const { return timeout_ms_; }

 private:
  std::int64_t last_ns_;
  std::uint64_t timeout_ms_;
  std::uint64_t bytes_moved_ = 0;
};

// The stages of a transfer that can fail, each with its fixed message prefix.
enum class TransferStage { Send, Receive, Status, Read };
std::string_view stage_prefix(TransferStage stage);

inline constexpr std::string_view kInitFailed = "curl_easy_init failed";
inline constexpr std::string_view kSetupFailed = "curl_easy_setopt failed";

std::string download_status_text(long status);

}  // namespace vantrel::platform::https_rules
