/*
 * Checks how captured application spans become an activity report, and how period names become
 * time ranges. Both depend on the process's time zone, which the fixture sets to UTC before each
 * test and restores afterwards; tests that need another zone switch it themselves before calling
 * the code under test. Expected times are written as Unix seconds, so a wrong local conversion
 * shows up as a shift by whole hours. The zone is process-wide state, so these tests must not run
 * in parallel threads of one process.
 */
#include "vantrel/insights/insights.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "vantrel/common/local_time.hpp"

namespace vantrel::insights {
namespace {

using archive::CaptureSpan;
using std::chrono::day;
using std::chrono::month;
using std::chrono::year;
using std::chrono::year_month_day;

// Sets the process's time zone for one test and puts the old one back.
class ZoneTest : public ::testing::Test {
 protected:
  // The old value is copied into a string before TZ is overwritten, because the pointer from
  // getenv may not survive the setenv call.
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    use_zone("UTC0");
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Without tzset the C library could go on using the rules of the test's zone after the
    // variable has been restored.
    tzset();
  }
  static void use_zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  // Empty means TZ was not set at all. That differs from TZ set to an empty string, so TearDown
  // unsets the variable in one case and writes it back in the other.
  std::optional<std::string> saved_;
};

// Standard time three hours behind UTC, summer time two; summer begins on the first Sunday of
// September at midnight (00:00 is skipped) and ends on the first Sunday of April at 01:00
// (00:00 to 01:00 comes twice).
constexpr const char* kMidnightRules = "AAA3BBB,M9.1.0/0,M4.1.0/1";

constexpr double kThursdayNoonUtc = 1768478400.0;  // 2026-01-15 12:00 UTC

CaptureSpan span(const std::string& app, double start, double end) { return CaptureSpan{app, app + " name", start, end}; }

using InsightsTest = ZoneTest;

TEST_F(InsightsTest, NoSpansGiveAnEmptyReportWithoutAPreviousScore) {
  // The previous period is passed as an empty list, not as nullopt: a comparison was asked for,
  // but there is nothing to score. The report must still equal a default one.
  const ActivityInsightsReport report = compute_insights({}, std::vector<CaptureSpan>{});
  EXPECT_EQ(report, ActivityInsightsReport{});
  json::Writer out;
  write_json(out, report);
  EXPECT_NE(out.text().find(R"("calmestHour":null,"mostDistractedHour":null)"), std::string::npos) << out.text();
  EXPECT_NE(out.text().find(R"("hourlyAppSeconds":{},"topApps":[],"deepWorkSessions":[])"), std::string::npos);
}

TEST_F(InsightsTest, SpansJoinIntoSessionsAndSwitchesCountWithinTheGap) {
  const double ten = 1768471200.0;  // 2026-01-15 10:00 UTC
  struct Case {
    const char* what;
    std::vector<CaptureSpan> spans;
    std::size_t sessions;
    std::uint64_t switches;
    std::optional<std::uint32_t> switch_hour;
  };
  // The first two cases put the session limit at 1800 s inclusive. The next two show that a change
  // of application always starts a new session but counts as a switch only within the gap: 1200 s
  // counts, 1860 s does not. In the last case only the 60-second span survives, so the skipped "b"
  // must not cause a switch.
  const Case cases[] = {
      {"one app, 1800 s apart", {span("a", ten - 600, ten), span("a", ten + 1800, ten + 1900)}, 1, 0, std::nullopt},
      {"one app, 1801 s apart", {span("a", ten - 600, ten), span("a", ten + 1801, ten + 1900)}, 2, 0, std::nullopt},
      {"B 20 minutes after A", {span("a", ten - 600, ten), span("b", ten + 1200, ten + 1500)}, 2, 1, 10},
      {"B 31 minutes after A", {span("a", ten - 600, ten), span("b", ten + 1860, ten + 2000)}, 2, 0, std::nullopt},
      {"empty and reversed spans are skipped", {span("a", ten, ten), span("b", ten + 5, ten + 1), span("a", ten, ten + 60)}, 1, 0,
       std::nullopt},
  };
  for (const Case& c : cases) {
    const ActivityInsightsReport report = compute_insights(c.spans, std::nullopt);
    std::uint64_t sessions = 0;
    // The report is asked for no overall session count, so the counts of the applications are
    // added up; no case has more than two applications.
    for (const InsightsTopApp& app : report.top_apps) sessions += app.session_count;
    EXPECT_EQ(sessions, c.sessions) << c.what;
    EXPECT_EQ(report.total_switches, c.switches) << c.what;
    // Without a switch there is no most distracted hour, rather than hour 0.
    EXPECT_EQ(report.most_distracted_hour, c.switch_hour) << c.what;
    if (c.switch_hour) {
      EXPECT_EQ(report.switches_by_hour[*c.switch_hour], 1U) << c.what;
    }
  }
}

TEST_F(InsightsTest, TheHourProfileIsCutAtLocalClockHours) {
  // 09:50 to 10:10 local time, in UTC and three hours behind it.
  for (const auto& [zone, offset] : {std::pair{"UTC0", 0.0}, std::pair{"AAA3", 3 * 3600.0}}) {
    use_zone(zone);
    // A POSIX zone such as AAA3 lies west of UTC, so local 09:50 is 12:50 UTC and the offset is
    // added. The 1200 s then split into 600 s before and 600 s after 10:00 in both zones.
    const double start = 1768470600.0 + offset;  // 09:50 local
    const ActivityInsightsReport report = compute_insights({span("a", start, start + 1200)}, std::nullopt);
    EXPECT_DOUBLE_EQ(report.hourly_seconds[9], 600.0) << zone;
    EXPECT_DOUBLE_EQ(report.hourly_seconds[10], 600.0) << zone;
    ASSERT_EQ(report.hourly_app_seconds.size(), 1U);
    EXPECT_EQ(report.hourly_app_seconds[0].first, "a");
    EXPECT_DOUBLE_EQ(report.hourly_app_seconds[0].second[9], 600.0) << zone;
    // Idle hours have no switches either, yet hour 0 does not win the tie: only hours with
    // activity are candidates.
    EXPECT_EQ(report.calmest_hour, 9U) << zone;  // the tie goes to the earlier hour
  }
}

TEST_F(InsightsTest, TheScoreWeighsSwitchesAgainstDeepWork) {
  const double t = kThursdayNoonUtc;
  // A single 45-minute session.
  const ActivityInsightsReport focused = compute_insights({span("a", t, t + 2700)}, std::nullopt);
  EXPECT_DOUBLE_EQ(focused.total_active_seconds, 2700.0);
  EXPECT_DOUBLE_EQ(focused.deep_work_ratio, 1.0);
  EXPECT_EQ(focused.total_switches, 0U);
  EXPECT_EQ(focused.productivity_score, 100U);
  ASSERT_EQ(focused.deep_work_sessions.size(), 1U);
  EXPECT_EQ(focused.deep_work_sessions[0], (DeepWorkSession{t, t + 2700, 2700, "a name"}));
  EXPECT_DOUBLE_EQ(focused.average_focus_session_secs, 2700.0);

  // Eight switches in one active hour, nothing long: 35 - 12.
  std::vector<CaptureSpan> busy;
  // Nine spans of 400 s fill exactly 3600 s without a gap, and alternating the two applications
  // gives one switch at each of the eight boundaries.
  for (int i = 0; i < 9; ++i) busy.push_back(span(i % 2 == 0 ? "a" : "b", t + i * 400.0, t + (i + 1) * 400.0));
  const ActivityInsightsReport scattered = compute_insights(busy, std::nullopt);
  EXPECT_EQ(scattered.total_switches, 8U);
  EXPECT_DOUBLE_EQ(scattered.average_switches_per_hour, 8.0);
  EXPECT_EQ(scattered.productivity_score, 23U);

  // Against a previous period: with activity there is a delta, without any there is none.
  const ActivityInsightsReport compared = compute_insights(busy, std::vector<CaptureSpan>{span("a", t - 9000, t - 6300)});
  EXPECT_EQ(compared.previous_productivity_score, 100U);
  EXPECT_EQ(compared.productivity_score_delta, -77);
  const ActivityInsightsReport idle_before = compute_insights(busy, std::vector<CaptureSpan>{});
  EXPECT_EQ(idle_before.previous_productivity_score, std::nullopt);
  EXPECT_EQ(idle_before.productivity_score_delta, std::nullopt);
}

TEST_F(InsightsTest, SevenApplicationsShowFiveProfilesAndTheRest) {
  std::vector<CaptureSpan> spans;
  for (int i = 0; i < 7; ++i) {
    const double start = kThursdayNoonUtc + i * 1000.0;
    // Durations grow from 100 s for app0 to 160 s for app6, so the ranking is the reverse of the
    // order in time.
    spans.push_back(span("app" + std::to_string(i), start, start + 100.0 + i * 10.0));
  }
  const ActivityInsightsReport report = compute_insights(spans, std::nullopt);
  ASSERT_EQ(report.top_apps.size(), 7U);
  EXPECT_EQ(report.top_apps.front().canonical_id, "app6");
  EXPECT_EQ(report.top_apps.back().canonical_id, "app0");
  ASSERT_EQ(report.hourly_app_seconds.size(), 6U);
  EXPECT_EQ(report.hourly_app_seconds[4].first, "app2");
  EXPECT_EQ(report.hourly_app_seconds[5].first, kOtherAppsKey);
  // The five longest, app6 to app2, keep their own profiles. The rest is app0 with 100 s and app1
  // with 110 s, both within the hour from 12:00.
  EXPECT_DOUBLE_EQ(report.hourly_app_seconds[5].second[12], 100.0 + 110.0);
}

TEST_F(InsightsTest, MidnightsAreTheFirstInstantOfTheLocalDate) {
  use_zone(kMidnightRules);
  struct Case {
    const char* what;
    year_month_day date;
    double midnight;
  };
  // The dates around a change are not 24 hours long: 6 September lasts 82800 s and 5 April 90000
  // s. Adding 86400 to the previous midnight would therefore miss the next one by an hour.
  const Case cases[] = {
      {"an ordinary date in summer time", year{2026} / month{1} / day{15}, 1768435200.0 + 2 * 3600},
      {"midnight skipped: the end of the gap", year{2026} / month{9} / day{6}, 1788663600.0},
      {"the day after the gap, summer time", year{2026} / month{9} / day{7}, 1788746400.0},
      {"midnight twice: the earlier", year{2026} / month{4} / day{5}, 1775354400.0},
      {"the day after, standard time", year{2026} / month{4} / day{6}, 1775444400.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(local_midnight_unix(c.date, kThursdayNoonUtc), c.midnight) << c.what;
    // Converting back guards against a result that falls just before the date begins, which would
    // give the previous day.
    const auto local = local_date_hour(static_cast<std::int64_t>(c.midnight));
    ASSERT_TRUE(local) << c.what;
    EXPECT_EQ(local->date, c.date) << c.what;
  }
  // 30 February does not exist, so the result comes from the second argument, rounded down to a
  // whole UTC day: 19675 * 86400 = 1699920000. The zone set above plays no part in it.
  EXPECT_EQ(local_midnight_unix(year{2026} / month{2} / day{30}, 1700000000.0), 1699920000.0);
}

TEST_F(InsightsTest, PeriodsResolveToLocalRanges) {
  struct Case {
    const char* zone;
    const char* period;
    std::optional<double> start;
    std::optional<double> end;
    double now;
    InsightsRanges ranges;
  };
  const double monday_noon = 1788789600.0;  // 2026-09-07, 12:00 summer time, the day after the gap
  // Open periods end 60 s after now, and the previous range ends a millisecond before the current
  // one starts. An unknown name acts as today. Weeks begin on Monday, here 12 January, and a month
  // is compared with the 30 days before it. A custom end before its start becomes start + 60,
  // compared with the preceding 3600 s: 5000 - 3600 = 1400. A previous start does not go below 0.
  // In the week with the clock change the previous week is an hour short, 601200 s.
  const Case cases[] = {
      {"UTC0", "today", {}, {}, kThursdayNoonUtc, {1768435200.0, kThursdayNoonUtc + 60, 1768348800.0, 1768435199.999}},
      {"UTC0", "whatever", {}, {}, kThursdayNoonUtc, {1768435200.0, kThursdayNoonUtc + 60, 1768348800.0, 1768435199.999}},
      {"UTC0", "yesterday", {}, {}, kThursdayNoonUtc, {1768348800.0, 1768435199.999, 1768262400.0, 1768348799.999}},
      {"UTC0", "thisWeek", {}, {}, kThursdayNoonUtc, {1768176000.0, kThursdayNoonUtc + 60, 1767571200.0, 1768175999.999}},
      {"UTC0", "thisMonth", {}, {}, kThursdayNoonUtc,
       {1767225600.0, kThursdayNoonUtc + 60, 1767225600.0 - 2592000, 1767225599.999}},
      {"UTC0", "custom", 5000.0, 1000.0, kThursdayNoonUtc, {5000.0, 5060.0, 1400.0, 4999.999}},
      {"UTC0", "custom", 1000.0, 2000.0, kThursdayNoonUtc, {1000.0, 2000.0, 0.0, 999.999}},
      {"UTC0", "custom", {}, {}, kThursdayNoonUtc,
       {kThursdayNoonUtc - 86400, kThursdayNoonUtc + 60, kThursdayNoonUtc - 2 * 86400 - 60, kThursdayNoonUtc - 86400.001}},
      // Yesterday's midnight was skipped: yesterday still begins at its first instant.
      {kMidnightRules, "yesterday", {}, {}, monday_noon, {1788663600.0, 1788746399.999, 1788577200.0, 1788663599.999}},
      {kMidnightRules, "thisWeek", {}, {}, monday_noon, {1788746400.0, monday_noon + 60, 1788145200.0, 1788746399.999}},
      {kMidnightRules, "thisMonth", {}, {}, monday_noon,
       {1788231600.0, monday_noon + 60, 1788231600.0 - 2592000, 1788231599.999}},
  };
  for (const Case& c : cases) {
    // The zone has to be in place before the ranges are computed, and it changes from case to
    // case.
    use_zone(c.zone);
    const InsightsRanges r = insights_ranges(c.period, c.start, c.end, c.now);
    EXPECT_DOUBLE_EQ(r.start, c.ranges.start) << c.zone << " " << c.period;
    EXPECT_DOUBLE_EQ(r.end, c.ranges.end) << c.zone << " " << c.period;
    EXPECT_DOUBLE_EQ(r.previous_start, c.ranges.previous_start) << c.zone << " " << c.period;
    EXPECT_DOUBLE_EQ(r.previous_end, c.ranges.previous_end) << c.zone << " " << c.period;
  }
}

}  // namespace
}  // namespace vantrel::insights
