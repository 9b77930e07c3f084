/*
 * Checks how the capture stream is brought in line with its inputs: the listed monitors, the
 * target monitor, the recording gate, the battery state and the recording settings. A test changes
 * an input on the harness, which by itself starts or stops nothing, then calls the reconcile or
 * settings function and reads the outcome from the fake backend's start and stop records, the
 * gate's blocker and the log file. Later steps in a test often rest on the stream left running by
 * earlier ones, so their order matters. The last two tests run reconciliation against a live frame
 * handler on other threads and use bounded waits to turn a deadlock into a failure.
 */
#include "vantrel/runtime/capture_reconcile.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "frame_ingress_fakes.hpp"

namespace vantrel::runtime {
namespace {

using testing::any_line_ends_with;
using testing::FakeCaptureBackend;
using testing::kBound;
using testing::lines_containing;
using testing::RuntimeHarness;
using Blocker = recording::RecordingBlocker::Kind;
using Start = FakeCaptureBackend::Start;

constexpr std::uint64_t kSeen = RuntimeHarness::kSeen;
constexpr std::string_view kStoppedLine = "[Capture] Stopped native capture stream (recording paused or blocked)";

class CaptureReconcileTest : public ::testing::Test {
 protected:
  void reconcile(bool force = false) { reconcile_capture_stream(*h.runtime, force); }
  std::int64_t now() { return h.clock.unix_seconds_whole(); }
  // Reads the slot under its own mutex and returns a copy, so the answer is a snapshot. It is
  // empty while no stream is up.
  std::optional<std::uint64_t> slot() {
    std::lock_guard guard(h.runtime->stream_slot_mutex);
    return h.runtime->stream_slot;
  }
  // Changes only the shared battery state; the stream follows at the next reconciliation or
  // settings change. The lock matters in the last test, where another thread reconciles at the
  // same time.
  void on_battery(bool yes) {
    std::lock_guard guard(h.battery->mutex);
    h.battery->state.on_battery = yes;
  }

  // GoogleTest builds a new fixture for each test, so nothing carries over between tests. The
  // table tests still make a harness per case, because one fixture would carry a running stream or
  // a blocker from case to case.
  RuntimeHarness h;
};

TEST_F(CaptureReconcileTest, StartsOnceOnTheTargetMonitorAndRestartsOnlyWhenForced) {
  h.backend->set_monitors(std::vector<platform::CaptureMonitor>{{1, 1920, 1080, 1000, true},
                                                                 {2, 2560, 1440, 1250, false}});
  h.target_monitor->set(2);
  reconcile();
  // A start is recorded as monitor and frames per second, so {2, 3} is monitor 2 at 3 fps. Monitor
  // 1 is the primary, yet the target wins.
  EXPECT_EQ(h.backend->starts(), (std::vector<Start>{{2, 3}}));
  EXPECT_TRUE(h.runtime->stream_running.load());
  EXPECT_EQ(slot(), 2u);
  EXPECT_TRUE(any_line_ends_with(h.log_lines(), "[Capture] Started native capture stream on display 2 (2560x1440 @ 3fps)"));
  EXPECT_FALSE(h.blocker());
  EXPECT_TRUE(h.gate.frame_admission()->admission_open());

  reconcile();
  EXPECT_EQ(h.backend->starts().size(), 1u) << "nothing changed";

  // A revocation with the mark is lifted by a forced restart.
  h.gate.frame_admission()->revoke_frame_admission(true);
  // Force is what makes this restart happen: the unforced call above left the same running stream
  // alone.
  reconcile(true);
  EXPECT_EQ(h.backend->starts(), (std::vector<Start>{{2, 3}, {2, 3}}));
  // One stop for two starts: the first start had nothing to stop, the forced one ended the old
  // session.
  EXPECT_EQ(h.backend->stops(), 1);
  EXPECT_FALSE(h.gate.frame_admission()->revoked_at_generation());
  EXPECT_TRUE(h.gate.frame_admission()->admission_open());
}

TEST_F(CaptureReconcileTest, ChoosesTheTargetThenThePrimaryThenTheFirstMonitor) {
  struct Case {
    const char* name;
    std::vector<platform::CaptureMonitor> monitors;
    std::optional<std::uint64_t> target;
    std::uint64_t chosen;
  };
  // The primary is listed second where it should win, so picking by position would fail: with
  // target 2 gone, {1, 3} must give 3. Only when no monitor is primary does the order decide, and
  // {4, 5} gives 4.
  const Case cases[] = {
      {"target listed", {{1, 800, 600, 1000, true}, {2, 800, 600, 1000, false}}, 2, 2},
      {"target gone: primary", {{1, 800, 600, 1000, false}, {3, 800, 600, 1000, true}}, 2, 3},
      {"no target: primary", {{1, 800, 600, 1000, false}, {3, 800, 600, 1000, true}}, std::nullopt, 3},
      {"no primary: first", {{4, 800, 600, 1000, false}, {5, 800, 600, 1000, false}}, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeHarness fresh;
    fresh.backend->set_monitors(c.monitors);
    if (c.target) fresh.target_monitor->set(*c.target);
    reconcile_capture_stream(*fresh.runtime, false);
    // Must be fatal, since the next line indexes the first start.
    ASSERT_EQ(fresh.backend->starts().size(), 1u);
    EXPECT_EQ(fresh.backend->starts()[0].monitor, c.chosen);
  }
}

TEST_F(CaptureReconcileTest, FollowsTheForegroundMonitor) {
  h.backend->set_monitors(std::vector<platform::CaptureMonitor>{{1, 1920, 1080, 1000, true},
                                                                 {2, 1920, 1080, 1000, false}});
  reconcile();
  h.target_monitor->set(2);
  reconcile();
  // No force is needed here: a chosen monitor that differs from the streaming one is reason enough
  // to restart.
  EXPECT_EQ(h.backend->starts(), (std::vector<Start>{{1, 3}, {2, 3}}));
  EXPECT_EQ(slot(), 2u);
}

TEST_F(CaptureReconcileTest, APauseKeepsTheStreamStoppedAndStopsARunningOne) {
  recording::TimedPauseStore none(h.archive.folder() / "unused.json");
  h.gate.set_manual_pause(now(), true, none);
  reconcile();
  EXPECT_TRUE(h.backend->starts().empty());
  // The text is matched anywhere in a line and is common to the started and the stopped message,
  // so zero rules out both.
  EXPECT_EQ(lines_containing(h.log_lines(), "native capture stream"), 0u) << "nothing to stop, nothing said";

  h.gate.set_manual_pause(now(), false, none);
  reconcile();
  ASSERT_TRUE(h.runtime->stream_running.load());
  h.gate.set_manual_pause(now(), true, none);
  reconcile();
  EXPECT_FALSE(h.runtime->stream_running.load());
  EXPECT_EQ(slot(), std::nullopt);
  // The rate is cleared together with the slot, so no trace of the ended stream is left to compare
  // with.
  EXPECT_EQ(h.runtime->last_stream_rate, 0u);
  EXPECT_TRUE(any_line_ends_with(h.log_lines(), kStoppedLine));
  EXPECT_EQ(h.backend->capture_session_status().state, platform::CaptureSessionState::Idle);
}

TEST_F(CaptureReconcileTest, StartFailuresGoIntoTheGate) {
  struct Case {
    const char* name;
    std::optional<platform::CaptureError> list_error;
    std::optional<platform::CaptureError> start_error;
    Blocker blocker;
    std::string failure;
    std::string log_line;
  };
  // The gate keeps "capture stream unavailable: " plus the error's detail, and the log puts its
  // own prefix before that whole text, which is why the phrase appears twice in the last line.
  const Case cases[] = {
      {"monitors cannot be listed", platform::CaptureError{platform::CaptureErrorKind::DisplayDisconnected, ""},
       std::nullopt, Blocker::CaptureFailed, "display disconnected", ""},
      {"permission refused", std::nullopt, platform::CaptureError{platform::CaptureErrorKind::PermissionRequired, ""},
       Blocker::PermissionRequired, "", ""},
      {"any other failure", std::nullopt, platform::CaptureError{platform::CaptureErrorKind::Other, "no shm"},
       Blocker::CaptureFailed, "capture stream unavailable: no shm",
       "[Capture] Native capture stream unavailable: capture stream unavailable: no shm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeHarness fresh;
    if (c.list_error) fresh.backend->set_monitors(fail(*c.list_error));
    fresh.backend->fail_starts_with(c.start_error);
    reconcile_capture_stream(*fresh.runtime, false);
    EXPECT_FALSE(fresh.runtime->stream_running.load());
    const auto blocker = fresh.blocker();
    ASSERT_TRUE(blocker);
    EXPECT_EQ(blocker->kind, c.blocker);
    EXPECT_EQ(blocker->failure, c.failure);
    EXPECT_FALSE(fresh.gate.frame_admission()->admission_open());
    const std::vector<std::string> lines = fresh.log_lines();
    // An empty log_line means that no capture line at all may be written, since the failure is
    // then reported through the gate alone.
    EXPECT_EQ(lines_containing(lines, "[Capture]"), c.log_line.empty() ? 0u : 1u);
    if (!c.log_line.empty()) {
      EXPECT_TRUE(any_line_ends_with(lines, c.log_line));
    }

    // Display changes, wake and unlock do not bring it back; reopening the archive does.
    fresh.backend->set_monitors(std::vector<platform::CaptureMonitor>{{1, 640, 480, 1000, true}});
    fresh.backend->fail_starts_with(std::nullopt);
    // The backend works again and the call is forced, yet the blocker set by the earlier failure
    // still wins. Force overrides "nothing changed", not the gate.
    reconcile_capture_stream(*fresh.runtime, true);
    EXPECT_FALSE(fresh.runtime->stream_running.load());
    if (c.blocker == Blocker::CaptureFailed) {
      // Clears the capture failure, so it has to come before the reconciliation that is expected
      // to start the stream.
      fresh.gate.mark_archive_ready(fresh.clock.unix_seconds_whole());
      reconcile_capture_stream(*fresh.runtime, true);
      EXPECT_TRUE(fresh.runtime->stream_running.load());
      EXPECT_FALSE(fresh.blocker());
    }
  }
}

TEST_F(CaptureReconcileTest, AnEmptyMonitorListStartsNothingChangesNothingAndIsSaidOnce) {
  constexpr const char* kNoMonitorLine = "[Capture] Native capture stream not started: no monitor is listed";
  // Keeps the harness's own monitor list so that it can be put back below.
  const auto monitors = h.backend->list_capture_monitors();
  h.backend->set_monitors(std::vector<platform::CaptureMonitor>{});
  for (int i = 0; i < 3; ++i) reconcile();
  EXPECT_TRUE(h.backend->starts().empty());
  // Unlike a failed listing, an empty one leaves the gate unblocked, so a returning monitor is
  // enough to start the stream without reopening the archive.
  EXPECT_FALSE(h.blocker());
  EXPECT_EQ(lines_containing(h.log_lines(), kNoMonitorLine), 1u);
  // A monitor that comes back, then goes again, is said again.
  h.backend->set_monitors(monitors);
  reconcile();
  ASSERT_EQ(h.backend->starts().size(), 1u);
  h.backend->set_monitors(std::vector<platform::CaptureMonitor>{});
  reconcile(true);
  // One line from the three calls above and one from this call: the successful start in between
  // made the message due again.
  EXPECT_EQ(lines_containing(h.log_lines(), kNoMonitorLine), 2u);
}

TEST_F(CaptureReconcileTest, BatterySaverSettingsThrottleOrPauseTheStream) {
  reconcile();
  on_battery(true);
  // No reconcile call follows in this test, because applying settings reconciles the stream
  // itself.
  apply_recording_settings(*h.runtime, capture_policy_from_settings("active", "standard", "off"));
  EXPECT_EQ(h.backend->starts().size(), 1u) << "policy off: 3 fps stays";

  apply_recording_settings(*h.runtime, capture_policy_from_settings("active", "standard", "throttleOnBattery"));
  EXPECT_EQ(h.backend->starts().back(), (Start{1, 1}));
  EXPECT_TRUE(any_line_ends_with(h.log_lines(), "@ 1fps)"));

  apply_recording_settings(*h.runtime, capture_policy_from_settings("ultra", "high", "pauseOnBatteryOrLowPower"));
  ASSERT_TRUE(h.blocker());
  EXPECT_EQ(h.blocker()->kind, Blocker::BatteryPaused);
  EXPECT_FALSE(h.runtime->stream_running.load());
  EXPECT_TRUE(any_line_ends_with(h.log_lines(), kStoppedLine));
  // The new policy is stored even though it has just paused the stream.
  EXPECT_EQ(h.policy->policy, (CapturePolicy{recording::CaptureQuality::High, recording::CaptureMode::Ultra,
                                             recording::kBatteryPolicyPause}));

  on_battery(false);
  apply_recording_settings(*h.runtime, capture_policy_from_settings("ultra", "high", "pauseOnBatteryOrLowPower"));
  EXPECT_FALSE(h.blocker());
  // Ultra on mains streams at 3 fps, the same rate as active mode at the top of this test.
  EXPECT_EQ(h.backend->starts().back(), (Start{1, 3}));
}

TEST(CapturePolicyFromSettings, TextsMapExactly) {
  using recording::CaptureMode;
  using recording::CaptureQuality;
  struct Case {
    const char* mode;
    const char* quality;
    const char* battery;
    CapturePolicy expected;
  };
  // Matching is case sensitive. Unknown texts fall back to standard quality, active mode and
  // throttling on battery, so "Off" gives throttle and not off.
  const Case cases[] = {
      {"passive", "high", "off", {CaptureQuality::High, CaptureMode::Passive, recording::kBatteryPolicyOff}},
      {"slow", "native", "pauseOnBatteryOrLowPower",
       {CaptureQuality::Native, CaptureMode::Slow, recording::kBatteryPolicyPause}},
      {"ultra", "standard", "throttleOnBattery",
       {CaptureQuality::Standard, CaptureMode::Ultra, recording::kBatteryPolicyThrottle}},
      {"Ultra", "HIGH", "Off", {CaptureQuality::Standard, CaptureMode::Active, recording::kBatteryPolicyThrottle}},
      {"Slow", "", "", {CaptureQuality::Standard, CaptureMode::Active, recording::kBatteryPolicyThrottle}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(capture_policy_from_settings(c.mode, c.quality, c.battery), c.expected);
  }
}

TEST_F(CaptureReconcileTest, AStreamThatEndedOnItsOwnSaysWhyOnceAndIsStartedAgain) {
  reconcile();
  h.backend->end_session_on_its_own();
  // The first call finds the dead session, logs the reason and starts anew without force; the
  // second finds it running and does nothing, hence two starts and one line.
  reconcile();
  reconcile();
  EXPECT_EQ(h.backend->starts().size(), 2u);
  EXPECT_EQ(h.backend->capture_session_status().state, platform::CaptureSessionState::Running);
  EXPECT_EQ(lines_containing(h.log_lines(), "[Capture] Native capture stream ended: display disconnected"), 1u);
}

TEST_F(CaptureReconcileTest, EveryStartGivesTheFrameHandlerAFreshMemoryOfItsLastOutcome) {
  h.start_recording_editor();
  ASSERT_TRUE(h.deliver(kSeen + 2));
  ASSERT_TRUE(h.deliver(kSeen + 3));
  ASSERT_TRUE(h.deliver(kSeen + 4));
  reconcile(true);
  ASSERT_TRUE(h.deliver(kSeen + 5));
  // The first frame is stored, the second logs the skip and the third repeats it silently. The
  // fourth logs it again only because the restart cleared the handler's memory; otherwise the
  // count would stay at 1.
  EXPECT_EQ(lines_containing(h.log_lines(), "Frame gate outcome changed: SkippedBelowMinInterval"), 2u);
}

TEST_F(CaptureReconcileTest, AForcedRestartWhileAFrameIsInHandWaitsForItWithoutDeadlock) {
  h.start_recording_editor();
  h.attributor->hold();
  h.backend->deliver_later(testing::make_frame(1, kSeen + 2, testing::pattern_pixels(160, 90), 160, 90));
  // Makes sure that the first frame is inside the handler before the restart is launched.
  ASSERT_TRUE(h.attributor->wait_until_asked_while_held());
  // The capture thread is inside the frame handler; a second frame waits behind it.
  h.backend->deliver_later(testing::make_frame(1, kSeen + 3, testing::pattern_pixels(160, 90, 3), 160, 90));

  // Runs on another thread because the restart blocks until the handler returns, and this thread
  // still has to release the attributor.
  auto restart = std::async(std::launch::async, [&] { reconcile(true); });
  h.attributor->release();
  // The restart waits for the frame in hand, which needs none of the locks it holds.
  ASSERT_EQ(restart.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(h.saved_frames(), 1) << "the frame in hand was stored before the stream stopped";
  EXPECT_EQ(h.backend->starts().size(), 2u);
  EXPECT_TRUE(h.runtime->stream_running.load());
}

TEST_F(CaptureReconcileTest, ReconcilingAndChangingSettingsWhileFramesFlowNeverDeadlocks) {
  h.start_recording_editor();
  std::atomic<bool> done{false};
  std::thread frames([&] {
    for (int i = 0; !done.load(); ++i) {
      h.clock.advance(std::chrono::seconds(6));
      h.backend->deliver_later(testing::make_frame(1, kSeen + 10 + i, testing::pattern_pixels(160, 90, i), 160, 90));
      std::this_thread::yield();
    }
  });
  std::thread settings([&] {
    for (int i = 0; i < 40; ++i) {
      // The battery flips after each call, so a call sees the state left by the previous round:
      // round 1 throttles on battery to 1 fps, round 2 is back on mains at 3 fps. Neither battery
      // text pauses, so the stream must be running at the end.
      apply_recording_settings(*h.runtime, capture_policy_from_settings(i % 2 ? "ultra" : "active", "standard",
                                                                        i % 3 ? "throttleOnBattery" : "off"));
      on_battery(i % 4 == 0);
    }
  });
  std::thread forced([&] {
    for (int i = 0; i < 40; ++i) reconcile_capture_stream(*h.runtime, true);
  });
  // A thread join has no time limit, so it is done in a helper whose future can be waited on for a
  // bounded time.
  auto joined = std::async(std::launch::async, [&] {
    settings.join();
    forced.join();
  });
  const bool finished = joined.wait_for(kBound) == std::future_status::ready;
  // Frames keep coming until the wait is over, so that both other threads meet contention
  // throughout. The flag and the join come before the fatal check, because returning with a
  // joinable thread would terminate the process.
  done = true;
  frames.join();
  ASSERT_TRUE(finished) << "reconciliation deadlocked against the frame handler";
  reconcile(true);
  EXPECT_TRUE(h.runtime->stream_running.load());
  // Every admission ticket taken by a frame was given back, even with restarts cutting in.
  EXPECT_EQ(h.gate.frame_admission()->in_flight_ticket_count(), 0u);
}

}  // namespace
}  // namespace vantrel::runtime
