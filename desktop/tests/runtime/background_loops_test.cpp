/*
 * Runs the periodic update check, the delayed exits and the smoke watchdog on a manual clock, so
 * hours of waiting cost no real time. LoopRun feeds the loop scripted settings and outcomes
 * through its callbacks: a tick uses up one setting, a check uses up one outcome, and the loop
 * ends when the settings run out. The callbacks append to shared lists, which lets the tests
 * compare both the times and the order of effects. The exit callbacks only record their code and
 * time, so the test process carries on.
 */
#include "vantrel/runtime/background_loops.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vantrel/common/clock.hpp"

namespace vantrel::runtime {
namespace {

using updater::UpdateStatusKind;

constexpr std::int64_t kSecond = 1'000'000'000;

struct Outcome {
  UpdateStatusKind status;
  bool verified;
};

// Runs the loop on a manual clock for as many checks as `outcomes` holds; records what it did.
struct LoopRun {
  // Needs one entry for each enabled tick; a tick with the setting off uses none.
  std::vector<Outcome> outcomes;
  std::vector<bool> enabled;  // the setting at each tick
  std::vector<std::int64_t> check_times{};
  std::vector<std::string> actions{};
  int ticks = 0;

  // Call it once per object, since the tick count and the recorded lists are not reset.
  void run() {
    ManualClock clock;
    const std::int64_t start = clock.monotonic_ns();
    UpdateCheckLoop loop;
    loop.keep_running = [&] { return ticks < static_cast<int>(enabled.size()); };
    // Reading the setting is what advances the tick count that keep_running compares.
    loop.auto_check_enabled = [&] { return enabled[ticks++]; };
    loop.refresh_update_check_cache = [&] {
      // The time is recorded first, so the list's size less one is the index of this check: 0 for
      // the first.
      check_times.push_back((clock.monotonic_ns() - start) / kSecond);
      const Outcome outcome = outcomes[check_times.size() - 1];
      updater::UpdateCheckResult result;
      result.status = outcome.status;
      result.verified_signature = outcome.verified;
      actions.push_back("check");
      return result;
    };
    loop.refresh_tray = [&] { actions.push_back("tray"); };
    loop.emit_runtime_state_changed = [&] { actions.push_back("event"); };
    auto_update_check_loop(loop, clock);
  }
};

// Six hours are 21600 seconds, so the second check falls at 21612. Only its verified offer updates
// the tray and then sends the event.
TEST(UpdateCheckLoop, ChecksAtTwelveSecondsThenEverySixHours) {
  LoopRun run{{{UpdateStatusKind::UpToDate, false}, {UpdateStatusKind::Available, true}}, {true, true}};
  run.run();
  EXPECT_EQ(run.check_times, (std::vector<std::int64_t>{12, 12 + 21600}));
  EXPECT_EQ(run.actions, (std::vector<std::string>{"check", "check", "tray", "event"}));
}

// Neither half is enough alone: an available update without verification stays silent, and so does
// a verified result with another status.
TEST(UpdateCheckLoop, OnlyAVerifiedOfferReachesTrayAndPage) {
  LoopRun run{{{UpdateStatusKind::Available, false}, {UpdateStatusKind::Offline, false}, {UpdateStatusKind::Error, true}},
              {true, true, true}};
  run.run();
  EXPECT_EQ(run.actions, (std::vector<std::string>{"check", "check", "check"}));
}

// The tick at 12 seconds finds the setting off and passes without a check, so the first check
// waits for the tick at 21612.
TEST(UpdateCheckLoop, TurnedOffItChecksNothingUntilTheNextTickAfterItIsTurnedOn) {
  LoopRun run{{{UpdateStatusKind::UpToDate, false}}, {false, true}};
  run.run();
  EXPECT_EQ(run.check_times, std::vector<std::int64_t>{12 + 21600});
}

TEST(DelayedExits, EndTheProgramAfterTheirDelaysWithTheirCodes) {
  const struct {
    std::chrono::nanoseconds delay;
    std::int64_t expected_ns;
  } exits[] = {{kUpdateInstallExitDelay, 350'000'000}, {kSelfTestReportExitDelay, 60'000'000}};
  for (const auto& e : exits) {
    ManualClock clock;
    const std::int64_t start = clock.monotonic_ns();
    // Stays at -1 if the exit callback is never called, which fails the comparison below.
    std::int64_t exited_after = -1;
    int code = -1;
    delayed_exit(clock, e.delay, [&](int c) {
      code = c;
      exited_after = clock.monotonic_ns() - start;
    });
    EXPECT_EQ(exited_after, e.expected_ns);
    EXPECT_EQ(code, 0);
  }

  ManualClock clock;
  const std::int64_t start = clock.monotonic_ns();
  // Both callbacks write to this one list, which proves that the marker is reported before the
  // exit.
  std::vector<std::string> trace;
  int code = -1;
  smoke_watchdog(
      clock, [&](std::string_view marker) { trace.emplace_back(marker); },
      [&](int c) {
        code = c;
        trace.push_back("exit after " + std::to_string((clock.monotonic_ns() - start) / kSecond) + " s");
      });
  EXPECT_EQ(trace, (std::vector<std::string>{"watchdog_timeout_45s_exiting_2", "exit after 45 s"}));
  EXPECT_EQ(code, 2);
}

}  // namespace
}  // namespace vantrel::runtime
