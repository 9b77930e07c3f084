#include "https_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "vantrel/common/url.hpp"
#include "vantrel/platform/http.hpp"

namespace vantrel::platform {
namespace https_rules {

std::string HttpsTarget::request_url() const {
  std::string url = "https://" + host;
  if (port != 443) url += fmt::format(":{}", port);
  return url + object_name;
}

Result<HttpsTarget, TargetError> https_target(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return fail(TargetError{TargetFault::Malformed, parsed.error().message});
  // parse_url lower-cases the scheme, so "HTTPS://" is accepted here.
  if (parsed->scheme != "https") return fail(TargetError{TargetFault::NotHttps, {}});
  if (parsed->host.empty()) return fail(TargetError{TargetFault::NoHost, {}});

  HttpsTarget target;
  target.host = parsed->host;
  if (parsed->port) {
    // The URL parser has already refused ports outside 0..65535.
    std::uint16_t port = 0;
    const auto& text = *parsed->port;
    std::from_chars(text.data(), text.data() + text.size(), port);
    if (port != 0) target.port = port;
  }
  target.object_name = parsed->path.empty() ? "/" : parsed->path;
  if (parsed->query) target.object_name += "?" + *parsed->query;
  return target;
}

bool DownloadBudget::admit(std::uint64_t chunk) {
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - total_;
  total_ = chunk > room ? std::numeric_limits<std::uint64_t>::max() : total_ + chunk;
  return total_ <= max_bytes_;
}

std::string DownloadBudget::exceeded_text() const {
  return fmt::format("download exceeded maximum allowed size ({} bytes)", max_bytes_);
}

bool response_would_exceed(std::uint64_t total, std::uint64_t chunk) {
  return chunk > kMaxHttpResponseBytes || total > kMaxHttpResponseBytes - chunk;
}

bool IdleTimer::expired(std::int64_t now_ns, std::uint64_t bytes_moved) {
  if (bytes_moved != bytes_moved_) {
    bytes_moved_ = bytes_moved;
    last_ns_ = now_ns;
    return false;
  }
  return now_ns - last_ns_ > static_cast<std::int64_t>(timeout_ms_) * 1'000'000;
}

std::string_view stage_prefix(TransferStage stage) {
  switch (stage) {
    case TransferStage::Send: return "HTTPS send failed: ";
    case TransferStage::Receive: return "HTTPS receive failed: ";
    case TransferStage::Status: return "HTTPS status query failed: ";
    case TransferStage::Read: return "HTTPS read failed: ";
  }
  return "HTTPS transfer failed: ";
}

std::string download_status_text(long status) {
  return fmt::format("update download returned HTTP {}", status);
}

}  // namespace https_rules

std::uint64_t download_timeout_ms(std::uint64_t timeout_secs) {
  return std::clamp<std::uint64_t>(timeout_secs, 5, 300) * 1000;
}

std::uint64_t request_timeout_ms(std::uint64_t timeout_secs) {
  return timeout_secs == 0 ? 1000 : std::min<std::uint64_t>(timeout_secs, 60) * 1000;
}

}  // namespace vantrel::platform
