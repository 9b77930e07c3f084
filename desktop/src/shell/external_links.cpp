#include "vantrel/shell/external_links.hpp"

#include <algorithm>

#include "external_link_hosts.hpp"
#include "vantrel/common/url.hpp"
#include "vantrel/platform/system.hpp"

namespace vantrel::shell {

std::span<const std::string_view> allowed_external_hosts() { return kExternalLinkHosts; }

bool is_allowed_external_url(std::string_view url) {
  const auto parsed = parse_url(url);
  if (!parsed || parsed->scheme != "https" || parsed->host.empty()) return false;
  // A browser and this parser may split user information from the host differently
  // ("https://ours.example\@elsewhere.example"), so a link with any is never opened.
  if (parsed->user || parsed->password) return false;
  return std::ranges::find(kExternalLinkHosts, parsed->host) != kExternalLinkHosts.end();
}

Result<void, std::string> handle_open_external_link(std::string_view url) {
  if (!is_allowed_external_url(url)) return fail(std::string(kBlockedExternalUrl));
  (void)platform::shell_open(url);
  return {};
}

}  // namespace vantrel::shell
