// The commands over a running capture runtime (the real gate, the real runtime, a capture
// backend that only notes whether it streams): every change reaches the stream at once, and
// the snapshot's battery banner asks the runtime and a fresh power read.

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "live_runtime_fakes.hpp"
#include "vantrel/shell/app_exclusions.hpp"
#include "vantrel/shell/live_runtime.hpp"
#include "vantrel/shell/recording_pause.hpp"
#include "vantrel/shell/runtime_snapshot.hpp"
#include "vantrel/shell/settings_commands.hpp"

namespace vantrel::shell {
namespace {

class RuntimeCommands : public testing::CommandTest {
 protected:
  void TearDown() override {
    if (state_) stop_live_runtime(*state_);
  }

  void onboard() {
    state().settings.write([](DesktopSettings& s) { s.onboarding_complete = true; });
    (void)state().recording_gate.set_onboarded(now(), true);
  }
  void start() {
    (void)state();
    start_live_runtime(state_, std::make_shared<testing::NoEvents>(), [this] {
      runtime::RuntimePlatform machine;
      machine.make_capture_backend = [this] { return backend_; };
      machine.attributor = foreground_;
      machine.read_power_status = [this] { return power_.read(); };
      machine.executable = home_.path() / "bin" / "vantrel-desktop";
      return machine;
    });
    ASSERT_TRUE(state().runtime.get());
  }
  void restart() {
    stop_live_runtime(state());
    (void)state().recording_gate.mark_archive_ready(now());
    start();
  }
  bool streaming() const { return backend_->running.load(); }

  std::shared_ptr<testing::NotingCaptureBackend> backend_ = std::make_shared<testing::NotingCaptureBackend>();
  std::shared_ptr<testing::ScriptedForeground> foreground_ = std::make_shared<testing::ScriptedForeground>();
  testing::ScriptedPower power_;
};

TEST_F(RuntimeCommands, APauseStopsTheStreamAtOnceAndItsEndStartsItAgain) {
  onboard();
  start();
  ASSERT_TRUE(streaming());

  ASSERT_TRUE(handle_start_timed_pause(&host_, state(), 15));
  EXPECT_FALSE(streaming());
  ASSERT_TRUE(handle_extend_timed_pause(&host_, state(), 5));
  EXPECT_FALSE(streaming());
  ASSERT_TRUE(handle_cancel_timed_pause(&host_, state()));
  EXPECT_TRUE(streaming());

  EXPECT_EQ(handle_toggle_recording_pause(&host_, state()).recording_state, "paused");
  EXPECT_FALSE(streaming());
  EXPECT_EQ(handle_toggle_recording_pause(&host_, state()).recording_state, "recording");
  EXPECT_TRUE(streaming());
}

TEST_F(RuntimeCommands, ExcludingTheApplicationInFrontStopsTheStreamAtOnce) {
  onboard();
  foreground_->put_in_front("exe:bank");
  start();
  ASSERT_TRUE(streaming());

  ASSERT_TRUE(handle_add_app_exclusion(state(), "EXE:Bank"));
  EXPECT_FALSE(streaming());
  const records::RuntimeContractSnapshot excluded = build_runtime_contract_snapshot(state());
  EXPECT_EQ(excluded.recording_state, "excluded");
  EXPECT_EQ(excluded.recording_blocker, "Excluded app active: exe:bank");

  ASSERT_TRUE(handle_remove_app_exclusion(state(), "exe:bank"));
  EXPECT_TRUE(streaming());
  ASSERT_TRUE(handle_set_timed_app_exclusion(state(), "exe:bank", "Bank", 5));
  EXPECT_FALSE(streaming());
  ASSERT_TRUE(handle_clear_all_app_exclusions(state()));
  EXPECT_TRUE(streaming());
}

TEST_F(RuntimeCommands, FinishingOnboardingStartsTheStream) {
  start();
  EXPECT_FALSE(streaming());
  ASSERT_TRUE(handle_set_onboarding_complete(&host_, state(), true));
  EXPECT_TRUE(streaming());
  ASSERT_TRUE(handle_set_onboarding_complete(&host_, state(), false));
  EXPECT_FALSE(streaming());
}

TEST_F(RuntimeCommands, ChangedRecordingSettingsReachTheRunningRuntime) {
  onboard();
  start();
  RecordingSettingsPatch patch;
  patch.recording_mode = "passive";
  patch.recording_quality = "high";
  patch.battery_saver_policy = "off";
  const auto updated = handle_update_recording_settings(state(), patch);
  ASSERT_TRUE(updated) << updated.error();
  const std::shared_ptr<runtime::CaptureRuntime> running = state().runtime.get();
  EXPECT_EQ(running->stream().ingress.policy->policy,
            (runtime::CapturePolicy{recording::CaptureQuality::High, recording::CaptureMode::Passive,
                                    recording::kBatteryPolicyOff}));
  EXPECT_EQ(running->battery_state().policy, recording::kBatteryPolicyOff);
  EXPECT_TRUE(streaming());
}

TEST_F(RuntimeCommands, TheBatteryBannerShowsOnlyWhenThePolicyIsOffAndTheMachineRunsOnItsBattery) {
  onboard();
  using Power = platform::SystemPowerStatus;
  struct Case {
    const char* name;
    const char* policy;
    std::optional<Power> at_start;
    std::optional<Power> now;
    bool dismissed;
    bool visible;
  };
  const Power mains{true, false, false};
  const Power battery{true, true, false};
  const Power no_battery{false, false, false};
  const Case cases[] = {
      {"off, on battery", "off", mains, battery, false, true},
      {"off, on mains", "off", battery, mains, false, false},
      {"off, power unreadable now", "off", mains, std::nullopt, false, false},
      {"off, no system battery", "off", no_battery, battery, false, false},
      {"off, unreadable at start counts as a battery", "off", std::nullopt, battery, false, true},
      {"throttling, on battery", "throttleOnBattery", mains, battery, false, false},
      {"off, on battery, dismissed", "off", mains, battery, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state().settings.write([&](DesktopSettings& s) {
      s.battery_saver_policy = c.policy;
      s.battery_banner_dismissed = c.dismissed;
    });
    power_.set(c.at_start);
    restart();
    power_.set(c.now);
    EXPECT_EQ(build_runtime_contract_snapshot(state()).battery_saver_banner_visible, c.visible);
  }
  stop_live_runtime(state());
  EXPECT_FALSE(build_runtime_contract_snapshot(state()).battery_saver_banner_visible) << "no runtime";
}

}  // namespace
}  // namespace vantrel::shell
