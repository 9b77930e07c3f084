// The timed and manual pause over a real data root: the pause file byte for byte, the gate
// after each change, the event, and the app lock's refusals.

#include "vantrel/shell/recording_pause.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "command_fixture.hpp"
#include "vantrel/recording/timed_pause.hpp"
#include "vantrel/shell/app_lock.hpp"
#include "vantrel/shell/runtime_snapshot.hpp"

namespace vantrel::shell {
namespace {

using Blocker = recording::RecordingBlocker::Kind;
using records::TimedPauseState;

constexpr std::string_view kInvalidMinutes = "invalid custom timed pause duration";

// The pause file as the store writes it.
std::string pause_file(const recording::TimedPause& p) {
  return fmt::format(
      "{{\n  \"version\": 1,\n  \"id\": \"{}\",\n  \"revision\": {},\n  \"paused_at_unix\": {},\n"
      "  \"resumes_at_unix\": {}\n}}",
      p.id, p.revision, p.paused_at_unix, p.resumes_at_unix);
}

class RecordingPause : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    let_recording_run();
  }
  std::optional<Blocker> blocker() {
    const auto verdict = state().recording_gate.evaluate_recording_gate(now());
    return verdict ? std::optional<Blocker>(verdict->kind) : std::nullopt;
  }
  std::optional<recording::TimedPause> stored() { return state().timed_pause->current(); }
  TimedPauseState active(std::int64_t paused_at, std::int64_t resumes_at) {
    return {true, paused_at, resumes_at, false};
  }
};

TEST_F(RecordingPause, MinutesOutsideOneTo9999AreRefusedAndTheBoundsAreAccepted) {
  for (const std::uint32_t minutes : {0u, 10000u, 4294967295u}) {
    SCOPED_TRACE(minutes);
    EXPECT_EQ(handle_start_timed_pause(&host_, state(), minutes), fail(std::string(kInvalidMinutes)));
    EXPECT_EQ(handle_extend_timed_pause(&host_, state(), minutes), fail(std::string(kInvalidMinutes)));
    EXPECT_FALSE(file("timed_pause.json"));
    EXPECT_EQ(blocker(), std::nullopt) << "a refusal leaves the gate alone";
    EXPECT_TRUE(host_.take_events().empty());
  }
  for (const std::uint32_t minutes : {1u, 9999u}) {
    SCOPED_TRACE(minutes);
    const auto started = handle_start_timed_pause(&host_, state(), minutes);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(*started, active(now(), now() + minutes * 60));
    EXPECT_EQ(file("timed_pause.json"), pause_file(*stored()));
    EXPECT_EQ(blocker(), Blocker::TimedPause);
    EXPECT_EQ(host_.take_events(), std::vector<std::string>{testing::kStateChanged});
  }
}

TEST_F(RecordingPause, ExtendingMovesOnlyTheResumeTimeAndRaisesTheRevision) {
  ASSERT_TRUE(start_timed_pause_now(state(), 15));
  const recording::TimedPause first = *stored();
  advance_seconds(120);
  const auto extended = handle_extend_timed_pause(&host_, state(), 5);
  ASSERT_TRUE(extended) << extended.error();
  EXPECT_EQ(*extended, active(first.paused_at_unix, first.resumes_at_unix + 300));
  const recording::TimedPause second = *stored();
  EXPECT_EQ(second.id, first.id);
  EXPECT_EQ(second.revision, 2u);
  EXPECT_EQ(file("timed_pause.json"), pause_file(second));
  EXPECT_EQ(state().recording_gate.evaluate_recording_gate(now())->resumes_at_unix_secs, first.resumes_at_unix + 300);
  EXPECT_EQ(host_.take_events(), std::vector<std::string>{testing::kStateChanged});
}

TEST_F(RecordingPause, WithoutAnActivePauseExtendingAndCancellingSucceedInactive) {
  const TimedPauseState inactive{false, std::nullopt, std::nullopt, false};
  EXPECT_EQ(handle_extend_timed_pause(&host_, state(), 5), inactive);
  EXPECT_EQ(handle_cancel_timed_pause(&host_, state()), inactive);
  EXPECT_FALSE(file("timed_pause.json"));
  EXPECT_EQ(blocker(), std::nullopt);

  // A pause whose end is now is over: extending it writes nothing.
  ASSERT_TRUE(start_timed_pause_now(state(), 1));
  const std::string written = *file("timed_pause.json");
  advance_seconds(60);
  EXPECT_EQ(handle_get_timed_pause_state(state()), inactive);
  EXPECT_EQ(handle_extend_timed_pause(&host_, state(), 5), inactive);
  EXPECT_EQ(file("timed_pause.json"), written);
  EXPECT_EQ(blocker(), std::nullopt);
}

TEST_F(RecordingPause, StartingAgainReplacesThePauseAndCancellingRemovesItsFile) {
  ASSERT_TRUE(start_timed_pause_now(state(), 30));
  const recording::TimedPause first = *stored();
  advance_seconds(10);
  ASSERT_TRUE(start_timed_pause_now(state(), 15));
  const recording::TimedPause second = *stored();
  EXPECT_NE(second.id, first.id);
  EXPECT_EQ(second.revision, 1u);
  EXPECT_EQ(second.paused_at_unix, now());
  EXPECT_EQ(second.resumes_at_unix, now() + 900);

  (void)state().recording_gate.set_manually_stopped(now(), true);
  EXPECT_EQ(handle_cancel_timed_pause(&host_, state()), (TimedPauseState{false, std::nullopt, std::nullopt, false}));
  EXPECT_FALSE(std::filesystem::exists(root() / "timed_pause.json"));
  EXPECT_EQ(blocker(), std::nullopt) << "cancelling also ends the manual stop";
}

TEST_F(RecordingPause, CancellingEndsAFailClosedPauseLeftByACorruptFile) {
  state_.reset();  // started again over the corrupt file
  vantrel::testing::put_text(root() / "timed_pause.json", "{\"version\": 1, \"id\": ");
  ASSERT_TRUE(handle_get_timed_pause_state(state()).corrupted_fail_closed);
  let_recording_run();
  EXPECT_EQ(blocker(), Blocker::TimedPause);

  EXPECT_EQ(handle_cancel_timed_pause(&host_, state()), (TimedPauseState{false, std::nullopt, std::nullopt, false}));
  EXPECT_EQ(blocker(), std::nullopt);
}

TEST_F(RecordingPause, AFileThatCannotBeWrittenIsAnErrorThatChangesNothing) {
  (void)state();
  block_file("timed_pause.json");
  const auto started = handle_start_timed_pause(&host_, state(), 15);
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().starts_with("timed pause persistence I/O failed: ")) << started.error();
  EXPECT_EQ(blocker(), std::nullopt);
  EXPECT_FALSE(stored());
  EXPECT_TRUE(host_.take_events().empty());
}

TEST_F(RecordingPause, WhileLockedTheChangingCommandsAreRefusedAndTheToggleAnswersTheSnapshot) {
  ASSERT_TRUE(start_timed_pause_now(state(), 15));
  const std::string written = *file("timed_pause.json");
  const TimedPauseState before = handle_get_timed_pause_state(state());
  state().app_lock_engaged.set(true);
  const std::string locked(kAppLockActive);
  EXPECT_EQ(handle_start_timed_pause(&host_, state(), 30), fail(locked));
  EXPECT_EQ(handle_extend_timed_pause(&host_, state(), 5), fail(locked));
  EXPECT_EQ(handle_cancel_timed_pause(&host_, state()), fail(locked));
  EXPECT_EQ(handle_get_timed_pause_state(state()), before);

  const records::RuntimeContractSnapshot snapshot = build_runtime_contract_snapshot(state());
  EXPECT_EQ(handle_toggle_recording_pause(&host_, state()), snapshot);
  EXPECT_EQ(file("timed_pause.json"), written);
  EXPECT_EQ(blocker(), Blocker::TimedPause);
  EXPECT_TRUE(host_.take_events().empty());
}

TEST_F(RecordingPause, TheToggleEndsATimedPauseThenPausesByHand) {
  ASSERT_TRUE(start_timed_pause_now(state(), 15));
  const records::RuntimeContractSnapshot resumed = handle_toggle_recording_pause(&host_, state());
  EXPECT_EQ(resumed.recording_state, "recording");
  EXPECT_FALSE(std::filesystem::exists(root() / "timed_pause.json"));
  EXPECT_EQ(blocker(), std::nullopt);

  const records::RuntimeContractSnapshot paused = handle_toggle_recording_pause(&host_, state());
  EXPECT_EQ(paused.recording_state, "paused");
  EXPECT_EQ(paused.recording_blocker, std::nullopt);
  EXPECT_EQ(blocker(), Blocker::ManuallyStopped);
  EXPECT_FALSE(stored()) << "pausing by hand leaves the timed-pause store alone";
  EXPECT_EQ(host_.take_events(), (std::vector<std::string>{testing::kStateChanged, testing::kStateChanged}));
}

TEST_F(RecordingPause, TheToggleDecidesByWhatTheUserSeesInFront) {
  struct Case {
    const char* name;
    std::string in_front;  // the excluded application the admission reports
    std::optional<Blocker> after;
    std::string shown_after;
  };
  const Case cases[] = {
      // Only this program's window: shown as recording, so the toggle pauses.
      {"own window", "exe:vantrel-desktop", Blocker::ManuallyStopped, "paused"},
      // An application the user excluded: the toggle resumes and it stays excluded.
      {"excluded application", "exe:bank-client", Blocker::ExcludedAppActive, "excluded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)state().recording_gate.set_manual_pause(now(), false, *state().timed_pause);
    (void)state().recording_gate.update_input(now(), [&](recording::RecordingGateInput& in) {
      in.admission = recording::CaptureAdmission{recording::CaptureAdmission::Kind::BlockedForeground, c.in_front, {}};
    });
    const records::RuntimeContractSnapshot snapshot = flip_recording_pause(state());
    EXPECT_EQ(blocker(), c.after);
    EXPECT_EQ(snapshot.recording_state, c.shown_after);
  }
}

}  // namespace
}  // namespace vantrel::shell
