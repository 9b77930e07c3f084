// The scheduler's turns inside a started runtime, on the manual clock: timed pauses and
// exclusions that end, the power debounce, and the storage maintenance with its period.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "capture_runtime_fakes.hpp"

namespace vantrel::runtime {
namespace {

using namespace std::chrono_literals;
using testing::any_line_ends_with;
using testing::lines_containing;
using testing::pattern_pixels;
using testing::RuntimeFixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Blocker = recording::RecordingBlocker::Kind;

std::optional<Blocker> kind_of(const std::optional<recording::RecordingBlocker>& blocker) {
  return blocker ? std::optional(blocker->kind) : std::nullopt;
}

TEST(SchedulerTurn, ATimedPauseIsClearedByTheFirstTurnAtOrAfterItsEnd) {
  RuntimeFixture f;
  f.start();
  const std::int64_t start = f.clock.unix_seconds_whole();
  auto pause = f.pauses->create_timed_pause(recording::kCustomTimedPauseKind, 1, start);
  ASSERT_TRUE(pause.has_value());
  f.gate.set_timed_pause(start, *pause, *f.pauses);
  reconcile_capture_stream(f.runtime->stream(), false);
  ASSERT_FALSE(f.streaming());
  const std::size_t events_before = f.state_events();

  f.turn_after(59s);
  EXPECT_EQ(kind_of(f.blocker()), Blocker::TimedPause) << "one second before its end";
  EXPECT_EQ(f.state_events(), events_before);

  f.turn_after(1s);
  EXPECT_EQ(f.blocker(), std::nullopt);
  EXPECT_FALSE(f.pauses->current());
  EXPECT_FALSE(std::filesystem::exists(f.pauses->path()));
  EXPECT_TRUE(f.streaming()) << "the stream follows at once";
  EXPECT_EQ(f.state_events(), events_before + 1);
}

TEST(SchedulerTurn, ExpiredTimedExclusionsReopenRecordingOfTheAppInFront) {
  RuntimeFixture f;
  f.exclusions->set_timed_exclusion("exe:editor", "Editor", f.clock.unix_seconds_whole(), 60);
  f.start();
  ASSERT_EQ(kind_of(f.blocker()), Blocker::ExcludedAppActive);
  ASSERT_FALSE(f.streaming());

  f.attributor->set_foreground("exe:editor", 1, RuntimeFixture::kSeen + 5);
  f.turn_after(60s);
  EXPECT_EQ(f.blocker(), std::nullopt);
  EXPECT_TRUE(f.streaming());
  EXPECT_TRUE(f.runtime->stream().ingress.attribution->record().allowed);
  EXPECT_EQ(f.state_events(), 1u);
}

TEST(SchedulerTurn, AStateChangeMarkedByFrameIngressIsReconciledAndAnnounced) {
  RuntimeFixture f;
  f.start();
  f.backend->set_monitors(std::vector<platform::CaptureMonitor>{{1, 800, 600, 1000, false}, {5, 800, 600, 1000, true}});
  f.runtime->stream().ingress.target_monitor->set(5);
  f.runtime->stream().ingress.state_dirty->store(true);
  f.turn_after(1s);
  EXPECT_FALSE(f.runtime->stream().ingress.state_dirty->load());
  EXPECT_EQ(f.backend->starts().back().monitor, 5u) << "the stream moved to the target monitor";
  EXPECT_EQ(f.state_events(), 1u);

  f.turn_after(1s);
  EXPECT_EQ(f.state_events(), 1u) << "nothing pending: nothing announced";
}

// A full disk revokes frame admission; later turns try again, waiting longer after every try
// that fails, until a frame can be stored.
TEST(SchedulerTurn, RecordingResumesByItselfOnceAFullDiskHasSpaceAgain) {
  RuntimeFixture f;
  f.start();
  int picture = 0;
  const auto next_frame = [&] {
    f.clock.advance(100s);  // well past every interval, and a picture of its own
    return f.deliver_frame(pattern_pixels(160, 90, ++picture));
  };
  const auto saved = [&] { return f.archive.count("SELECT COUNT(*) FROM snapshot_index"); };
  const auto failure = [&] { return f.blocker() ? f.blocker()->failure : std::string("recording"); };
  ASSERT_TRUE(next_frame());
  ASSERT_EQ(saved(), 1);

  f.archive.fill_storage();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(next_frame());
  EXPECT_EQ(failure(), "capture admission revoked after 5 consecutive save failures");
  // Not hidden while this program's own window is in front.
  f.attributor->set_foreground("exe:vantrel-desktop", 1, static_cast<std::uint64_t>(f.clock.monotonic_ns()));
  refresh_snapshot_and_reconcile(*f.runtime->context());
  EXPECT_EQ(recording::present_recording_blocker(f.blocker()).recording_state, "attention");
  f.attributor->set_foreground("exe:editor", 1, static_cast<std::uint64_t>(f.clock.monotonic_ns()));
  refresh_snapshot_and_reconcile(*f.runtime->context());

  f.turn_after(4s);
  EXPECT_EQ(failure(), "capture admission revoked after 5 consecutive save failures");
  f.turn_after(1s);
  EXPECT_EQ(failure(), "recording") << "tried again 5 s after the revocation";
  EXPECT_TRUE(f.gate.frame_admission()->admission_open());
  // Still full: the next frame revokes again at once, and the next try waits twice as long.
  ASSERT_TRUE(f.deliver_frame(pattern_pixels(160, 90, ++picture)));
  EXPECT_EQ(failure(), "capture admission revoked after 6 consecutive save failures");
  f.turn_after(9s);
  EXPECT_EQ(failure(), "capture admission revoked after 6 consecutive save failures");
  const std::size_t starts = f.backend->starts().size();
  f.turn_after(1s);
  EXPECT_EQ(failure(), "recording");
  EXPECT_EQ(f.backend->starts().size(), starts) << "the running stream goes on";

  f.archive.free_storage();
  ASSERT_TRUE(f.deliver_frame(pattern_pixels(160, 90, ++picture)));
  EXPECT_EQ(saved(), 2);
  EXPECT_EQ(failure(), "recording");
  ASSERT_TRUE(next_frame());
  EXPECT_EQ(saved(), 3);

  const std::vector<std::string> lines = f.log_lines();
  EXPECT_EQ(lines_containing(lines, "Archive storage is full: recording is tried again"), 1u) << "said once";
  EXPECT_EQ(lines_containing(lines, "Capture pipeline error: capture admission revoked"), 1u);
  EXPECT_EQ(lines_containing(lines, "Frames are stored again: the archive has space"), 1u);
}

// The waits between tries: doubled by every try that fails again, up to the bound; a stored
// frame starts the next run afresh, and a clock set back does not delay a try.
TEST(StorageFullRetryWaits, DoubleUpToTheBoundAndStartAfreshAfterAStoredFrame) {
  StorageFullRetry retry;
  std::int64_t now = 1000;
  EXPECT_TRUE(retry.note_revocation(now, "revoked 5")) << "the first of a run";
  EXPECT_EQ(retry.take_due_retry(now + 4), std::nullopt);
  const std::int64_t expected_waits[] = {5, 10, 20, 30, 30};
  for (const std::int64_t wait : expected_waits) {
    SCOPED_TRACE(wait);
    EXPECT_EQ(retry.take_due_retry(now + wait - 1), std::nullopt);
    EXPECT_EQ(retry.take_due_retry(now + wait), "revoked 5");
    EXPECT_EQ(retry.take_due_retry(now + wait + 100), std::nullopt) << "taken once";
    now += wait;
    EXPECT_FALSE(retry.note_revocation(now, "revoked 5")) << "the same run";
  }
  EXPECT_EQ(retry.take_due_retry(now - 3600), "revoked 5") << "the clock went back";

  EXPECT_TRUE(retry.note_saved());
  EXPECT_FALSE(retry.note_saved());
  EXPECT_TRUE(retry.note_revocation(now, "revoked 9"));
  EXPECT_EQ(retry.take_due_retry(now + 5), "revoked 9");
}

// Power readings turn by turn. The machine starts on mains; each row is one turn.
TEST(SchedulerTurn, PowerReadingsAreDebouncedBeforeTheyPauseRecording) {
  struct Turn {
    std::chrono::seconds after;
    std::optional<platform::SystemPowerStatus> power;
    std::optional<Blocker> blocker;
    bool streaming;
    std::size_t events;  // state events so far
  };
  const platform::SystemPowerStatus mains{true, false, false};
  const platform::SystemPowerStatus unplugged{true, true, false};
  const platform::SystemPowerStatus saver{true, false, true};
  const struct {
    const char* name;
    std::uint8_t policy;
    std::vector<Turn> turns;
  } cases[] = {
      {"unplugged: noted, then committed 3 s later",
       recording::kBatteryPolicyPause,
       {{1s, unplugged, {}, true, 0}, {2s, unplugged, {}, true, 0}, {1s, unplugged, Blocker::BatteryPaused, false, 1},
        // Back on mains: noted, then recording resumes 3 s later.
        {1s, mains, Blocker::BatteryPaused, false, 1}, {3s, mains, {}, true, 2}}},
      {"plugged back in within 3 s leaves recording untouched",
       recording::kBatteryPolicyPause,
       {{1s, unplugged, {}, true, 0}, {2s, mains, {}, true, 0}, {5s, mains, {}, true, 0}}},
      {"the saver pauses in the same turn",
       recording::kBatteryPolicyPause,
       {{1s, saver, Blocker::BatteryPaused, false, 1}, {1s, mains, {}, true, 2}}},
      {"an unreadable status counts as mains",
       recording::kBatteryPolicyPause,
       {{1s, saver, Blocker::BatteryPaused, false, 1}, {1s, std::nullopt, {}, true, 2}}},
      {"policy off: the state follows the battery, recording goes on",
       recording::kBatteryPolicyOff,
       {{1s, unplugged, {}, true, 0}, {3s, unplugged, {}, true, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeFixture f;
    f.policy.battery_saver_policy = c.policy;
    f.start();
    for (std::size_t i = 0; i < c.turns.size(); ++i) {
      SCOPED_TRACE(i);
      const Turn& t = c.turns[i];
      f.power.set(t.power);
      f.turn_after(t.after);
      EXPECT_EQ(kind_of(f.blocker()), t.blocker);
      EXPECT_EQ(f.streaming(), t.streaming);
      EXPECT_EQ(f.state_events(), t.events);
    }
  }
}

TEST(SchedulerTurn, WithThePolicyOffACommittedChangeStillClearsABatteryPause) {
  RuntimeFixture f;
  f.policy.battery_saver_policy = recording::kBatteryPolicyOff;
  f.start();
  // A pause left from before the policy was turned off.
  f.gate.set_battery_paused(f.clock.unix_seconds_whole(), true);
  f.power.set(platform::SystemPowerStatus{true, true, false});
  f.turn_after(1s);
  EXPECT_EQ(kind_of(f.blocker()), Blocker::BatteryPaused) << "only noted";
  f.turn_after(3s);
  EXPECT_EQ(f.blocker(), std::nullopt);
  EXPECT_TRUE(f.runtime->battery_state().on_battery);
  EXPECT_EQ(f.state_events(), 1u);
}

TEST(SchedulerMaintenance, RunsOnlyAfterMoreThan299SecondsAndNotAgainWhenTheClockIsSetBack) {
  RuntimeFixture f;
  f.start();
  ASSERT_TRUE(f.retention->wait_for_calls(0));
  auto compactions = [&] { return lines_containing(f.retention->calls(), "compact"); };

  f.turn_after(299s);
  EXPECT_EQ(compactions(), 0u) << "299 s after the start";
  f.turn_after(1s);
  ASSERT_TRUE(f.retention->wait_for_calls(2));  // the resume at start, then this compaction
  EXPECT_EQ(compactions(), 1u);

  f.clock.set_wall_unix_ns(f.clock.wall_unix_ns() - 3600'000'000'000);
  f.turn_after(1s);
  f.turn_after(3600s);  // 1 s after the last maintenance
  f.turn_after(298s);   // 299 s after it
  EXPECT_EQ(compactions(), 1u);
  f.turn_after(1s);
  ASSERT_TRUE(f.retention->wait_for_calls(3));
  EXPECT_EQ(compactions(), 2u);
}

TEST(SchedulerMaintenance, RetentionAndTheCapFollowTheSettings) {
  const struct {
    const char* name;
    MaintenanceLimits limits;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> candidates;
    std::vector<std::string> calls;  // after the resume at start
  } cases[] = {
      {"nothing set", {}, std::pair<std::uint64_t, std::uint64_t>{3, 1}, {"compact under lock"}},
      {"retention 0 days", {0, std::nullopt}, std::pair<std::uint64_t, std::uint64_t>{3, 1}, {"compact under lock"}},
      {"retention with candidates", {30, std::nullopt}, std::pair<std::uint64_t, std::uint64_t>{3, 1},
       {"review", "apply 3", "compact under lock"}},
      {"retention with only app usage", {30, std::nullopt}, std::pair<std::uint64_t, std::uint64_t>{0, 1},
       {"review", "apply 0", "compact under lock"}},
      {"retention without candidates", {30, std::nullopt}, std::pair<std::uint64_t, std::uint64_t>{0, 0},
       {"review", "compact under lock"}},
      {"review fails", {30, std::nullopt}, std::nullopt, {"review", "compact under lock"}},
      {"cap 0 passed as 0 bytes", {std::nullopt, 0}, {}, {"cap 0", "compact under lock"}},
      {"cap 2 GB", {std::nullopt, 2}, {}, {"cap 2147483648", "compact under lock"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeFixture f;
    f.limits = c.limits;
    f.retention->candidates = c.candidates;
    f.start();
    f.turn_after(300s);
    ASSERT_TRUE(f.retention->wait_for_calls(c.calls.size() + 1));
    std::vector<std::string> calls = f.retention->calls();
    ASSERT_EQ(calls.front(), "resume");
    calls.erase(calls.begin());
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(SchedulerMaintenance, TheCutOffKeepsTheFractionOfTheCurrentSecond) {
  RuntimeFixture f;
  f.clock.advance(250ms);
  f.limits = {30, std::nullopt};
  f.retention->candidates = std::pair<std::uint64_t, std::uint64_t>{5, 2};
  f.retention->deletion = RetentionDeletion{5, 2};
  f.start();
  f.turn_after(300s);
  ASSERT_TRUE(f.retention->wait_for_calls(4));
  const double expected = static_cast<double>(f.clock.wall_unix_ns()) / 1e9 - 30 * 86400.0;
  ASSERT_EQ(f.retention->cutoffs().size(), 1u);
  EXPECT_EQ(f.retention->cutoffs()[0], expected);
  EXPECT_NEAR(f.retention->cutoffs()[0] - std::floor(f.retention->cutoffs()[0]), 0.25, 1e-6);
  EXPECT_TRUE(any_line_ends_with(f.log_lines(), "[Maintenance] Automatic retention (30d): deleted_snapshots=5 "
                                                "deleted_app_usage=2"));
}

TEST(SchedulerMaintenance, CompactionIsLoggedOnlyWhenItDidWork) {
  const struct {
    std::optional<CompactionWork> work;
    std::optional<std::string> line;
  } cases[] = {
      {CompactionWork{}, std::nullopt},
      {std::nullopt, std::nullopt},
      {CompactionWork{1, true, 3}, "[Maintenance] Scheduled idle maintenance: thumbs=1 fts=true vacuum=3"},
      {CompactionWork{0, false, 7}, "[Maintenance] Scheduled idle maintenance: thumbs=0 fts=false vacuum=7"},
  };
  for (const auto& c : cases) {
    RuntimeFixture f;
    f.retention->compaction = c.work;
    f.start();
    f.turn_after(300s);
    ASSERT_TRUE(f.retention->wait_for_calls(2));
    const auto lines = f.log_lines();
    EXPECT_EQ(lines_containing(lines, "Scheduled idle maintenance"), c.line ? 1u : 0u);
    if (c.line) {
      EXPECT_TRUE(any_line_ends_with(lines, *c.line));
    }
  }
}

TEST(SchedulerStart, FinishesAnInterruptedCleanUpAndSaysSoOnlyWhenThereWasOne) {
  for (const std::optional<std::uint64_t> resumed : {std::optional<std::uint64_t>(7), std::optional<std::uint64_t>()}) {
    RuntimeFixture f;
    f.retention->resumed = resumed;
    f.start();
    ASSERT_TRUE(f.retention->wait_for_calls(1));
    f.turn_after(1s);
    EXPECT_THAT(f.retention->calls(), ElementsAre("resume")) << "no maintenance at start";
    EXPECT_EQ(lines_containing(f.log_lines(), "[Maintenance] Resumed interrupted retention cleanup: deleted_snapshots=7"),
              resumed ? 1u : 0u);
  }
}

TEST(SchedulerStart, WithoutRetentionItsStepsAreSkipped) {
  RuntimeFixture f;
  f.retention = nullptr;
  f.limits = {30, 1};
  f.start();
  f.turn_after(300s);
  f.turn_after(1s);
  EXPECT_THAT(f.speech->turns(), ::testing::SizeIs(::testing::Ge(2u)));
  EXPECT_EQ(lines_containing(f.log_lines(), "[Maintenance]"), 0u);
}

}  // namespace
}  // namespace vantrel::runtime
