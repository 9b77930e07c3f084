#include "vantrel/recording/capture_cadence.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vantrel::recording {
namespace {

BatteryState power(std::uint8_t policy, bool on_battery, bool saver_on) {
  BatteryState state;
  state.policy = policy;
  state.has_battery = true;
  state.on_battery = on_battery;
  state.saver_on = saver_on;
  return state;
}

TEST(CaptureCadence, ThrottlesOnlyUnderTheThrottlePolicyOnBatteryOrSaver) {
  const struct {
    std::uint8_t policy;
    bool on_battery;
    bool saver_on;
    CaptureMode mode;
    CaptureCadence expected;
  } cases[] = {
      {kBatteryPolicyOff, true, true, CaptureMode::Active, {5, 60, 3}},
      {kBatteryPolicyThrottle, false, false, CaptureMode::Active, {5, 60, 3}},
      {kBatteryPolicyThrottle, true, false, CaptureMode::Active, {10, 60, 1}},
      {kBatteryPolicyThrottle, true, false, CaptureMode::Passive, {20, 60, 1}},
      {kBatteryPolicyThrottle, false, true, CaptureMode::Slow, {30, 60, 1}},
      {kBatteryPolicyThrottle, false, true, CaptureMode::Ultra, {6, 6, 1}},
      {7, true, false, CaptureMode::Passive, {20, 60, 1}},  // an unknown policy throttles
      {kBatteryPolicyPause, true, true, CaptureMode::Passive, {10, 30, 3}},
      {kBatteryPolicyOff, false, false, CaptureMode::Passive, {10, 30, 3}},
      {kBatteryPolicyOff, false, false, CaptureMode::Slow, {30, 60, 3}},
      {kBatteryPolicyOff, false, false, CaptureMode::Ultra, {3, 3, 3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(capture_cadence_for_mode(power(c.policy, c.on_battery, c.saver_on), c.mode), c.expected)
        << int(c.policy) << c.on_battery << c.saver_on << int(c.mode);
  }
}

TEST(BatteryRules, PauseOrThrottleOnlyOnBatteryOrSaverByPolicy) {
  const struct {
    std::uint8_t policy;
    bool on_battery;
    bool saver_on;
    bool paused;
    bool throttled;
  } cases[] = {
      {kBatteryPolicyOff, true, true, false, false},      {kBatteryPolicyThrottle, false, false, false, false},
      {kBatteryPolicyThrottle, true, false, false, true}, {kBatteryPolicyThrottle, false, true, false, true},
      {kBatteryPolicyPause, false, false, false, false},  {kBatteryPolicyPause, true, false, true, false},
      {kBatteryPolicyPause, false, true, true, false},    {9, true, false, false, true},
  };
  for (const auto& c : cases) {
    const BatteryState state = power(c.policy, c.on_battery, c.saver_on);
    EXPECT_EQ(on_low_power(state), c.on_battery || c.saver_on);
    EXPECT_EQ(battery_pause_applies(state), c.paused) << int(c.policy) << c.on_battery << c.saver_on;
    EXPECT_EQ(battery_throttle_applies(state), c.throttled) << int(c.policy) << c.on_battery << c.saver_on;
  }
}

TEST(CaptureCadence, KeyframeIntervalsShareTheTable) {
  EXPECT_EQ(keyframe_intervals(CaptureMode::Active, true), (KeyframeIntervals{10, 60}));
  EXPECT_EQ(keyframe_intervals(CaptureMode::Ultra, false), (KeyframeIntervals{3, 3}));
}

TEST(BatterySaverBanner, ShowsOnBatteryOnlyWhenThePolicyIsOff) {
  const struct {
    std::uint8_t policy;
    bool has_battery;
    std::optional<std::uint8_t> ac_line_status;
    bool expected;
  } cases[] = {
      {kBatteryPolicyOff, true, 0, true},
      {kBatteryPolicyOff, true, 1, false},
      {kBatteryPolicyOff, true, 255, false},  // unknown line status
      {kBatteryPolicyOff, true, std::nullopt, false},
      {kBatteryPolicyOff, false, 0, false},
      {kBatteryPolicyThrottle, true, 0, false},
      {kBatteryPolicyPause, true, 0, false},
  };
  for (const auto& c : cases) {
    bool asked = false;
    const bool shown = battery_saver_banner_applies(c.policy, c.has_battery, [&] {
      asked = true;
      return c.ac_line_status;
    });
    EXPECT_EQ(shown, c.expected) << int(c.policy) << c.has_battery;
    // The system is asked only when the answer can depend on it.
    EXPECT_EQ(asked, c.policy == kBatteryPolicyOff && c.has_battery);
  }
}

// One reading after another on a machine that starts on mains power with the saver off.
TEST(PowerReading, CommitsAChangedOnBatteryReadingOnlyAfterThreeSeconds) {
  struct Reading {
    std::int64_t at;
    bool on_battery;
    bool saver_on;
    bool changed;
    bool committed_on_battery;
    std::optional<bool> pending;
  };
  const struct {
    const char* name;
    std::vector<Reading> readings;
  } cases[] = {
      {"unplugged, confirmed 3 s later",
       {{100, true, false, false, false, true}, {102, true, false, false, false, true},
        {103, true, false, true, true, std::nullopt}}},
      {"plugged back in within 3 s",
       {{100, true, false, false, false, true}, {102, false, false, false, false, std::nullopt},
        {104, false, false, false, false, std::nullopt}}},
      {"a new pending reading restarts the wait",
       {{100, true, false, false, false, true}, {101, false, false, false, false, std::nullopt},
        {102, true, false, false, false, true}, {104, true, false, false, false, true},
        {105, true, false, true, true, std::nullopt}}},
      {"the saver counts at once",
       {{100, false, true, true, false, std::nullopt}, {101, false, true, false, false, std::nullopt},
        {102, false, false, true, false, std::nullopt}}},
      {"a clock set back counts as no time passed",
       {{100, true, false, false, false, true}, {50, true, false, false, false, true},
        {103, true, false, true, true, std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BatteryState battery = power(kBatteryPolicyPause, false, false);
    for (const Reading& r : c.readings) {
      SCOPED_TRACE(r.at);
      EXPECT_EQ(apply_power_reading(battery, r.on_battery, r.saver_on, r.at), r.changed);
      EXPECT_EQ(battery.on_battery, r.committed_on_battery);
      EXPECT_EQ(battery.saver_on, r.saver_on);
      EXPECT_EQ(battery.pending_reading, r.pending);
      EXPECT_TRUE(battery.has_battery) << "never touched";
    }
  }
}

}  // namespace
}  // namespace vantrel::recording
