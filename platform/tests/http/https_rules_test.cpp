// The URL, time-out and cap rules of the HTTPS client, without a network.
#include <gtest/gtest.h>

#include <limits>

#include "https_rules.hpp"
#include "vantrel/platform/http.hpp"

namespace vantrel::platform {
namespace {

using https_rules::TargetFault;

struct TargetCase {
  const char* url;
  const char* request_url;  // nullptr when refused
  TargetFault fault;
};

TEST(HttpsTarget, AcceptsHttpsUrlsAndSendsOnlyHostPortPathAndQuery) {
  const TargetCase cases[] = {
      {"https://download.example.test/a", "https://download.example.test/a", {}},
      {"HTTPS://Download.EXAMPLE.test:8443/a/b?x=1#frag", "https://download.example.test:8443/a/b?x=1", {}},
      {"https://download.example.test:443/m", "https://download.example.test/m", {}},
      {"https://user:secret@download.example.test/m", "https://download.example.test/m", {}},
      {"https://download.example.test/m?", "https://download.example.test/m?", {}},
      {"https://download.example.test", "https://download.example.test/", {}},
      {"http://download.example.test/a", nullptr, TargetFault::NotHttps},
      {"ftp://download.example.test/a", nullptr, TargetFault::NotHttps},
      {"made-up-scheme://download.example.test/a", nullptr, TargetFault::NotHttps},
      {"download.example.test/a", nullptr, TargetFault::Malformed},
      {"https://download.example.test:99999/", nullptr, TargetFault::Malformed},
      {"", nullptr, TargetFault::Malformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto target = https_rules::https_target(c.url);
    if (c.request_url) {
      ASSERT_TRUE(target.has_value()) << target.error().parser_text;
      EXPECT_EQ(target->request_url(), c.request_url);
    } else {
      ASSERT_FALSE(target.has_value());
      EXPECT_EQ(target.error().fault, c.fault);
      if (c.fault == TargetFault::Malformed) {
        EXPECT_FALSE(target.error().parser_text.empty());
      }
    }
  }
}

TEST(HttpsTarget, PortIsTheExplicitOneElse443) {
  EXPECT_EQ(https_rules::https_target("https://h.test:8443/")->port, 8443);
  EXPECT_EQ(https_rules::https_target("https://h.test:443/")->port, 443);
  EXPECT_EQ(https_rules::https_target("https://h.test/")->port, 443);
}

TEST(HttpTimeouts, DownloadsClampTo5Through300SecondsAndRequestsTo1Through60) {
  struct Case {
    std::uint64_t secs, download_ms, request_ms;
  };
  const Case cases[] = {
      {0, 5000, 1000},        {1, 5000, 1000},     {5, 5000, 5000},
      {10, 10000, 10000},     {60, 60000, 60000},  {61, 61000, 60000},
      {300, 300000, 60000},   {600, 300000, 60000},
      {std::numeric_limits<std::uint64_t>::max(), 300000, 60000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secs);
    EXPECT_EQ(download_timeout_ms(c.secs), c.download_ms);
    EXPECT_EQ(request_timeout_ms(c.secs), c.request_ms);
  }
}

TEST(DownloadBudget, AcceptsExactlyTheCapAndRefusesTheChunkThatPassesIt) {
  https_rules::DownloadBudget budget(100);
  EXPECT_TRUE(budget.admit(60));
  EXPECT_TRUE(budget.admit(40));
  EXPECT_FALSE(budget.admit(1));
  EXPECT_EQ(budget.exceeded_text(), "download exceeded maximum allowed size (100 bytes)");

  https_rules::DownloadBudget empty(0);
  EXPECT_TRUE(empty.admit(0));
  EXPECT_FALSE(empty.admit(1));
}

TEST(DownloadBudget, CountSaturatesInsteadOfWrappingPastTheCap) {
  const auto max = std::numeric_limits<std::uint64_t>::max();
  https_rules::DownloadBudget budget(max - 1);
  EXPECT_TRUE(budget.admit(max - 2));
  EXPECT_FALSE(budget.admit(10));
  EXPECT_EQ(budget.total(), max);
}

TEST(IdleTimer, ExpiresOnlyAfterTheTimeOutWithoutProgress) {
  constexpr std::int64_t kMs = 1'000'000;
  https_rules::IdleTimer timer(0, 5000);
  EXPECT_FALSE(timer.expired(5000 * kMs, 0));
  EXPECT_TRUE(timer.expired(5001 * kMs, 0));
  // Any byte moved restarts the wait.
  EXPECT_FALSE(timer.expired(5002 * kMs, 10));
  EXPECT_FALSE(timer.expired(10002 * kMs, 10));
  EXPECT_TRUE(timer.expired(10003 * kMs, 10));
}

TEST(ResponseLimit, AllowsExactly65536BytesInMemory) {
  EXPECT_FALSE(https_rules::response_would_exceed(0, 65536));
  EXPECT_FALSE(https_rules::response_would_exceed(49152, 16384));
  EXPECT_TRUE(https_rules::response_would_exceed(65536, 1));
  EXPECT_TRUE(https_rules::response_would_exceed(0, 65537));
  EXPECT_TRUE(https_rules::response_would_exceed(1, std::numeric_limits<std::uint64_t>::max()));
}

}  // namespace
}  // namespace vantrel::platform
