#include "vantrel/shell/insights_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "scripted_secret_store.hpp"
#include "shell_test_support.hpp"
#include "vantrel/testing/environment.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::shell {
namespace {

// The command over a real archive: frames of two applications today, one yesterday, read back
// as spans of the period and of the one before.
TEST(InsightsCommand, TheReportOfTodayAgainstYesterday) {
  vantrel::testing::ScopedVariable zone("TZ", "UTC0");
  tzset();
  vantrel::testing::TempFolder home("vantrel-insights");
  testing::use_home(home.path());
  // 2026-01-15 12:00 UTC.
  ManualClock clock(1768478400LL * 1'000'000'000LL);
  auto state = DesktopAppState::create(home.path() / "root",
                                       testing::services_with(std::make_shared<testing::ScriptedSecretStore>(), &clock));
  ASSERT_TRUE(state->archive.get().has_value());
  const auto add = [&](const std::string& name, double start, double duration, const char* app) {
    testing::insert_test_frame(*state->archive.get(), name, start, duration, app);
  };
  const double ten = 1768471200.0;  // today 10:00
  add("a.webp", ten - 2700, 2700, "exe:editor");
  add("b.webp", ten + 600, 300, "exe:browser");
  add("y.webp", ten - 86400, 900, "exe:editor");

  const auto today = handle_get_activity_insights(*state, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(today) << today.error();
  EXPECT_DOUBLE_EQ(today->total_active_seconds, 3000.0);
  EXPECT_EQ(today->total_switches, 1U);
  EXPECT_EQ(today->switches_by_hour[10], 1U);
  ASSERT_EQ(today->top_apps.size(), 2U);
  EXPECT_EQ(today->top_apps[0].canonical_id, "exe:editor");
  EXPECT_TRUE(today->previous_productivity_score.has_value()) << "yesterday had activity";

  const auto yesterday = handle_get_activity_insights(*state, std::string("yesterday"), std::nullopt, std::nullopt);
  ASSERT_TRUE(yesterday);
  EXPECT_DOUBLE_EQ(yesterday->total_active_seconds, 900.0);
  EXPECT_EQ(yesterday->previous_productivity_score, std::nullopt) << "nothing the day before";

  const auto custom = handle_get_activity_insights(*state, std::string("custom"), ten + 500, ten);
  ASSERT_TRUE(custom);
  EXPECT_DOUBLE_EQ(custom->total_active_seconds, 0.0) << "[start, start + 60] holds no frame start";

  state->archive.set(std::nullopt);
  EXPECT_EQ(handle_get_activity_insights(*state, std::nullopt, std::nullopt, std::nullopt).error(), "Archive is not open");
}

}  // namespace
}  // namespace vantrel::shell
