#pragma once
// The parts of a URI that the program's own schemes look at, read as the WHATWG URL Standard
// reads them: the scheme lower-cased, the host of http and https lower-cased and that of any
// other scheme kept as written, and the path with its dot segments resolved. Port, user
// information, query and fragment are dropped.

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::shell {

struct SchemeUri {
  std::string scheme;
  std::optional<std::string> host;  // none without an authority
  std::string path;
};

// Nothing when the text is not a URL.
std::optional<SchemeUri> split_scheme_uri(std::string_view text);

// Each "%" followed by two hexadecimal digits (either case) becomes the byte they spell; any
// other byte, also a "%" not followed by two digits, stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace vantrel::shell
