/*
 * Checks the size the main window opens at, when it is shown, hidden and locked, and how events
 * from the runtime reach it. The size tests are plain calculations on monitor data. The others run
 * the application over a fake host that records window calls, page events and menus, and that
 * queues work for the UI thread until drain() runs it. Tests therefore act, drain, and then take
 * what was recorded, which also clears it for the next step. The lock flag is shared state that
 * both hiding the window and a locked screen can set.
 */
#include "vantrel/shell/main_window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "running_app.hpp"
#include "vantrel/records/events.hpp"
#include "vantrel/shell/tray.hpp"

namespace vantrel::shell {
namespace {

using Calls = std::vector<std::string>;
// The full set of host calls that showing the window makes, in order. A window that is hidden,
// minimised or behind others needs different ones of these, and all four are expected each time.
const Calls kShowSequence = {"unminimise", "show", "front", "focus"};

TEST(MainWindowSize, FollowsTheMonitorAboveSixteenHundredByEightSixty) {
  struct Case {
    MonitorGeometry monitor;
    std::optional<std::pair<int, int>> size;
  };
  // The expected sizes are 72% of the logical width and 80% of the logical height, rounded. At
  // 2560 x 1440 and scale 1.25 the logical size is 2048 x 1152, which gives 1474.56 x 921.6 and so
  // 1475 x 922. The results stop at 2200 x 1120. No value means the configured size is kept, and a
  // scale that is not a number counts as 1.
  const std::vector<Case> cases = {
      {{1920, 1080, 1.0}, std::pair{1382, 864}},
      {{2560, 1440, 1.25}, std::pair{1475, 922}},
      {{3840, 2160, 1.0}, std::pair{2200, 1120}},  // both clamped
      {{1600, 900, 1.0}, std::nullopt},             // not wider than 1600
      {{1700, 860, 1.0}, std::nullopt},             // not taller than 860
      {{1920, 1080, 0.5}, std::pair{1382, 864}},    // below 1 counts as 1
      {{1920, 1080, std::numeric_limits<double>::quiet_NaN()}, std::pair{1382, 864}},
      {{3840, 2160, 2.0}, std::pair{1382, 864}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(main_window_size_for_monitor(c.monitor), c.size)
        << c.monitor.physical_width << "x" << c.monitor.physical_height << " @" << c.monitor.scale_factor;
  }
}

TEST(MainWindowSize, OpensNoLargerThanTheMonitorsWorkArea) {
  struct Case {
    MonitorGeometry monitor;
    std::optional<std::pair<int, int>> size;
  };
  const std::pair configured{1200, 780};
  // Each side is the smaller of the wanted size and the work area, where the wanted size is the
  // monitor's own or else the configured one. A work area of 1366 x 740 thus cuts 1200 x 780 to
  // 1200 x 740. Work areas are in logical pixels. Without one nothing is cut, even though 780 is
  // more than a 768 pixel monitor has.
  const std::vector<Case> cases = {
      {{1920, 1080, 1.0, 1920, 1052}, std::pair{1382, 864}},  // the monitor's own size fits
      {{1920, 1080, 1.0, 1920, 800}, std::pair{1382, 800}},   // a tall panel takes its share
      {{1600, 900, 1.0, 1600, 872}, std::nullopt},            // the configured size fits
      {{1366, 768, 1.0, 1366, 740}, std::pair{1200, 740}},
      {{2560, 1440, 2.0, 1280, 692}, std::pair{1200, 692}},   // 1280 x 720 logical
      {{1366, 768, 1.0}, std::nullopt},                       // no work area known
  };
  for (const Case& c : cases) {
    EXPECT_EQ(main_window_opening_size(c.monitor, configured), c.size)
        << c.monitor.physical_width << "x" << c.monitor.physical_height << " @" << c.monitor.scale_factor
        << " work " << c.monitor.work_width << "x" << c.monitor.work_height;
  }
}

TEST(MainWindowSize, IsSetAndCenteredOnlyWhenItOpensAtAnotherSize) {
  testing::RunningApp running;
  testing::FakeHost& host = running.host();
  const std::pair configured{1200, 780};
  fit_main_window_to_monitor(host, configured);
  EXPECT_EQ(host.take_calls(), (Calls{"size 1382x864", "center"}));
  host.monitor = MonitorGeometry{1366, 768, 1.0, 1366, 740};
  fit_main_window_to_monitor(host, configured);
  EXPECT_EQ(host.take_calls(), (Calls{"size 1200x740", "center"}));
  // Neither this monitor nor a missing one may cause a call: the configured size fits the first,
  // and the second gives nothing to measure. One check after both covers them.
  host.monitor = MonitorGeometry{1600, 900, 1.0, 1600, 872};
  fit_main_window_to_monitor(host, configured);
  host.monitor = std::nullopt;
  fit_main_window_to_monitor(host, configured);
  EXPECT_TRUE(host.take_calls().empty());
}

// Runs the application with App Lock enabled, starting unlocked and with the tray already made.
// The lock has to be enabled, or hiding the window would not engage it.
class MainWindow : public ::testing::Test {
 protected:
  MainWindow() {
    state().app_lock_engaged.set(false);
    create_tray(app());
    // Drops the calls made while the application was built, so that a test sees only its own.
    host().take_calls();
  }
  ShellApp& app() { return running_.app(); }
  DesktopAppState& state() { return running_.state(); }
  testing::FakeHost& host() { return running_.host(); }

  testing::RunningApp running_{true};
};

TEST_F(MainWindow, TheToggleLocksAndHidesAVisibleWindowAndShowsAnyOther) {
  host().visible = true;
  toggle_main_window(app());
  EXPECT_TRUE(host().take_calls().empty()) << "the toggle waits for the UI thread";
  host().drain();
  EXPECT_EQ(host().take_calls(), Calls{"hide"});
  EXPECT_TRUE(state().app_lock_engaged.get());
  EXPECT_EQ(host().take_events(), std::vector<std::string>{"vantrel://runtime-state-changed {}"});
  // One menu comes from the fixture's create_tray and the second from the rebuild that follows
  // locking.
  EXPECT_EQ(host().menus().size(), 2u) << "the tray no longer offers to lock";

  toggle_main_window(app());
  host().drain();
  EXPECT_EQ(host().take_calls(), kShowSequence) << "the next click shows the lock screen";

  host().minimised = true;
  toggle_main_window(app());
  host().drain();
  EXPECT_EQ(host().take_calls(), kShowSequence) << "a minimised window is restored, not hidden";
  // The lock was engaged by the first toggle, so neither of the two shows has a state change to
  // report.
  EXPECT_TRUE(host().take_events().empty());
}

TEST_F(MainWindow, HidingLocksOnceAndTellsThePageOnce) {
  host().visible = true;
  handle_hide_main_window(app());
  host().drain();
  EXPECT_EQ(host().take_calls(), Calls{"hide"});
  EXPECT_EQ(host().take_events(), std::vector<std::string>{"vantrel://runtime-state-changed {}"});
  // The window is hidden again, but the lock does not change, so the page gets no second event.
  handle_hide_main_window(app());
  host().drain();
  EXPECT_EQ(host().take_calls(), Calls{"hide"});
  EXPECT_TRUE(host().take_events().empty()) << "already locked";
}

TEST_F(MainWindow, TheEventSinkShowsTogglesOrForwardsByTheEventsName) {
  struct Case {
    std::string event;
    std::string payload;
    bool locked_before;
    Calls calls;
    std::vector<std::string> forwarded;
    bool locked_after;
  };
  const std::string modal = records::open_modal_payload("note");
  // An open-modal event shows the window in both lock states but reaches the page only when
  // unlocked. The timeline events act on the window and are not forwarded. A runtime state locks
  // only when screenLocked is the boolean true, so "yes" is forwarded without locking. A name that
  // is not recognised is passed on and has no effect on the window.
  const std::vector<Case> cases = {
      {"vantrel://open-modal", modal, false, kShowSequence, {"vantrel://open-modal " + modal}, false},
      {"vantrel://open-modal", modal, true, kShowSequence, {}, true},
      {"vantrel://show-timeline", "{}", false, kShowSequence, {}, false},
      {"vantrel://toggle-timeline", "{}", false, kShowSequence, {}, false},
      {"vantrel://runtime-state-changed", R"({"screenLocked":true})", false, {},
       {R"(vantrel://runtime-state-changed {"screenLocked":true})"}, true},
      {"vantrel://runtime-state-changed", R"({"screenLocked":false})", false, {},
       {R"(vantrel://runtime-state-changed {"screenLocked":false})"}, false},
      {"vantrel://runtime-state-changed", R"({"screenLocked":"yes"})", false, {},
       {R"(vantrel://runtime-state-changed {"screenLocked":"yes"})"}, false},
      {"vantrel://frame-captured", R"({"snapshotId":1})", false, {}, {R"(vantrel://frame-captured {"snapshotId":1})"},
       false},
      {"vantrel://Show-Timeline", "{}", false, {}, {"vantrel://Show-Timeline {}"}, false},  // names match exactly
  };
  RuntimeEventSink sink(running_.shared_app());
  for (const Case& c : cases) {
    state().app_lock_engaged.set(c.locked_before);
    // Rows that show the window leave it visible, and the toggle row expects a window that is
    // still hidden.
    host().visible = false;
    sink.emit_event(c.event, c.payload);
    host().drain();
    EXPECT_EQ(host().take_calls(), c.calls) << c.event << " " << c.payload;
    EXPECT_EQ(host().take_events(), c.forwarded) << c.event << " " << c.payload;
    EXPECT_EQ(state().app_lock_engaged.get(), c.locked_after) << c.event << " " << c.payload;
  }
}

TEST(EventSink, ALockedScreenLocksOnlyWhenAppLockIsEnabled) {
  testing::RunningApp running;  // App Lock disabled
  RuntimeEventSink sink(running.shared_app());
  sink.emit_event(records::kRuntimeStateChangedEvent, records::screen_lock_payload(true));
  running.host().drain();
  EXPECT_FALSE(running.state().app_lock_engaged.get());
  // The page is told about the screen even though nothing was locked.
  EXPECT_EQ(running.host().take_events().size(), 1u);
}

TEST_F(MainWindow, ARuntimeThreadNeverWaitsForTheUiThreadOrTheRuntimeSlot) {
  // The UI thread is busy stopping the runtime: it holds the runtime slot for writing while it
  // waits for the runtime's threads. One of them sends every kind of event meanwhile.
  RuntimeEventSink sink(running_.shared_app());
  // The future from std::async waits for its task when destroyed. Declared outside the write, it
  // outlives the hold on the slot, so a sink that wanted the slot fails the timed check below and
  // can then finish, instead of deadlocking the test.
  std::future<void> sent;
  state().runtime.write([&](auto&) {
    sent = std::async(std::launch::async, [&] {
      for (std::string_view event :
           {records::kOpenModalEvent, records::kShowTimelineEvent, records::kToggleTimelineEvent,
            records::kRuntimeStateChangedEvent, records::kFrameCapturedEvent}) {
        sink.emit_event(event, event == records::kRuntimeStateChangedEvent ? records::screen_lock_payload(true)
                                                                            : records::empty_payload());
      }
    });
    EXPECT_EQ(sent.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the sink waited";
  });
  EXPECT_TRUE(state().app_lock_engaged.get()) << "the lock engages on the runtime's thread";
  EXPECT_GT(host().queued(), 0u) << "everything else waits for the UI thread";
  host().drain();
  // The two timeline events only move the window, which leaves the modal, the runtime state and
  // the captured frame for the page.
  EXPECT_EQ(host().take_events().size(), 3u);
}

TEST_F(MainWindow, AfterTheLoopEndedNothingReachesTheHost) {
  // Once closed, the application drops work instead of queuing it. That covers events from the
  // sink, the exit code and the purge of the web view's cache.
  app().close();
  RuntimeEventSink sink(running_.shared_app());
  sink.emit_event(records::kShowTimelineEvent, records::empty_payload());
  sink.emit_event(records::kFrameCapturedEvent, records::empty_payload());
  app().exit_with_code(3);
  clear_media_caches(*state().media_cache);
  EXPECT_EQ(host().queued(), 0u);
  EXPECT_TRUE(host().take_events().empty());
  EXPECT_FALSE(host().exit_code());
  EXPECT_EQ(host().purges(), 0);
}

}  // namespace
}  // namespace vantrel::shell
