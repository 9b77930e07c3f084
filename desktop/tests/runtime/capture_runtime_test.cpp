// The runtime's start and stop on the capture and attribution fakes, a real archive and the
// real OCR worker: what start brings up in which state, and that every way of ending it
// (stop, a second stop, releasing the last handle) takes the stream and both threads down.

#include "vantrel/runtime/capture_runtime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <thread>

#include "capture_runtime_fakes.hpp"
#include "ocr_queue.hpp"
#include "vantrel/recording/frame_codec.hpp"
#include "vantrel/testing/eventually.hpp"

namespace vantrel::runtime {
namespace {

using namespace testing;
using Blocker = recording::RecordingBlocker::Kind;
using Start = FakeCaptureBackend::Start;

constexpr std::string_view kWorkerMissing =
    "[WARN] [OCR] vantrel-ocr-worker binary not found alongside executable; OCR indexing paused";

// A joined thread's task entry can outlast the join by a moment, so its name is given a little time.
bool runtime_threads_gone() {
  return vantrel::testing::eventually(
      [] { return !thread_running("ocr-indexer") && !thread_running("rt-scheduler"); }, std::chrono::seconds(5));
}
// The threads name themselves once they run.
bool both_threads_start() {
  return vantrel::testing::eventually([] { return thread_running("ocr-indexer") && thread_running("rt-scheduler"); },
                                      kBound);
}

TEST(CaptureRuntimeStart, StreamsTheForegroundMonitorAtTheRateOfThePowerState) {
  const struct {
    const char* name;
    std::optional<platform::SystemPowerStatus> power;
    std::uint8_t battery_policy;
    std::vector<Start> starts;
    std::optional<Blocker> blocker;
    bool has_battery;
  } cases[] = {
      {"mains", platform::SystemPowerStatus{true, false, false}, recording::kBatteryPolicyThrottle, {{2, 3}}, {}, true},
      {"on battery, throttled", platform::SystemPowerStatus{true, true, false}, recording::kBatteryPolicyThrottle,
       {{2, 1}}, {}, true},
      {"saver, throttled", platform::SystemPowerStatus{true, false, true}, recording::kBatteryPolicyThrottle,
       {{2, 1}}, {}, true},
      {"on battery, paused", platform::SystemPowerStatus{true, true, false}, recording::kBatteryPolicyPause, {},
       Blocker::BatteryPaused, true},
      {"no battery", platform::SystemPowerStatus{false, false, false}, recording::kBatteryPolicyThrottle, {{2, 3}}, {},
       false},
      // An unreadable power status: a machine with a battery, on mains.
      {"power unreadable", std::nullopt, recording::kBatteryPolicyPause, {{2, 3}}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeFixture f;
    f.backend->set_monitors(std::vector<platform::CaptureMonitor>{{1, 1920, 1080, 1000, true},
                                                                   {2, 2560, 1440, 1000, false}});
    f.attributor->set_foreground("exe:editor", 2, RuntimeFixture::kSeen);
    f.power.set(c.power);
    f.policy.battery_saver_policy = c.battery_policy;
    f.start();
    EXPECT_EQ(f.backend->starts(), c.starts);
    const recording::BatteryState battery = f.runtime->battery_state();
    EXPECT_EQ(battery.has_battery, c.has_battery);
    EXPECT_EQ(battery.policy, c.battery_policy);
    EXPECT_FALSE(battery.pending_reading);
    const auto blocker = f.blocker();
    EXPECT_EQ(blocker ? std::optional(blocker->kind) : std::nullopt, c.blocker);
    if (!c.starts.empty()) {
      EXPECT_TRUE(any_line_ends_with(
          f.log_lines(), "[Capture] Started native capture stream on display 2 (2560x1440 @ " +
                             std::to_string(c.starts.front().fps) + "fps)"));
      EXPECT_EQ(f.runtime->stream().ingress.target_monitor->get(), 2u);
    }
  }
}

TEST(CaptureRuntimeStart, TheFirstLookAtTheForegroundDecidesAdmission) {
  RuntimeFixture f;
  f.exclusions->add_exclusion("exe:editor");
  f.start();
  EXPECT_TRUE(f.backend->starts().empty());
  const auto blocker = f.blocker();
  ASSERT_TRUE(blocker);
  EXPECT_EQ(blocker->kind, Blocker::ExcludedAppActive);
  EXPECT_EQ(blocker->app_id, "exe:editor");
  const AttributionRecord record = f.runtime->stream().ingress.attribution->record();
  EXPECT_TRUE(record.has_attribution);
  EXPECT_FALSE(record.allowed);
  EXPECT_EQ(record.fence_deadline, RuntimeFixture::kSeen) << "no fence at start";
  EXPECT_FALSE(record.post_switch_marker);
}

TEST(CaptureRuntimeStart, AMissingWorkerIsReportedOnceAndBothThreadsStillRun) {
  RuntimeFixture f;
  f.start();
  EXPECT_EQ(lines_containing(f.log_lines(), kWorkerMissing), 1u);
  EXPECT_TRUE(both_threads_start());
  f.turn_after(std::chrono::seconds(1));
  EXPECT_EQ(lines_containing(f.log_lines(), kWorkerMissing), 1u);
}

TEST(CaptureRuntimeStop, StopShutsTheGateAndTakesEverythingDownOnce) {
  RuntimeFixture f;
  f.start();
  ASSERT_TRUE(f.streaming());
  ASSERT_TRUE(f.gate.frame_admission()->admission_open());

  stop_capture_runtime(*f.runtime);
  EXPECT_FALSE(f.streaming());
  EXPECT_EQ(f.backend->stops(), 1);
  EXPECT_FALSE(f.runtime->stream().stream_slot);
  EXPECT_TRUE(runtime_threads_gone());
  ASSERT_TRUE(f.blocker());
  EXPECT_EQ(f.blocker()->kind, Blocker::Shutdown);
  EXPECT_FALSE(f.gate.frame_admission()->admission_open());

  // Later calls return at once and change nothing; nothing restarts the stream.
  stop_capture_runtime(*f.runtime);
  reconcile_capture_stream(f.runtime->stream(), true);
  EXPECT_EQ(f.backend->starts().size(), 1u);
  EXPECT_EQ(f.backend->stops(), 1);
}

TEST(CaptureRuntimeStop, ReleasingTheLastHandleStopsTheStreamAndJoinsBothThreads) {
  RuntimeFixture f;
  f.start();
  ASSERT_TRUE(f.streaming());
  std::weak_ptr<RuntimeContext> context = f.runtime->context();
  f.runtime.reset();
  EXPECT_EQ(f.backend->stops(), 1);
  EXPECT_TRUE(runtime_threads_gone());
  EXPECT_EQ(f.blocker()->kind, Blocker::Shutdown);
  EXPECT_TRUE(context.expired()) << "nothing of the runtime outlives its owner";
}

TEST(CaptureRuntimeStop, AStartAfterAStopRunsAnew) {
  RuntimeFixture f;
  f.start();
  f.runtime.reset();
  // The shell opens the gate again when it brings the archive back before the next start.
  f.gate.mark_archive_ready(f.clock.unix_seconds_whole());
  f.start();
  EXPECT_TRUE(f.streaming());
  EXPECT_EQ(f.backend->starts().size(), 2u);
  EXPECT_TRUE(both_threads_start());
  f.turn_after(std::chrono::seconds(1));
}

// The last handle goes while the scheduler is held inside a turn (an expired exclusion has it
// look at the foreground, which the fake holds back): the release waits for the turn to end,
// and nothing touches the runtime after it (run under ThreadSanitizer too).
TEST(CaptureRuntimeStop, ReleasingTheLastHandleWhileTheSchedulerIsInsideATurn) {
  RuntimeFixture f;
  f.exclusions->set_timed_exclusion("exe:other", "Other", f.clock.unix_seconds_whole(), 60);
  f.start();
  f.attributor->hold();
  f.clock.advance(std::chrono::seconds(60));
  f.runtime->context()->services().scheduler->notify();
  ASSERT_TRUE(f.attributor->wait_until_asked_while_held());

  std::weak_ptr<RuntimeContext> context = f.runtime->context();
  auto released = std::async(std::launch::async, [&f] { f.runtime.reset(); });
  EXPECT_EQ(released.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
      << "the release joins the scheduler, which is still in its turn";
  f.attributor->release();
  ASSERT_EQ(released.wait_for(kBound), std::future_status::ready);
  EXPECT_TRUE(runtime_threads_gone());
  EXPECT_TRUE(context.expired());
  EXPECT_EQ(f.blocker()->kind, Blocker::Shutdown);
}

TEST(OcrQueueSeeding, PushesOldestToNewestWithMetadataAndWakesOnlyWhenQueued) {
  auto row = [](std::int64_t id, double at) {
    return archive::PendingOcrSnapshot{id, "frame-" + std::to_string(id) + ".webp", at, "exe:editor", "Editor"};
  };
  OcrQueue queue;
  EXPECT_FALSE(seed_ocr_queue(queue, {})) << "nothing pending: the indexer is not woken";
  EXPECT_TRUE(queue.state.recent.empty());

  const std::vector<archive::PendingOcrSnapshot> newest_first{row(9, 300), row(7, 200), row(4, 100)};
  EXPECT_TRUE(seed_ocr_queue(queue, newest_first));
  EXPECT_THAT(queue.state.recent, ::testing::ElementsAre("frame-4.webp", "frame-7.webp", "frame-9.webp"));
  EXPECT_EQ(queue.state.metadata.at("frame-7.webp"), (OcrFrameMeta{7, "exe:editor", "Editor"}));
  // The indexer takes the newest first.
  EXPECT_THAT(take_recent_ocr_frames(queue.state), ::testing::ElementsAre("frame-9.webp", "frame-7.webp", "frame-4.webp"));
}

// Frames stored earlier without text get it from the real worker once the runtime runs.
TEST(CaptureRuntimeStart, FramesStoredWithoutTextGetTheirTextFromTheWorker) {
  RuntimeFixture f;
  const auto rgba = render_text(960, 240, "Quarterly budget review", "rgba");
  auto encoded = recording::encode_frame(rgba, 960, 240, recording::CaptureQuality::Standard);
  ASSERT_TRUE(encoded.has_value());
  for (int i = 0; i < 2; ++i) {
    archive::NewSnapshot snapshot;
    snapshot.filename = "earlier-" + std::to_string(i) + ".webp";
    snapshot.data = encoded->webp;
    snapshot.thumbnail = encoded->thumbnail_jpeg;
    snapshot.start_time = 1749999000.0 + i;
    snapshot.duration = 2.0;
    snapshot.bundle_id = "exe:editor";
    snapshot.app_name_at_capture = "Editor";
    ASSERT_TRUE(archive::insert_snapshot(f.archive.store(), snapshot).has_value());
  }
  f.executable = kRealWorker.parent_path() / "vantrel-desktop";
  f.start();
  EXPECT_EQ(lines_containing(f.log_lines(), "binary not found"), 0u);

  const auto deadline = std::chrono::steady_clock::now() + kBoundedWait;
  std::int64_t indexed = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    indexed = f.archive.count("SELECT COUNT(*) FROM snapshot_text WHERE ocr_text LIKE '%budget%'");
    if (indexed == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(indexed, 2);
  EXPECT_EQ(f.events->payloads_of(records::kOcrIndexedEvent).size(), 2u);
  f.runtime.reset();
  EXPECT_THAT(child_processes(), ::testing::IsEmpty());
}

// The stream delivers only changes: a change that comes sooner than the minimum interval after
// a keyframe, on a screen that then stays still, is stored once the interval ends.
namespace deferred {

// A picture whose layout differs from the pattern's and from each other's: one half dark.
std::vector<std::uint8_t> half_dark(std::uint32_t width, std::uint32_t height, bool left) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, 255);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = left ? 0 : width / 2; x < (left ? width / 2 : width); ++x) {
      std::fill_n(&rgba[(std::size_t{y} * width + x) * 4], 3, std::uint8_t{30});
    }
  }
  return rgba;
}

// The pattern with a dark block where the layout test does not see it but the finer test
// of a still screen does (text painted into a window, for instance).
std::vector<std::uint8_t> pattern_with_a_block_of_text() {
  const std::vector<std::uint8_t> base = pattern_pixels(160, 90);
  const auto base_signature = recording::frame_signature(base, 160, 90);
  const auto base_sample = recording::sample_thumbnail(base, 160, 90);
  for (std::uint32_t top = 0; top + 12 <= 90; ++top) {
    for (std::uint32_t left = 0; left + 24 <= 160; ++left) {
      std::vector<std::uint8_t> candidate = base;
      for (std::uint32_t y = top; y < top + 12; ++y) {
        for (std::uint32_t x = left; x < left + 24; ++x) std::fill_n(&candidate[(y * 160 + x) * 4], 3, std::uint8_t{0});
      }
      const auto sample = recording::sample_thumbnail(candidate, 160, 90);
      if (recording::signature_distance(*base_signature, *recording::frame_signature(candidate, 160, 90)) < 0.085f &&
          recording::frame_samples_differ(base_sample->rgb, sample->rgb, sample->width, sample->height, 90, 1000)) {
        return candidate;
      }
    }
  }
  ADD_FAILURE() << "no block the layout test misses";
  return base;
}

// A frame one second after the last one.
bool deliver_later(RuntimeFixture& f, std::vector<std::uint8_t> pixels, std::uint32_t width = 160,
                   std::uint32_t height = 90) {
  f.clock.advance(std::chrono::seconds(1));
  return f.deliver_frame(std::move(pixels), width, height);
}
std::int64_t saved(RuntimeFixture& f) { return f.archive.count("SELECT COUNT(*) FROM snapshot_index"); }

// A running runtime whose first keyframe was just stored.
std::unique_ptr<RuntimeFixture> after_a_keyframe() {
  auto f = std::make_unique<RuntimeFixture>();
  f->start();
  EXPECT_TRUE(f->streaming());
  EXPECT_TRUE(deliver_later(*f, pattern_pixels(160, 90)));
  EXPECT_EQ(saved(*f), 1);
  return f;
}

TEST(DeferredFrames, TheNewestChangeIsStoredWhenTheIntervalEnds) {
  const std::unique_ptr<RuntimeFixture> f = after_a_keyframe();
  ASSERT_TRUE(deliver_later(*f, half_dark(160, 90, true)));
  ASSERT_TRUE(deliver_later(*f, half_dark(320, 180, false), 320, 180));
  EXPECT_TRUE(any_line_ends_with(f->log_lines(), "[Capture] Frame gate outcome changed: SkippedBelowMinInterval"));
  f->turn_after(std::chrono::seconds(2));  // 4 s after the keyframe
  EXPECT_EQ(saved(*f), 1);
  f->turn_after(std::chrono::seconds(1));
  ASSERT_EQ(saved(*f), 2);
  const recording::FrameSize newest = recording::encoded_frame_size(320, 180, recording::CaptureQuality::Standard);
  EXPECT_EQ(f->archive.count("SELECT display_width FROM snapshot_index WHERE id = 2"), newest.width);
  // Stored with the time its pixels were taken, 2 s after the keyframe, not when it was handed in.
  EXPECT_EQ(f->archive.count("SELECT CAST(MAX(start_time) - MIN(start_time) AS INTEGER) FROM snapshot_index"), 2);
  EXPECT_EQ(f->events->payloads_of(records::kFrameCapturedEvent).size(), 2u);
  f->turn_after(std::chrono::seconds(10));
  EXPECT_EQ(saved(*f), 2) << "handed in once";
}

TEST(DeferredFrames, AChangeTheLayoutTestMissesIsStoredOnceTheFinerTestApplies) {
  const std::unique_ptr<RuntimeFixture> f = after_a_keyframe();
  ASSERT_TRUE(deliver_later(*f, pattern_with_a_block_of_text()));
  f->turn_after(std::chrono::seconds(4));  // 5 s after the keyframe: the layout test still applies
  EXPECT_EQ(saved(*f), 1);
  EXPECT_TRUE(any_line_ends_with(f->log_lines(), "[Capture] Frame gate outcome changed: SkippedDuplicate"));
  f->turn_after(std::chrono::seconds(54));
  EXPECT_EQ(saved(*f), 1);
  f->turn_after(std::chrono::seconds(1));  // 60 s
  ASSERT_EQ(saved(*f), 2);
  // Its time and name are those of the moment it shows, 1 s after the keyframe.
  EXPECT_EQ(f->archive.count("SELECT CAST(MAX(start_time) - MIN(start_time) AS INTEGER) FROM snapshot_index"), 1);
  const std::int64_t shown_second = f->archive.count("SELECT CAST(MAX(start_time) AS INTEGER) FROM snapshot_index");
  EXPECT_EQ(f->archive.text("SELECT filename FROM snapshot_index WHERE id = 2"),
            fmt::format("{}_000002.webp", shown_second));
}

// The kept frame waits for a time on the clock as it read before; a clock set back since must
// not hold it back for as long as it went back.
TEST(DeferredFrames, IsHandedInAtOnceWhenTheClockWasSetBack) {
  const std::unique_ptr<RuntimeFixture> f = after_a_keyframe();
  ASSERT_TRUE(deliver_later(*f, half_dark(160, 90, true)));
  const std::int64_t came_at = f->clock.unix_seconds_whole();
  f->clock.set_wall_unix_ns(f->clock.wall_unix_ns() - std::int64_t{3600} * 1'000'000'000);
  f->settle();  // a turn that reads the earlier time has begun
  f->settle();  // and has ended
  ASSERT_EQ(saved(*f), 2);
  EXPECT_EQ(f->archive.count("SELECT CAST(MAX(start_time) AS INTEGER) FROM snapshot_index"), came_at);
}

// The kept frame shows a moment from before what happened meanwhile, so it is never stored.
TEST(DeferredFrames, IsDroppedWhenAdmissionClosedAnotherAppCameInFrontOrTheStreamRestarted) {
  const struct {
    const char* name;
    std::function<void(RuntimeFixture&)> meanwhile;
  } cases[] = {
      {"admission closed and open again",
       [](RuntimeFixture& f) {
         recording::FrameAdmissionState& admission = *f.gate.frame_admission();
         ASSERT_TRUE(admission.reopen_frame_admission(admission.revoke_frame_admission(false)));
       }},
      {"another app in front",
       [](RuntimeFixture& f) {
         f.attributor->set_foreground("exe:browser", 1, static_cast<std::uint64_t>(f.clock.monotonic_ns()));
       }},
      {"the stream restarted", [](RuntimeFixture& f) { reconcile_capture_stream(f.runtime->stream(), true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<RuntimeFixture> f = after_a_keyframe();
    ASSERT_TRUE(deliver_later(*f, half_dark(160, 90, true)));
    c.meanwhile(*f);
    f->turn_after(std::chrono::seconds(5));
    EXPECT_EQ(saved(*f), 1);
  }
}

}  // namespace deferred
}  // namespace
}  // namespace vantrel::runtime
