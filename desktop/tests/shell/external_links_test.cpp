// Which links leave the program: the allow-list rule over URLs, and the publisher's file (the
// same one the UI reads) naming hosts this build accepts and pages that pass the rule.
#include "vantrel/shell/external_links.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "vantrel/common/json.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/testing/files.hpp"

namespace vantrel::shell {
namespace {

// Changes ASCII letters alone, independent of the locale: 'a' is 97 and becomes 65, 'A', while
// digits, dots and hyphens pass through.
std::string upper(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  return text;
}

TEST(ExternalLinks, OnlySecureLinksToAListedHostWithoutUserInformationAreAllowed) {
  // The cases are built from the first listed host, so they hold whatever hosts the list names.
  // Without this check, front() on an empty list would be undefined.
  ASSERT_FALSE(allowed_external_hosts().empty());
  const std::string host(allowed_external_hosts().front());
  struct Case {
    std::string url;
    bool allowed;
  };
  // Scheme and host match in any letter case and a port is accepted, but the host must match
  // whole: neither a subdomain nor a longer name ending elsewhere passes. Text before an @ is user
  // information, so a listed host placed there does not count as the host.
  const Case cases[] = {
      {"https://" + host + "/", true},
      {"https://" + host, true},
      {"HTTPS://" + upper(host) + "/Docs?q=1#top", true},
      {"https://" + host + ":8443/path", true},
      {"http://" + host + "/", false},
      {"ftp://" + host + "/", false},
      {"https://sub." + host + "/", false},
      {"https://" + host + ".elsewhere.example/", false},
      {"https://elsewhere.example/", false},
      {"https://user@" + host + "/", false},
      {"https://user:secret@" + host + "/", false},
      {"https://:secret@" + host + "/", false},
      {"https://elsewhere.example\\@" + host + "/", false},
      {"https://" + host + "@elsewhere.example/", false},
      {"https:///path", false},
      {"javascript:alert(1)", false},
      {"not a link", false},
      {"", false},
      {" https://" + host + "/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_allowed_external_url(c.url), c.allowed) << c.url;
    if (!c.allowed) {
      // Refused links alone are passed to the handler, so the test never asks it to act on an
      // allowed one.
      EXPECT_EQ(handle_open_external_link(c.url).error(), kBlockedExternalUrl) << c.url;
    }
  }
}

TEST(ExternalLinks, ThePublishersFileListsTheHostsBuiltInAndPagesTheyAllow) {
  const std::string text =
      vantrel::testing::file_text(std::string(VANTREL_SOURCE_DIR) + "/desktop/ui/src/links/external-links.json");
  const auto file = json::parse_strict(text);
  ASSERT_TRUE(file.has_value()) << file.error().message;
  const json::Value* hosts = file->find("hosts");
  const json::Value* pages = file->find("pages");
  // Stops the test before the pointers are used below if either entry is absent or has the wrong
  // type.
  ASSERT_TRUE(hosts != nullptr && hosts->is_array());
  ASSERT_TRUE(pages != nullptr && pages->is_object());

  std::vector<std::string> listed;
  for (const json::Value& h : hosts->items()) listed.push_back(h.as_string());
  // Compares count and order as well as names, so a host added, removed or moved on one side alone
  // fails here.
  EXPECT_TRUE(std::ranges::equal(listed, allowed_external_hosts()));

  for (const std::string key : {"website", "helpCenter", "privacyPolicy", "openSourceLicenses"}) {
    const json::Value* page = pages->find(key);
    ASSERT_TRUE(page != nullptr && page->is_string()) << key;
    // Ties the two halves of the file together: a page whose host is taken off the list fails
    // under its own key.
    EXPECT_TRUE(is_allowed_external_url(page->as_string())) << key << ": " << page->as_string();
  }
}

}  // namespace
}  // namespace vantrel::shell
