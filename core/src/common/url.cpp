#include "vantrel/common/url.hpp"

#include <curl/curl.h>

#include <memory>

#include "vantrel/common/text.hpp"

namespace vantrel {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

// The part, or nothing when the URL has none (or it cannot be read in the form asked).
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  CurlText value;
  if (curl_url_get(url, part, &value.text, flags) != CURLUE_OK || value.text == nullptr) return std::nullopt;
  return std::string(value.text);
}

}  // namespace

Result<ParsedUrl, UrlError> parse_url(std::string_view text) {
  UrlHandle url(curl_url());
  if (!url) return fail(UrlError{"out of memory"});
  // curl_url_set takes a C string, so an embedded NUL would silently cut the URL short.
  if (text.find('\0') != std::string_view::npos) return fail(UrlError{"URL contains a NUL byte"});
  const std::string owned(text);
  // Any scheme is parsed, so the callers can tell a wrong scheme from a malformed URL.
  if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
      rc != CURLUE_OK) {
    return fail(UrlError{curl_url_strerror(rc)});
  }

  ParsedUrl parsed;
  parsed.scheme = ascii_lowercase(url_part(url.get(), CURLUPART_SCHEME).value_or(""));
  // Internationalised names are compared in their ASCII form; when that cannot be made the
  // name stays as written, which matches no ASCII host.
  auto host = url_part(url.get(), CURLUPART_HOST, CURLU_PUNYCODE);
  if (!host) host = url_part(url.get(), CURLUPART_HOST);
  parsed.host = ascii_lowercase(host.value_or(""));
  parsed.user = url_part(url.get(), CURLUPART_USER);
  parsed.password = url_part(url.get(), CURLUPART_PASSWORD);
  parsed.port = url_part(url.get(), CURLUPART_PORT);
  parsed.path = url_part(url.get(), CURLUPART_PATH).value_or("");
  parsed.query = url_part(url.get(), CURLUPART_QUERY);
  return parsed;
}

}  // namespace vantrel
