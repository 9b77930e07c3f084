#include "vantrel/recording/recording_gate.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::recording {
namespace {
namespace fs = std::filesystem;

constexpr std::int64_t kNow = 1'750'000'000;
using Kind = RecordingBlocker::Kind;

RecordingBlocker make(Kind kind, std::int64_t resumes_at = 0, std::string app_id = {}, std::string failure = {}) {
  RecordingBlocker out;
  out.kind = kind;
  out.resumes_at_unix_secs = resumes_at;
  out.app_id = std::move(app_id);
  out.failure = std::move(failure);
  return out;
}

CaptureAdmission admission(CaptureAdmission::Kind kind, std::string app_id = {}) {
  CaptureAdmission out;
  out.kind = kind;
  out.app_id = std::move(app_id);
  return out;
}

// Everything that allows recording.
RecordingGateInput allowing() {
  RecordingGateInput in;
  in.database_available = true;
  in.onboarding_complete = true;
  in.capture_permission = true;
  return in;
}

// A fresh store on a temporary folder; `contents` is written to its file first when given.
class StoreFolder {
 public:
  explicit StoreFolder(const char* contents = nullptr) {
    const fs::path file = root_.path() / "timed_pause.json";
    if (contents) std::ofstream(file) << contents;
    store_ = load_timed_pause(file);
  }
  TimedPauseStore& store() { return *store_; }

 private:
  const testing::TempFolder root_{"gate"};
  std::shared_ptr<TimedPauseStore> store_;
};

TEST(RecordingGateOrder, TheFirstHoldingTestGivesTheResult) {
  const struct {
    const char* name;
    void (*change)(RecordingGateInput&);
    std::optional<RecordingBlocker> expected;
  } cases[] = {
      {"nothing blocks", [](RecordingGateInput&) {}, std::nullopt},
      {"shut-down wins over everything",
       [](RecordingGateInput& in) {
         in = RecordingGateInput{};
         in.shutting_down = true;
         in.paused_fail_closed = true;
         in.manually_stopped = true;
         in.capture_failure = "x";
       },
       make(Kind::Shutdown)},
      {"missing archive before unfinished onboarding",
       [](RecordingGateInput& in) { in.database_available = in.onboarding_complete = false; },
       make(Kind::DatabaseUnavailable)},
      {"onboarding before a fail-closed pause",
       [](RecordingGateInput& in) {
         in.onboarding_complete = false;
         in.paused_fail_closed = true;
       },
       make(Kind::OnboardingIncomplete)},
      {"fail-closed before a timed pause, with no end",
       [](RecordingGateInput& in) {
         in.paused_fail_closed = true;
         in.timed_pause = kNow + 100;
       },
       make(Kind::TimedPause, kPausedWithoutEnd)},
      {"a pause ending one second later blocks with its end",
       [](RecordingGateInput& in) {
         in.timed_pause = kNow + 1;
         in.manually_stopped = true;
       },
       make(Kind::TimedPause, kNow + 1)},
      {"a pause ending now no longer blocks", [](RecordingGateInput& in) { in.timed_pause = kNow; }, std::nullopt},
      {"an ended pause falls through to the next test",
       [](RecordingGateInput& in) {
         in.timed_pause = kNow - 50;
         in.manually_stopped = true;
       },
       make(Kind::ManuallyStopped)},
      {"manual stop before permission, lock, battery and exclusion",
       [](RecordingGateInput& in) {
         in.manually_stopped = true;
         in.capture_permission = false;
         in.screen_locked = in.battery_paused = true;
         in.admission = admission(CaptureAdmission::Kind::BlockedForeground, "exe:x");
       },
       make(Kind::ManuallyStopped)},
      {"permission before a locked screen",
       [](RecordingGateInput& in) {
         in.capture_permission = false;
         in.screen_locked = true;
       },
       make(Kind::PermissionRequired)},
      {"locked screen before the battery pause",
       [](RecordingGateInput& in) { in.screen_locked = in.battery_paused = true; }, make(Kind::ScreenLocked)},
      {"battery pause before an excluded application",
       [](RecordingGateInput& in) {
         in.battery_paused = true;
         in.admission = admission(CaptureAdmission::Kind::BlockedForeground, "exe:x");
       },
       make(Kind::BatteryPaused)},
      {"battery pause before a capture failure",
       [](RecordingGateInput& in) {
         in.battery_paused = true;
         in.capture_failure = "display disconnected";
       },
       make(Kind::BatteryPaused)},
      {"a capture failure shows with an excluded application in front",
       [](RecordingGateInput& in) {
         in.admission = admission(CaptureAdmission::Kind::BlockedForeground, "exe:keepass");
         in.capture_failure = "display disconnected";
       },
       make(Kind::CaptureFailed, 0, {}, "display disconnected")},
      {"a capture failure shows with this program's own window in front",
       [](RecordingGateInput& in) {
         in.admission = admission(CaptureAdmission::Kind::BlockedForeground, "exe:vantrel-desktop");
         in.capture_failure = "capture admission revoked after 5 consecutive save failures";
       },
       make(Kind::CaptureFailed, 0, {}, "capture admission revoked after 5 consecutive save failures")},
      {"a capture failure shows while attribution is unavailable",
       [](RecordingGateInput& in) {
         in.admission = admission(CaptureAdmission::Kind::BlockedAttributionUnavailable);
         in.capture_failure = "display disconnected";
       },
       make(Kind::CaptureFailed, 0, {}, "display disconnected")},
      {"excluded background application",
       [](RecordingGateInput& in) { in.admission = admission(CaptureAdmission::Kind::BlockedVisibleBackground, "exe:bank"); },
       make(Kind::ExcludedAppActive, 0, "exe:bank")},
      {"protected process of unknown identity",
       [](RecordingGateInput& in) { in.admission = admission(CaptureAdmission::Kind::BlockedProtectedUnknown); },
       make(Kind::ExcludedAppActive, 0, "protected:unknown")},
      {"no attribution while exclusions exist",
       [](RecordingGateInput& in) {
         in.admission = admission(CaptureAdmission::Kind::BlockedAttributionUnavailable);
         in.admission->reason = "no window manager";
       },
       make(Kind::AttributionUnavailableWithExclusions)},
      {"capture failure under an allowed admission",
       [](RecordingGateInput& in) {
         in.admission = admission(CaptureAdmission::Kind::Allowed);
         in.capture_failure = "display disconnected";
       },
       make(Kind::CaptureFailed, 0, {}, "display disconnected")},
      {"capture failure with no admission yet",
       [](RecordingGateInput& in) { in.capture_failure = "secure desktop or lock screen active"; },
       make(Kind::CaptureFailed, 0, {}, "secure desktop or lock screen active")},
  };
  for (const auto& c : cases) {
    RecordingGateInput in = allowing();
    c.change(in);
    EXPECT_EQ(decide_recording_blocker(in, kNow), c.expected) << c.name;

    // The gate itself gives the same answer for the same input.
    RecordingGate gate = new_recording_gate();
    const auto through_gate = gate.update_input(kNow, [&](RecordingGateInput& target) { target = in; });
    EXPECT_EQ(through_gate, c.expected) << c.name;
    EXPECT_EQ(gate.evaluate_recording_gate(kNow), c.expected) << c.name;
    EXPECT_EQ(gate.frame_admission()->admission_open(), !c.expected.has_value()) << c.name;
  }
}

TEST(RecordingGatePresentation, FollowsTheBlocker) {
  using P = RecordingPresentation;
  const struct {
    std::optional<RecordingBlocker> blocker;
    P shown;
  } cases[] = {
      {std::nullopt, P{"recording", std::nullopt, std::nullopt}},
      {make(Kind::Shutdown), P{"paused", "other", "Shutdown"}},
      {make(Kind::DatabaseUnavailable), P{"attention", "database", "Archive database unavailable"}},
      {make(Kind::OnboardingIncomplete), P{"paused", "onboarding", "Complete setup to start recording"}},
      {make(Kind::TimedPause, kNow + 5), P{"paused", std::nullopt, std::nullopt}},
      {make(Kind::ManuallyStopped), P{"paused", std::nullopt, std::nullopt}},
      {make(Kind::PermissionRequired), P{"attention", "permission", "Screen capture permission required"}},
      {make(Kind::BatteryPaused), P{"paused", "battery", "Paused by Battery Saver policy"}},
      {make(Kind::ExcludedAppActive, 0, "exe:vantrel-desktop"), P{"recording", std::nullopt, std::nullopt}},
      {make(Kind::ExcludedAppActive, 0, "desktop:vantrel"), P{"recording", std::nullopt, std::nullopt}},
      {make(Kind::ExcludedAppActive, 0, "exe:keepass"), P{"excluded", "excluded", "Excluded app active: exe:keepass"}},
      {make(Kind::ExcludedAppActive, 0, "protected:unknown"),
       P{"excluded", "excluded", "Excluded app active: protected:unknown"}},
      {make(Kind::ExcludedAppActive, 0, "exe:lockapp.exe"),
       P{"excluded", "excluded", "Excluded app active: exe:lockapp.exe"}},
      {make(Kind::AttributionUnavailableWithExclusions),
       P{"excluded", "excluded", "Active-window detection unavailable while exclusions are configured"}},
      {make(Kind::ScreenLocked), P{"locked", "locked", "Screen is locked"}},
      {make(Kind::CaptureFailed, 0, {}, "display disconnected"), P{"attention", "capture", "display disconnected"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(present_recording_blocker(c.blocker), c.shown)
        << (c.blocker ? blocker_name(c.blocker->kind) : "none") << " " << (c.blocker ? c.blocker->app_id : "");
  }
}

TEST(RecordingGateLifecycle, OpensOnlyOnceBootstrapAllowsRecording) {
  StoreFolder folder;
  RecordingGate gate = new_recording_gate();
  EXPECT_EQ(gate.evaluate_recording_gate(kNow), make(Kind::DatabaseUnavailable));
  EXPECT_FALSE(gate.frame_admission()->admission_open());

  EXPECT_EQ(gate.apply_bootstrap_state(kNow, {.archive_open = true, .onboarding_complete = false}, folder.store()),
            make(Kind::OnboardingIncomplete));
  EXPECT_FALSE(gate.frame_admission()->admission_open());
  EXPECT_EQ(gate.set_onboarded(kNow, true), std::nullopt);
  EXPECT_TRUE(gate.frame_admission()->admission_open());

  // Stop: the gate answers Shutdown until the archive is ready again, which also drops an
  // earlier capture failure.
  gate.update_input(kNow, [](RecordingGateInput& in) {
    in.shutting_down = true;
    in.capture_failure = "display disconnected";
  });
  EXPECT_FALSE(gate.frame_admission()->admission_open());
  EXPECT_EQ(gate.mark_archive_ready(kNow), std::nullopt);
  EXPECT_TRUE(gate.frame_admission()->admission_open());
}

TEST(RecordingGateLifecycle, BootstrapTakesTheStoredPauseAndTheFailClosedFlag) {
  {
    StoreFolder folder("{ corrupt");
    RecordingGate gate = new_recording_gate();
    EXPECT_EQ(gate.apply_bootstrap_state(kNow, {true, true}, folder.store()), make(Kind::TimedPause, kPausedWithoutEnd));
    // Resuming by hand clears the fail-closed state once the store has cleared it.
    ASSERT_TRUE(folder.store().clear_timed_pause(kNow, true));
    EXPECT_EQ(gate.set_manual_pause(kNow, false, folder.store()), std::nullopt);
  }
  StoreFolder folder;
  const auto pause = folder.store().create_timed_pause(kCustomTimedPauseKind, 10, kNow);
  ASSERT_TRUE(pause.has_value());
  const auto restarted = load_timed_pause(folder.store().path());
  RecordingGate gate = new_recording_gate();
  EXPECT_EQ(gate.apply_bootstrap_state(kNow, {true, true}, *restarted), make(Kind::TimedPause, kNow + 600));
  EXPECT_EQ(gate.evaluate_recording_gate(kNow + 600), std::nullopt);
}

TEST(RecordingGateSetters, PauseSettersChangeWhatTheyName) {
  StoreFolder folder;
  RecordingGate gate = new_recording_gate();
  gate.apply_bootstrap_state(kNow, {true, true}, folder.store());

  const auto pause = folder.store().create_timed_pause(kCustomTimedPauseKind, 10, kNow);
  ASSERT_TRUE(pause.has_value());
  EXPECT_EQ(gate.set_timed_pause(kNow, *pause, folder.store()), make(Kind::TimedPause, kNow + 600));
  EXPECT_EQ(gate.update_timed_pause(kNow, TimedPause{.version = 1, .id = pause->id, .revision = 2, .paused_at_unix = kNow, .resumes_at_unix = kNow + 900}), make(Kind::TimedPause, kNow + 900));
  EXPECT_EQ(gate.update_timed_pause(kNow, std::nullopt), std::nullopt);

  gate.set_timed_pause(kNow, *pause, folder.store());
  EXPECT_EQ(gate.force_manually_stopped(kNow), make(Kind::TimedPause, kNow + 600));
  EXPECT_EQ(gate.clear_pause(kNow, folder.store()), std::nullopt);  // clears both

  gate.set_timed_pause(kNow, *pause, folder.store());
  EXPECT_EQ(gate.set_manual_pause(kNow, true, folder.store()), make(Kind::TimedPause, kNow + 600));  // pause kept
  EXPECT_EQ(gate.set_manual_pause(kNow, false, folder.store()), std::nullopt);  // and dropped on resume

  EXPECT_EQ(gate.set_manually_stopped(kNow, true), make(Kind::ManuallyStopped));
  EXPECT_EQ(gate.set_manually_stopped(kNow, false), std::nullopt);

  // The scheduler hands over the store's state after it ended a pause.
  gate.set_timed_pause(kNow, *pause, folder.store());
  ASSERT_EQ(folder.store().clear_timed_pause(kNow + 600, false), true);
  EXPECT_EQ(gate.sync_timed_pause(kNow + 600, folder.store()), std::nullopt);

  EXPECT_EQ(gate.set_battery_paused(kNow, true), make(Kind::BatteryPaused));
  EXPECT_EQ(gate.set_battery_paused(kNow, false), std::nullopt);
  EXPECT_TRUE(gate.frame_admission()->admission_open());
}

TEST(RecordingGateAdmission, ACaptureFailureKeepsAdmissionShutUntilTheStreamRestarts) {
  StoreFolder folder;
  RecordingGate gate = new_recording_gate();
  gate.apply_bootstrap_state(kNow, {true, true}, folder.store());
  const auto& admission_state = gate.frame_admission();
  ASSERT_TRUE(admission_state->admission_open());

  gate.update_input(kNow, [](RecordingGateInput& in) { in.capture_failure = "display disconnected"; });
  EXPECT_FALSE(admission_state->admission_open());
  const auto mark = admission_state->revoked_at_generation();
  ASSERT_TRUE(mark.has_value());

  // The failure is gone from the input, yet the mark keeps frames out.
  EXPECT_EQ(gate.update_input(kNow, [](RecordingGateInput& in) { in.capture_failure.reset(); }), std::nullopt);
  EXPECT_FALSE(admission_state->admission_open());
  EXPECT_FALSE(admission_state->issue_admission_ticket().has_value());

  // A stream restart lifts the mark; the next allowing verdict reopens.
  admission_state->clear_revocation_mark(admission_state->current_admission_generation());
  EXPECT_EQ(gate.update_input(kNow, {}), std::nullopt);
  EXPECT_TRUE(admission_state->admission_open());
  EXPECT_TRUE(admission_state->issue_admission_ticket().has_value());
}

TEST(RecordingGateAdmission, AStaleVerdictNeverOverridesANewerOne) {
  StoreFolder folder;
  {
    // An allowing verdict computed first but applied last must not reopen.
    RecordingGate gate = new_recording_gate();
    gate.apply_bootstrap_state(kNow, {true, true}, folder.store());
    const GateVerdict stale_open = gate.change_input(kNow, {});
    const GateVerdict newer_close = gate.change_input(kNow, [](RecordingGateInput& in) { in.screen_locked = true; });
    gate.apply_gate_verdict(newer_close);
    gate.apply_gate_verdict(stale_open);
    EXPECT_FALSE(gate.frame_admission()->admission_open());
  }
  {
    // A blocking verdict computed first but applied last must not close.
    RecordingGate gate = new_recording_gate();
    gate.apply_bootstrap_state(kNow, {true, true}, folder.store());
    const GateVerdict stale_close = gate.change_input(kNow, [](RecordingGateInput& in) { in.screen_locked = true; });
    const GateVerdict newer_open = gate.change_input(kNow, [](RecordingGateInput& in) { in.screen_locked = false; });
    gate.apply_gate_verdict(newer_open);
    const auto generation = gate.frame_admission()->current_admission_generation();
    gate.apply_gate_verdict(stale_close);
    EXPECT_TRUE(gate.frame_admission()->admission_open());
    EXPECT_EQ(gate.frame_admission()->current_admission_generation(), generation);
  }
}

TEST(RecordingGateAdmission, ConcurrentSettersEndWithAdmissionMatchingTheFinalInput) {
  StoreFolder folder;
  for (int round = 0; round < 20; ++round) {
    RecordingGate gate = new_recording_gate();
    gate.apply_bootstrap_state(kNow, {true, true}, folder.store());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([gate, t]() mutable {
        for (int i = 0; i < 300; ++i) {
          const bool on = ((i + t) % 3) == 0;
          if (t % 2 == 0) {
            gate.set_battery_paused(kNow, on);
          } else {
            gate.set_manually_stopped(kNow, on);
          }
        }
      });
    }
    for (auto& thread : threads) thread.join();
    const bool allowed = !gate.evaluate_recording_gate(kNow).has_value();
    EXPECT_EQ(gate.frame_admission()->admission_open(), allowed) << "round " << round;
  }
}

}  // namespace
}  // namespace vantrel::recording
