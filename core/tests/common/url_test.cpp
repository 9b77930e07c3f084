// Web URLs as the update checks and the HTTPS client read them.
#include "vantrel/common/url.hpp"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(ParseUrl, ReportsUserInformationAndLowerCasesSchemeAndHost) {
  struct Case {
    const char* url;
    std::optional<std::string> user;
    std::optional<std::string> password;
  };
  // A missing part is nullopt and an empty one is "", so ":pw@" has an empty user name, not a
  // missing one.
  const Case cases[] = {
      {"https://h.test/", std::nullopt, std::nullopt},
      {"https://u@h.test/", "u", std::nullopt},
      {"https://:pw@h.test/", "", "pw"},
      {"https://u:pw@h.test/", "u", "pw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto parsed = parse_url(c.url);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->user, c.user);
    EXPECT_EQ(parsed->password, c.password);
  }
  const auto upper = parse_url("HTTPS://UPDATES.Example.TEST/X");
  ASSERT_TRUE(upper.has_value());
  EXPECT_EQ(upper->scheme, "https");
  EXPECT_EQ(upper->host, "updates.example.test");
  // The path keeps its capitals, since unlike scheme and host it is case-sensitive.
  EXPECT_EQ(upper->path, "/X");
}

TEST(ParseUrl, RefusesAnEmbeddedNulInsteadOfCuttingTheUrlShort) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the text behind the NUL. A plain literal would end there, and the test
  // would pass in a shorter URL.
  EXPECT_FALSE(parse_url("https://h.test/a\0@evil.test/"sv).has_value());
}

}  // namespace
}  // namespace vantrel
