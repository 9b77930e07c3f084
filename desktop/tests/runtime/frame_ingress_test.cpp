#include "vantrel/runtime/frame_ingress.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "frame_ingress_fakes.hpp"
#include "vantrel/archive/coordinator.hpp"
#include "vantrel/records/events.hpp"

namespace vantrel::runtime {
namespace {

using namespace std::chrono_literals;
using testing::any_line_ends_with;
using testing::lines_containing;
using testing::RuntimeHarness;
using Blocker = recording::RecordingBlocker::Kind;

constexpr std::uint64_t kSeen = RuntimeHarness::kSeen;

class FrameIngressTest : public ::testing::Test {
 protected:
  RuntimeHarness h;
};

TEST_F(FrameIngressTest, FirstFrameBringsTheAttributionInAndTheNextIsSavedAnnouncedAndQueued) {
  h.attributor->set_foreground("exe:editor", 1, kSeen);
  reconcile_capture_stream(*h.runtime, false);
  ASSERT_TRUE(h.deliver(kSeen + 1));
  EXPECT_EQ(h.saved_frames(), 0);
  EXPECT_TRUE(any_line_ends_with(h.log_lines(),
                                 "[Attribution] Frame ingress live-check dropped stale/cross-monitor frame: "
                                 "fg=exe:editor frame_display=1 active_display=Some(1) allowed=true"));
  EXPECT_EQ(h.target_monitor->get(), 1u);
  EXPECT_FALSE(h.state_dirty->load());

  // No fence on the very first attribution.
  ASSERT_TRUE(h.deliver(kSeen + 2));
  ASSERT_EQ(h.saved_frames(), 1);
  const recording::FrameSize size = recording::encoded_frame_size(160, 90, recording::CaptureQuality::Standard);
  const std::vector<std::string> frames = h.events->payloads_of(records::kFrameCapturedEvent);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], "{\"snapshotId\":1,\"filename\":\"1750000000_000001.webp\",\"frame\":{\"id\":1,"
                       "\"filename\":\"1750000000_000001.webp\",\"startTime\":1750000000.0,\"duration\":5.0,"
                       "\"bundleId\":\"exe:editor\",\"appName\":\"Name of exe:editor\",\"displayWidth\":" +
                           std::to_string(size.width) + ",\"displayHeight\":" + std::to_string(size.height) +
                           ",\"hasNote\":false,\"hasVoiceNote\":false,\"labelIds\":[]}}");
  {
    std::lock_guard guard(h.ocr_queue->mutex);
    EXPECT_EQ(h.ocr_queue->state.recent, (std::deque<std::string>{"1750000000_000001.webp"}));
    EXPECT_EQ(h.ocr_queue->state.metadata.at("1750000000_000001.webp"),
              (OcrFrameMeta{1, "exe:editor", "Name of exe:editor"}));
  }
  EXPECT_TRUE(any_line_ends_with(h.log_lines(), "[Capture] Saved keyframe id=1 file=1750000000_000001.webp (160x90)"));
}

TEST_F(FrameIngressTest, AfterASwitchTheFirstFrameWaitsForTheFenceThenSkipsIntervalAndChangeTestsOnce) {
  h.start_recording_editor();
  ASSERT_TRUE(h.deliver(kSeen + 2));
  ASSERT_EQ(h.saved_frames(), 1);

  const std::uint64_t switched = kSeen + 1'000'000'000;
  h.attributor->set_foreground("exe:browser", 1, switched);
  h.clock.advance(1s);
  ASSERT_TRUE(h.deliver(switched + 1));  // sees the switch and is dropped
  EXPECT_EQ(h.attribution->record().app_id, "exe:browser");
  ASSERT_TRUE(h.deliver(switched + 249'999'999));
  EXPECT_TRUE(any_line_ends_with(h.log_lines(), "[Capture] Frame gate outcome changed: RejectedPreSwitchFence"));
  EXPECT_EQ(h.saved_frames(), 1);

  // One second after the last keyframe and the very same picture: saved all the same.
  ASSERT_TRUE(h.deliver(switched + 250'000'000));
  ASSERT_EQ(h.saved_frames(), 2);
  EXPECT_EQ(h.archive.text("SELECT bundle_id FROM snapshot_index WHERE id = 2"), "exe:browser");

  ASSERT_TRUE(h.deliver(switched + 500'000'000));
  EXPECT_TRUE(any_line_ends_with(h.log_lines(), "[Capture] Frame gate outcome changed: SkippedBelowMinInterval"));
  EXPECT_EQ(h.saved_frames(), 2);
}

TEST_F(FrameIngressTest, RepeatedOutcomesAreLoggedOnce) {
  h.start_recording_editor();
  ASSERT_TRUE(h.deliver(kSeen + 2));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(h.deliver(kSeen + 3 + i));
  EXPECT_EQ(lines_containing(h.log_lines(), "Frame gate outcome changed: SkippedBelowMinInterval"), 1u);
}

TEST_F(FrameIngressTest, AFrameOfAnotherMonitorIsDroppedAndTheStreamTurnsToTheForegroundMonitor) {
  h.backend->set_monitors(std::vector<platform::CaptureMonitor>{{1, 1920, 1080, 1000, false},
                                                                 {2, 2560, 1440, 1500, true}});
  h.attributor->set_foreground("exe:editor", 1, kSeen);
  reconcile_capture_stream(*h.runtime, false);
  ASSERT_EQ(h.backend->starts().back().monitor, 2u) << "no target yet: the primary";
  ASSERT_TRUE(h.deliver(kSeen + 1, 0, 2));  // brings the attribution in
  EXPECT_EQ(h.target_monitor->get(), 1u);

  ASSERT_TRUE(h.deliver(kSeen + 2, 0, 2));
  EXPECT_EQ(h.saved_frames(), 0);
  EXPECT_TRUE(h.state_dirty->load()) << "the scheduler is to reconcile";
  EXPECT_TRUE(any_line_ends_with(h.log_lines(), "fg=exe:editor frame_display=2 active_display=Some(1) allowed=true"));

  reconcile_capture_stream(*h.runtime, false);
  EXPECT_EQ(h.backend->starts().back(), (testing::FakeCaptureBackend::Start{1, 3}));
  ASSERT_TRUE(h.deliver(kSeen + 3, 0, 1));
  EXPECT_EQ(h.saved_frames(), 1);
}

TEST_F(FrameIngressTest, AnExcludedApplicationInFrontBlocksTheGateAndNothingIsStored) {
  h.exclusions->add_exclusion("exe:secret");
  h.start_recording_editor();
  h.attributor->set_foreground("exe:secret", 1, kSeen + 5);
  ASSERT_TRUE(h.deliver(kSeen + 6));
  ASSERT_TRUE(h.blocker());
  EXPECT_EQ(h.blocker()->kind, Blocker::ExcludedAppActive);
  EXPECT_EQ(h.blocker()->app_id, "exe:secret");
  EXPECT_FALSE(h.gate.frame_admission()->admission_open());
  EXPECT_TRUE(h.state_dirty->load());
  EXPECT_TRUE(any_line_ends_with(h.log_lines(), "fg=exe:secret frame_display=1 active_display=Some(1) allowed=false"));

  ASSERT_TRUE(h.deliver(kSeen + 1'000'000'000));
  EXPECT_EQ(h.saved_frames(), 0);
}

TEST_F(FrameIngressTest, ThePowerPolicyDropsOrThrottlesFramesBeforeTheKeyframeStep) {
  h.start_recording_editor();
  {
    std::lock_guard guard(h.battery->mutex);
    h.battery->state.policy = recording::kBatteryPolicyPause;
    h.battery->state.on_battery = true;
  }
  ASSERT_TRUE(h.deliver(kSeen + 2));
  EXPECT_EQ(h.saved_frames(), 0);
  EXPECT_EQ(lines_containing(h.log_lines(), "Frame gate outcome changed"), 0u) << "dropped without an outcome";

  {
    std::lock_guard guard(h.battery->mutex);
    h.battery->state.policy = recording::kBatteryPolicyThrottle;
  }
  ASSERT_TRUE(h.deliver(kSeen + 3));
  ASSERT_EQ(h.saved_frames(), 1);
  // The keyframe lasts the battery column's minimum interval.
  EXPECT_EQ(h.archive.text("SELECT duration FROM snapshot_index"), "10.0");
  h.clock.advance(9s);
  ASSERT_TRUE(h.deliver(kSeen + 4, 7));
  EXPECT_EQ(h.saved_frames(), 1);
}

TEST_F(FrameIngressTest, TheFifthFrameThatCannotBeStoredRevokesAdmissionAndTellsTheUi) {
  h.start_recording_editor();
  h.archive.refuse_frame_writes();
  for (int i = 0; i < 5; ++i) {
    h.clock.advance(100s);
    ASSERT_TRUE(h.deliver(kSeen + 2 + i, i));
  }
  ASSERT_TRUE(h.blocker());
  EXPECT_EQ(h.blocker()->kind, Blocker::CaptureFailed);
  EXPECT_EQ(h.blocker()->failure, "capture admission revoked after 5 consecutive save failures");
  EXPECT_TRUE(h.gate.frame_admission()->revoked_at_generation().has_value());
  EXPECT_EQ(h.events->payloads_of(records::kRuntimeStateChangedEvent), std::vector<std::string>{"{}"});
  const std::vector<std::string> lines = h.log_lines();
  EXPECT_EQ(lines_containing(lines, "Capture pipeline error: archive error: archive SQLite error: insert "
                                    "snapshot_index: database or disk is full"),
            1u);
  EXPECT_EQ(lines_containing(lines, "Capture pipeline error: capture admission revoked after 5 consecutive save failures"),
            1u);

  // Closed with the mark: further frames are refused until the stream is started again.
  h.archive.accept_frame_writes();
  h.clock.advance(100s);
  ASSERT_TRUE(h.deliver(kSeen + 100, 9));
  EXPECT_EQ(h.saved_frames(), 0);
}

TEST_F(FrameIngressTest, ARestoreHoldingTheArchiveDoesNotStopRecording) {
  h.start_recording_editor();
  {
    auto restore = h.archive.store().coordinator().begin_exclusive_operation(
        archive::ExclusiveOperationKind::BackupMerge, 5s);
    ASSERT_TRUE(restore) << restore.error().display();
    for (int i = 0; i < 12; ++i) {
      h.clock.advance(100s);
      ASSERT_TRUE(h.deliver(kSeen + 2 + i, i));
    }
    EXPECT_FALSE(h.blocker());
    EXPECT_TRUE(h.gate.frame_admission()->admission_open());
    EXPECT_TRUE(h.events->payloads_of(records::kRuntimeStateChangedEvent).empty());
    EXPECT_EQ(lines_containing(h.log_lines(),
                               "Capture pipeline error: archive error: exclusive archive operation active: BackupMerge"),
              1u);
  }
  h.clock.advance(100s);
  ASSERT_TRUE(h.deliver(kSeen + 100, 20));
  EXPECT_EQ(h.saved_frames(), 1);
}

TEST_F(FrameIngressTest, WithoutAttributionFramesAreAdmittedUnderTheStoredAttribution) {
  h.runtime->ingress.capability = {AttributionCapability::Kind::Unavailable, "no window system"};
  // What the snapshot refresh stores when nothing can be attributed.
  h.attribution->store_capture_admission(std::nullopt, std::nullopt, false, 0, true, false, kSeen, 0);
  reconcile_capture_stream(*h.runtime, false);
  ASSERT_TRUE(h.deliver(kSeen + 1, 0, 7));
  ASSERT_EQ(h.saved_frames(), 1);
  EXPECT_EQ(h.archive.count("SELECT COUNT(*) FROM snapshot_index WHERE bundle_id IS NULL AND display_id = 7"), 1);
  EXPECT_EQ(h.events->payloads_of(records::kFrameCapturedEvent).size(), 1u);
}

TEST_F(FrameIngressTest, NoFrameIsHandledOnceTheRuntimeStops) {
  h.start_recording_editor();
  h.stop_flag->store(true);
  ASSERT_TRUE(h.deliver(kSeen + 2));
  EXPECT_EQ(h.saved_frames(), 0);
}

}  // namespace
}  // namespace vantrel::runtime
