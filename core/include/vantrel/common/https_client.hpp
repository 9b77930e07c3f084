#pragma once
// The network as the program's logic needs it: small JSON documents fetched whole, and files
// streamed to disk under a cap. The machine's HTTPS client stands behind it (TLS always
// verified, https only); tests script it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/common/result.hpp"

namespace vantrel {

class HttpsClient {
 public:
  struct Response {
    std::uint16_t status = 0;
    std::vector<std::uint8_t> body;
  };
  virtual ~HttpsClient() = default;
  // One GET of `url` for "application/json" with the user agent, at most `timeout_secs`, the
  // whole body of at most 65,536 bytes. A failure means no status was obtained.
  [[nodiscard]] virtual Result<Response, std::string> get_json(std::string_view url, std::string_view user_agent,
                                                               std::uint64_t timeout_secs) const = 0;
  // Streams `url` into `destination` within `max_bytes`; any status but 200 fails and a
  // failure leaves no file. The error is the client's text.
  [[nodiscard]] virtual Result<void, std::string> download(std::string_view url,
                                                           const std::filesystem::path& destination,
                                                           std::uint64_t max_bytes, std::uint64_t timeout_secs,
                                                           std::string_view user_agent) const = 0;
  // The same into a file the caller created and holds open (written from its offset), for a
  // file that must not be reopened by name; on failure it stays the caller's to remove.
  [[nodiscard]] virtual Result<void, std::string> download_into(std::string_view url, int file,
                                                                std::uint64_t max_bytes, std::uint64_t timeout_secs,
                                                                std::string_view user_agent) const = 0;
};

}  // namespace vantrel
