/*
 * Covers the tray from the text it shows to what its items do. The first tests build views and
 * signatures from hand-made TrayState values, with local time fixed to UTC so that clock texts can
 * be compared. A later one reads such a state from a running app. The last group sends menu events
 * to an app with a fake host, which keeps posted work until it is drained and notes window calls,
 * page events and menus. A refresh or an action therefore has to be drained before its effect is
 * checked.
 */
#include "vantrel/shell/tray.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "live_runtime_fakes.hpp"
#include "running_app.hpp"
#include "vantrel/testing/environment.hpp"

namespace vantrel::shell {
namespace {

// 2023-11-14 22:13:20 UTC.
constexpr std::int64_t kNovember14 = 1'700'000'000;

// Local time is UTC for these tests.
class UtcTime : public ::testing::Test {
 protected:
  // The variable is set when tz_ is constructed, before SetUp runs; tzset then makes the C library
  // take up the new zone.
  void SetUp() override { tzset(); }
  void TearDown() override { tzset(); }
  vantrel::testing::ScopedVariable tz_{"TZ", "UTC"};
};

// Items without an id appear as their label in brackets, so a separator reads "()" and the submenu
// "(Pause For)", and both keep their place in the order.
std::vector<std::string> ids_of(const std::vector<TrayMenuItem>& items) {
  std::vector<std::string> ids;
  for (const TrayMenuItem& item : items) ids.push_back(item.id.empty() ? "(" + item.label + ")" : item.id);
  return ids;
}
// Gives an empty item when the id is missing, so an empty id in the result means "not in the
// menu". Otherwise the reference points into the menu passed in and is valid only as long as that
// menu.
const TrayMenuItem& with_id(const TrayMenu& menu, std::string_view id) {
  for (const TrayMenuItem& item : menu.items) {
    if (item.id == id) return item;
  }
  static const TrayMenuItem none;
  return none;
}

class TrayMenuView : public UtcTime {};

TEST_F(TrayMenuView, TheFirstMatchingRuleGivesStatusLineTooltipAndLabels) {
  struct Case {
    TrayState tray;
    std::string line;
    std::string tooltip;
    std::string open;
    std::string toggle;
  };
  const auto state = [](std::string recording) {
    TrayState tray;
    tray.recording_state = std::move(recording);
    return tray;
  };
  // Two rules match here, and recovery must win over the pause in the status line and tooltip. The
  // toggle follows the recording state alone, so it still offers to pause.
  TrayState recovery_and_pause = state("recording");
  recovery_and_pause.database_recovery_mode = "standardRecovery";
  recovery_and_pause.timed_pause_until = kNovember14;
  TrayState paused_until = state("paused");
  paused_until.timed_pause_until = kNovember14;
  const std::vector<Case> cases = {
      {recovery_and_pause, "\u25CF Timeline Recovery Required", "Vantrel \u2014 Timeline Recovery Required",
       "Open Timeline Recovery", "Pause Recording"},
      {paused_until, "\u25CB Paused until 10:13 PM", "Vantrel \u2014 Paused until 10:13 PM", "Open Timeline",
       "Resume Recording"},
      {state("locked"), "\u25CB Screen Locked", "Vantrel \u2014 Screen Locked", "Open Timeline", "Resume Recording"},
      {state("excluded"), "\u25CF Paused (Excluded App)", "Vantrel \u2014 Paused for excluded app", "Open Timeline",
       "Resume Recording"},
      {state("recording"), "\u25CF Recording", "Vantrel \u2014 Recording", "Open Timeline", "Pause Recording"},
      {state("attention"), "\u25CF Not Recording (Attention Needed)", "Vantrel \u2014 Attention Needed",
       "Open Timeline", "Resume Recording"},
      {state("paused"), "\u25CB Paused", "Vantrel \u2014 Paused", "Open Timeline", "Resume Recording"},
      {state("anything else"), "\u25CB Paused", "Vantrel \u2014 Paused", "Open Timeline", "Resume Recording"},
  };
  for (const Case& c : cases) {
    const TrayView view = build_tray_view(c.tray);
    EXPECT_EQ(view.tooltip, c.tooltip);
    EXPECT_EQ(view.menu.title, c.tooltip) << "the title stands in for the tooltip";
    ASSERT_FALSE(view.menu.items.empty());
    EXPECT_EQ(view.menu.items[0].label, c.line);
    // The first item only shows the status and must not be clickable.
    EXPECT_FALSE(view.menu.items[0].enabled);
    EXPECT_EQ(with_id(view.menu, "tray-open").label, c.open);
    EXPECT_EQ(with_id(view.menu, "tray-toggle-pause").label, c.toggle);
  }
}

TEST_F(TrayMenuView, TheMenuHoldsItsItemsInOrderWithTheLockItemOnlyWhenItCanLock) {
  TrayState tray;
  tray.recording_state = "recording";
  const TrayView plain = build_tray_view(tray);
  EXPECT_EQ(ids_of(plain.menu.items),
            (std::vector<std::string>{"tray-status", "()", "tray-open", "tray-toggle-pause", "(Pause For)",
                                      "tray-quick-note", "()", "tray-updates", "tray-settings", "()", "tray-quit"}));
  // Index 4 is the pause submenu. With no pause running it offers lengths to start, and below,
  // with one running, the same place offers to extend or resume.
  EXPECT_EQ(ids_of(plain.menu.items[4].submenu),
            (std::vector<std::string>{"tray-tp-15", "tray-tp-30", "tray-tp-60", "tray-tp-120"}));
  EXPECT_EQ(plain.menu.items[4].submenu[3].label, "Pause for 2 Hours");
  EXPECT_EQ(with_id(plain.menu, "tray-updates").label, "Check for Updates\u2026");
  EXPECT_EQ(with_id(plain.menu, "tray-settings").label, "Settings\u2026");
  EXPECT_EQ(with_id(plain.menu, "tray-quit").label, "Quit Vantrel");
  EXPECT_EQ(plain.menu.middle_click_item, "tray-open");

  // Three values change at once, since each affects a different item: the lock item appears, the
  // update item names the version, and the pause submenu is swapped.
  tray.app_lock_enabled = true;
  tray.timed_pause_until = kNovember14;
  tray.update_available_version = "2.4.0";
  const TrayView lockable = build_tray_view(tray);
  EXPECT_EQ(with_id(lockable.menu, "tray-lock").label, "Lock Vantrel");
  EXPECT_EQ(with_id(lockable.menu, "tray-updates").label, "Update Vantrel (v2.4.0)\u2026");
  EXPECT_EQ(lockable.menu.items[4].label, "Timed Pause");
  EXPECT_EQ(ids_of(lockable.menu.items[4].submenu),
            (std::vector<std::string>{"tray-tp-add-5", "tray-tp-add-15", "tray-tp-add-30", "tray-tp-resume"}));

  // App Lock stays enabled here, so the item disappears because of the locked state alone.
  tray.app_lock_locked = true;
  EXPECT_TRUE(with_id(build_tray_view(tray).menu, "tray-lock").id.empty()) << "no lock item while locked";
}

TEST_F(TrayMenuView, ResumeTimesUseTheTwelveHourClockOrSayLater) {
  // 22:13:20 becomes 10:13 PM: the hour is taken to twelve and the seconds are dropped.
  EXPECT_EQ(format_resume_time(kNovember14), "10:13 PM");
  EXPECT_EQ(format_resume_time(1'699'920'000), "12:00 AM");  // midnight
  // 53 minutes before noon. The minute needs its leading zero, or this would read 11:7.
  EXPECT_EQ(format_resume_time(1'699'963'200 - 60 * 53), "11:07 AM");
  EXPECT_EQ(format_resume_time(1'699'963'200), "12:00 PM");  // noon
  // A time too large for the calendar conversion must give a word and not a failure.
  EXPECT_EQ(format_resume_time(std::numeric_limits<std::int64_t>::max()), "later");
}

TEST(TraySignature, ChangesWithEachOfItsSevenValues) {
  TrayState base;
  base.recording_state = "recording";
  const std::string signature = tray_signature(base);
  // The same state must give the same text again, or every refresh would rebuild the menu.
  EXPECT_EQ(tray_signature(base), signature);
  std::vector<TrayState> changed(6, base);
  changed[0].database_recovery_mode = "retryOnly";
  changed[1].recording_state = "paused";
  changed[2].timed_pause_until = kNovember14;
  changed[3].app_lock_enabled = true;
  changed[4].app_lock_locked = true;
  changed[5].update_available_version = "2.4.0";
  // The seventh case has a pause like the third, but a minute longer. The signature must carry the
  // time itself and not just whether a pause is set, or an extended pause would keep its old
  // label.
  TrayState later_pause = changed[2];
  later_pause.timed_pause_until = kNovember14 + 60;
  changed.push_back(later_pause);
  for (std::size_t i = 0; i < changed.size(); ++i) {
    EXPECT_NE(tray_signature(changed[i]), signature) << i;
    // Comparing the changes with each other as well makes sure that one field's change cannot pass
    // for another's, such as enabled for locked.
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(tray_signature(changed[i]), tray_signature(changed[j])) << i << j;
  }
}

TEST(TrayReading, ReadsThePauseActiveNowRecoveryAndOnlyAVerifiedUpdate) {
  testing::RunningApp running;
  DesktopAppState& state = running.state();
  const std::int64_t now = state.clock.unix_seconds_whole();
  // Five minutes from now, so the pause ends at now + 300. The end itself no longer belongs to the
  // pause, as the second reading shows.
  ASSERT_TRUE(state.timed_pause->create_timed_pause(recording::kCustomTimedPauseKind, 5, now));
  EXPECT_EQ(read_tray_state(state, now).timed_pause_until, now + 300);
  EXPECT_EQ(read_tray_state(state, now + 300).timed_pause_until, std::nullopt) << "a pause ending now is over";

  updater::UpdateCheckResult offer;
  offer.status = updater::UpdateStatusKind::Available;
  offer.latest_version = "2.4.0";
  state.update_check.set(offer);
  EXPECT_EQ(read_tray_state(state, now).update_available_version, std::nullopt) << "its signature did not verify";
  offer.verified_signature = true;
  state.update_check.set(offer);
  EXPECT_EQ(read_tray_state(state, now).update_available_version, "2.4.0");

  EXPECT_EQ(read_tray_state(state, now).database_recovery_mode, std::nullopt);
  // Recovery is read from the recorded failure to open the archive; the mode reaches the tray as
  // text.
  state.archive_failure.set(ArchiveOpenFailure{DatabaseRecoveryMode::RetryOnly, "busy"});
  EXPECT_EQ(read_tray_state(state, now).database_recovery_mode, "retryOnly");
}

class TrayActions : public ::testing::Test {
 protected:
  // App Lock is enabled, and the user has unlocked it (a start begins locked).
  TrayActions() {
    // Unlocked before the tray is made, so that the first menu holds the lock item and the tests
    // can see it go.
    running_.state().app_lock_engaged.set(false);
    create_tray(app());
  }
  ShellApp& app() { return running_.app(); }
  testing::FakeHost& host() { return running_.host(); }
  // The handler posts work to the UI thread, and draining runs it, so the effects can be checked
  // when this returns.
  void activate(const std::string& id) {
    handle_tray_menu_event(app(), id);
    host().drain();
  }

  testing::RunningApp running_{true};
};

TEST_F(TrayActions, ARefreshRebuildsTheMenuOnlyWhenWhatItShowsChanged) {
  ASSERT_EQ(host().menus().size(), 1u) << "made by create_tray";
  refresh_tray(app());
  refresh_tray(app());
  EXPECT_EQ(host().menus().size(), 1u) << "the refresh is posted, and waits for the UI thread";
  host().drain();
  EXPECT_EQ(host().menus().size(), 1u) << "nothing changed";

  running_.state().app_lock_engaged.set(true);
  refresh_tray(app());
  refresh_tray(app());
  host().drain();
  // Two refreshes after one change add a single menu: the second finds the signature already up to
  // date.
  ASSERT_EQ(host().menus().size(), 2u);
  EXPECT_TRUE(with_id(host().menus().back(), "tray-lock").id.empty());
}

TEST_F(TrayActions, DialogItemsShowTheWindowAndOpenTheDialogOnlyWhileUnlocked) {
  const std::vector<std::pair<std::string, std::string>> items = {
      {"tray-quick-note", "note"}, {"tray-settings", "settings"}, {"tray-updates", "settings-updates"}};
  for (const auto& [id, modal] : items) {
    activate(id);
    // Each round expects just its own four calls, so taking them must also clear the list;
    // otherwise the second item would see eight.
    EXPECT_EQ(host().take_calls(), (std::vector<std::string>{"unminimise", "show", "front", "focus"})) << id;
    EXPECT_EQ(host().take_events(), std::vector<std::string>{"vantrel://open-modal {\"modal\":\"" + modal + "\"}"});
  }
  // While locked the window is still brought up, but no dialog event may reach the page.
  running_.state().app_lock_engaged.set(true);
  activate("tray-quick-note");
  EXPECT_EQ(host().take_calls().size(), 4u) << "the window shows the lock screen";
  EXPECT_TRUE(host().take_events().empty());
}

TEST_F(TrayActions, TheLockItemLocksAndTellsTrayAndPage) {
  // Counted beforehand because the fixture's own start may have purged already; only the
  // difference belongs to the lock.
  const int purges = host().purges();
  activate("tray-lock");
  EXPECT_TRUE(running_.state().app_lock_engaged.get());
  EXPECT_EQ(host().take_events(), std::vector<std::string>{"vantrel://runtime-state-changed {}"});
  EXPECT_TRUE(with_id(host().menus().back(), "tray-lock").id.empty());
  EXPECT_EQ(host().purges(), purges + 1) << "the web view forgets the images it was served";
}

TEST_F(TrayActions, PauseItemsChangeTheRecordingPauseEvenWhileLocked) {
  DesktopAppState& state = running_.state();
  const std::int64_t now = state.clock.unix_seconds_whole();
  // Onboarding has to be finished first, or the gate could name that as its reason and the check
  // for a manual stop would say nothing about the toggle.
  state.recording_gate.set_onboarded(now, true);
  state.app_lock_engaged.set(true);
  const auto pause_length = [&]() -> std::optional<std::int64_t> {
    const auto pause = state.timed_pause->current();
    if (!pause) return std::nullopt;
    // Measured from the pause's own start, so the time that passes during the test does not
    // matter.
    return pause->resumes_at_unix - pause->paused_at_unix;
  };
  const auto manually_stopped = [&] {
    const auto blocker = state.recording_gate.evaluate_recording_gate(state.clock.unix_seconds_whole());
    return blocker && blocker->kind == recording::RecordingBlocker::Kind::ManuallyStopped;
  };

  activate("tray-tp-30");
  // 30 minutes are 1800 seconds; the 15 added next extend the running pause to 2700 and do not
  // start a new one.
  EXPECT_EQ(pause_length(), 1800);
  activate("tray-tp-add-15");
  EXPECT_EQ(pause_length(), 2700);
  activate("tray-tp-resume");
  EXPECT_EQ(pause_length(), std::nullopt);
  activate("tray-toggle-pause");
  EXPECT_TRUE(manually_stopped()) << "recording was allowed, so the toggle pauses by hand";
  activate("tray-toggle-pause");
  EXPECT_FALSE(manually_stopped());
  for (const char* id : {"tray-status", "tray-unknown"}) activate(id);
  // Thirty, add, resume and two toggles make five events. The status line and the unknown id add
  // none.
  EXPECT_EQ(host().take_events().size(), 5u) << "each pause item tells the page; the status line does nothing";
}

TEST_F(TrayActions, QuitStopsTheRuntimeThenEndsWithCodeZero) {
  const auto backend = std::make_shared<testing::NotingCaptureBackend>();
  // The quiet platform has to be in place before the runtime starts, since the start uses it to
  // build what it runs on.
  app().runtime_platform = [&] { return testing::quiet_runtime_platform(backend, running_.home() / "bin" / "vantrel-desktop"); };
  app().start_live_runtime();
  // Shows that a runtime was really running, so that its absence after quitting is the work of the
  // quit item.
  ASSERT_TRUE(running_.state().runtime.get());
  activate("tray-quit");
  EXPECT_FALSE(running_.state().runtime.get()) << "stopped and released";
  EXPECT_EQ(host().exit_code(), 0);
}

}  // namespace
}  // namespace vantrel::shell
