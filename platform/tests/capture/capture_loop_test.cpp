#include <gtest/gtest.h>

#include "fake_display.hpp"

namespace vantrel::platform {
namespace {

using testing::FakeDisplay;
using testing::ScriptedChange;

constexpr std::uint64_t kOneFps = 1'000'000'000;
constexpr std::uint64_t kThirtyFps = 33'333'333;

std::vector<std::int64_t> times_of(const FakeDisplay& d, const std::string& source) {
  std::vector<std::int64_t> t;
  for (const auto& delivery : d.deliveries) {
    if (delivery.source == source) t.push_back(delivery.at_ms);
  }
  return t;
}

std::optional<CaptureError> run(FakeDisplay& d, std::uint64_t period_ns) {
  return run_capture_loop(d.env(), d.args(period_ns));
}

TEST(CaptureLoop, UntilFirstDeliveryEveryTimeoutTakesAGrabAndBlackGrabsAreDropped) {
  FakeDisplay d;
  d.gdi_black = true;
  d.stop_at_ms = 1000;
  EXPECT_EQ(run(d, kOneFps), std::nullopt);
  EXPECT_TRUE(d.deliveries.empty());
  ASSERT_GE(d.gdi_grabs_ms.size(), 9u);
  for (std::size_t i = 1; i < d.gdi_grabs_ms.size(); ++i) EXPECT_EQ(d.gdi_grabs_ms[i] - d.gdi_grabs_ms[i - 1], 100);
}

TEST(CaptureLoop, FollowUpWindowAllowsOneShortIntervalThenTheFullPeriod) {
  FakeDisplay d;
  d.stop_at_ms = 5000;
  // The first timeout primes the path with a grab at 100 ms; the screen then changes.
  d.changes = {ScriptedChange{2000}, ScriptedChange{2100}, ScriptedChange{2400}};
  run(d, kOneFps);
  const auto dup = times_of(d, "dup");
  ASSERT_EQ(dup.size(), 3u);
  EXPECT_EQ(dup[0], 2000);
  EXPECT_NEAR(dup[1], 2300, 10);       // short interval within the window
  EXPECT_GE(dup[2], dup[1] + 1000 - 10);  // that delivery closed the window
  EXPECT_LT(dup[2], dup[1] + 1000 + 150);
}

TEST(CaptureLoop, SettleGrabFollowsASingleChange) {
  struct Case {
    std::uint64_t period_ns;
    std::int64_t expected_gap_ms;
    std::int64_t tolerance_ms;  // the 100 ms acquisition timeouts set the grain
  };
  for (const Case c : {Case{kOneFps, 400, 20}, Case{333'333'333, 400, 20}, Case{kThirtyFps, 330, 50}}) {
    SCOPED_TRACE(c.period_ns);
    FakeDisplay d;
    d.stop_at_ms = 4000;
    d.changes = {ScriptedChange{2000}};
    run(d, c.period_ns);
    const auto gdi = times_of(d, "gdi");
    ASSERT_EQ(times_of(d, "dup"), std::vector<std::int64_t>{2000});
    ASSERT_EQ(gdi.size(), 2u);  // priming grab, then the settle grab
    EXPECT_NEAR(gdi[1] - 2000, c.expected_gap_ms, c.tolerance_ms);
  }
}

TEST(CaptureLoop, ChangingScreenAlternatesLongAndShortIntervals) {
  FakeDisplay d;
  d.stop_at_ms = 6000;
  for (std::int64_t t = 1000; t < 6000; t += 50) d.changes.push_back(ScriptedChange{t});
  run(d, kOneFps);
  const auto dup = times_of(d, "dup");
  ASSERT_GE(dup.size(), 6u);
  for (std::size_t i = 2; i + 1 < dup.size(); i += 2) {
    EXPECT_NEAR(dup[i] - dup[i - 1], 1000, 60) << i;
    EXPECT_NEAR(dup[i + 1] - dup[i], 300, 60) << i;
  }
}

TEST(CaptureLoop, ChangesOutsideTheWorkAreaAreSkippedUntilTheLastDeliveryIsOld) {
  const ScreenRect taskbar{0, 450, 640, 480};
  struct Case {
    const char* name;
    ScreenRect work;
    ScreenRect monitor;
    std::int64_t change_at_ms;
    bool delivered;
  };
  const std::vector<Case> cases{
      {"taskbar only, recent delivery", {0, 0, 640, 440}, {0, 0, 640, 480}, 5000, false},
      {"taskbar only, last delivery 25 s old", {0, 0, 640, 440}, {0, 0, 640, 480}, 26000, true},
      {"work area is the whole monitor", {0, 0, 640, 480}, {0, 0, 640, 480}, 5000, true},
      {"image under 120 rows is never filtered", {0, 0, 640, 100}, {0, 0, 640, 110}, 5000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDisplay d;
    d.work = c.work;
    d.monitor = c.monitor;
    d.stop_at_ms = c.change_at_ms + 500;
    d.changes = {ScriptedChange{c.change_at_ms, {taskbar}}};
    run(d, kOneFps);
    EXPECT_EQ(times_of(d, "dup").size(), c.delivered ? 1u : 0u);
  }
}

TEST(CaptureLoop, LostDuplicationIsRebuiltWithBackOffAndGivenUpAfterTheEighthFailure) {
  FakeDisplay d;
  d.stop_at_ms = 8000;
  d.forced = {AcquireStatus::AccessLost, AcquireStatus::AccessLost, AcquireStatus::AccessLost,
              AcquireStatus::AccessLost, AcquireStatus::AccessLost, AcquireStatus::AccessLost,
              AcquireStatus::AccessLost, AcquireStatus::AccessLost};
  d.failing_opens = 100;
  run(d, kOneFps);
  // The first open, then eight rebuild attempts spaced by the back-off steps.
  ASSERT_GE(d.duplication_opens_ms.size(), 9u);
  const std::vector<std::int64_t> gaps{100, 150, 250, 400, 600, 800, 1000, 1000};
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    EXPECT_EQ(d.duplication_opens_ms[i + 1] - d.duplication_opens_ms[i], gaps[i]) << i;
  }
  EXPECT_EQ(d.graphics_opens, 1);  // then graphics capture was tried, then the plain grabs
  EXPECT_FALSE(d.gdi_grabs_ms.empty());
}

TEST(CaptureLoop, SucceededRebuildAfterALossKeepsCapturing) {
  FakeDisplay d;
  d.stop_at_ms = 3000;
  d.forced = {AcquireStatus::AccessLost};
  d.changes = {ScriptedChange{2000}};
  run(d, kOneFps);
  EXPECT_EQ(d.duplication_opens_ms, (std::vector<std::int64_t>{0, 100}));
  EXPECT_EQ(times_of(d, "dup"), std::vector<std::int64_t>{2000});
  EXPECT_EQ(d.graphics_opens, 0);
}

TEST(CaptureLoop, FailuresThatEndTheDuplicationTierFallBackToTheNextTiers) {
  struct Case {
    const char* name;
    std::function<void(FakeDisplay&)> setup;
  };
  const std::vector<Case> cases{
      {"duplication cannot be opened", [](FakeDisplay& d) { d.duplication_available = false; }},
      {"acquisition fails (device removed)", [](FakeDisplay& d) { d.forced = {AcquireStatus::Failed}; }},
      {"unsupported surface format",
       [](FakeDisplay& d) {
         d.surface_format = 11;
         d.changes = {ScriptedChange{50}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDisplay d;
    d.stop_at_ms = 2000;
    c.setup(d);
    run(d, kOneFps);
    EXPECT_EQ(d.graphics_opens, 1);
    EXPECT_TRUE(times_of(d, "dup").empty());
    EXPECT_FALSE(times_of(d, "gdi").empty());
  }
}

TEST(CaptureLoop, PlainGrabTierTicksAtItsTimerPeriodAndRetriesDuplicationAfterAMinute) {
  struct Case {
    std::uint64_t period_ns;
    std::int64_t tick_ms;
  };
  for (const Case c : {Case{kOneFps, 1000}, Case{333'333'333, 333}, Case{kThirtyFps, 33}}) {
    SCOPED_TRACE(c.tick_ms);
    FakeDisplay d;
    d.duplication_available = false;
    d.stop_at_ms = 61'000;
    run(d, c.period_ns);
    ASSERT_GE(d.gdi_grabs_ms.size(), 3u);
    EXPECT_EQ(d.gdi_grabs_ms[2] - d.gdi_grabs_ms[1], c.tick_ms);
    ASSERT_EQ(d.duplication_opens_ms.size(), 2u);
    EXPECT_NEAR(d.duplication_opens_ms[1], 60'000, c.tick_ms + 2);
  }
}

TEST(CaptureLoop, LockedScreenIsNotCapturedAndIsRecheckedEvery200Ms) {
  FakeDisplay d;
  d.locked = true;
  d.stop_at_ms = 1000;
  run(d, kOneFps);
  EXPECT_TRUE(d.deliveries.empty());
  EXPECT_TRUE(d.gdi_grabs_ms.empty());
  ASSERT_GE(d.input_checks_ms.size(), 5u);
  EXPECT_EQ(d.input_checks_ms.front(), 0);
  for (std::size_t i = 1; i < d.input_checks_ms.size(); ++i) {
    EXPECT_EQ(d.input_checks_ms[i] - d.input_checks_ms[i - 1], 200) << i;
  }
}

TEST(CaptureLoop, AMonitorThatWentAwayEndsTheLoopWithItsReason) {
  // The tiers have nothing left to capture: cycling through them would keep a session that
  // reports itself running while no frame can come.
  struct Case {
    const char* name;
    bool gone;
    bool none;
  };
  for (const Case c : {Case{"unplugged, another monitor stays", true, false}, Case{"no monitor listed", false, true}}) {
    SCOPED_TRACE(c.name);
    FakeDisplay d;
    d.monitor_gone = c.gone;
    d.no_monitors = c.none;
    d.stop_at_ms = 120'000;
    EXPECT_EQ(run(d, kOneFps), (CaptureError{CaptureErrorKind::DisplayDisconnected, {}}));
    EXPECT_EQ(d.duplication_opens_ms.size(), 1u);
    EXPECT_EQ(d.graphics_opens, 1);
    EXPECT_LT(d.now_ms(), 2000) << "at the first plain grab, not after a minute of retries";
  }
}

TEST(CaptureLoop, WakeEventEndsTheLoopAtOnce) {
  FakeDisplay d;
  d.wake->set();
  EXPECT_EQ(run(d, kOneFps), std::nullopt);
  EXPECT_EQ(d.now_ms(), 0);
  EXPECT_TRUE(d.deliveries.empty());
}

TEST(CaptureGdiFrame, ConvertsToOpaqueRgbaOfTheMonitorAndRefusesTheLockScreen) {
  FakeDisplay d;
  auto frame = capture_gdi_frame(d.env(), 7);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->width, 640u);
  EXPECT_EQ(frame->height, 480u);
  EXPECT_EQ(frame->display_id, 7u);
  EXPECT_EQ(frame->pixels.size(), 640u * 480 * 4);
  EXPECT_EQ(frame->pixels[0], 2);    // red came from BGRA byte 2
  EXPECT_EQ(frame->pixels[3], 255);  // alpha set

  EXPECT_EQ(capture_gdi_frame(d.env(), 8).error().kind, CaptureErrorKind::DisplayDisconnected);
  d.no_monitors = true;
  EXPECT_EQ(capture_gdi_frame(d.env(), 7).error().kind, CaptureErrorKind::DisplayDisconnected);
  d.no_monitors = false;
  d.locked = true;
  EXPECT_EQ(capture_gdi_frame(d.env(), 7).error().kind, CaptureErrorKind::SecureDesktop);
}

}  // namespace
}  // namespace vantrel::platform
