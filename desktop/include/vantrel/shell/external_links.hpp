#pragma once
// Links to the publisher's web pages, opened in the user's browser: only secure links to the
// hosts of the publisher's list (desktop/ui/src/links/external-links.json, which the UI reads too).

#include <span>
#include <string>
#include <string_view>

#include "vantrel/common/result.hpp"

namespace vantrel::shell {

inline constexpr std::string_view kBlockedExternalUrl = "Blocked disallowed external URL";

std::span<const std::string_view> allowed_external_hosts();

// True exactly when `url` parses, its scheme is https, it carries no user information, and its
// host in lower case is one of the list's hosts (a sub-domain only when listed itself). Port,
// path, query and fragment are not looked at.
bool is_allowed_external_url(std::string_view url);

// open_external_link: an allowed link goes to the desktop's default handler, whose failure is
// ignored; any other answers "Blocked disallowed external URL".
Result<void, std::string> handle_open_external_link(std::string_view url);

}  // namespace vantrel::shell
