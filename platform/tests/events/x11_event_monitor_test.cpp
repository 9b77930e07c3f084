// The event monitor on a real Xvfb server with openbox, and on a private bus (the program runs
// inside dbus-run-session) where the test plays logind and UPower.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <thread>

#include "vantrel/platform/events.hpp"
#include "vantrel/platform/hotkey_chord.hpp"
#include "vantrel/platform/x11/connection.hpp"
#include "vantrel/platform/x11/session_lock_probe.hpp"
#include "vantrel/testing/fake_system_bus.hpp"
#include "vantrel/testing/x11_test_server.hpp"

namespace vantrel::platform {
namespace {

using namespace std::chrono_literals;
using vantrel::testing::ChildProcess;
using vantrel::testing::FakeSystemServices;
using vantrel::testing::run_program;

// The private session bus stands in for the system bus, from before anything connects.
const bool kPrivateSystemBus = (vantrel::testing::use_private_system_bus(), true);

// Events as the handler received them, for the test to wait on.
class EventLog {
 public:
  // Held by shared_ptr so that tests can read use_count and see whether the monitor has let go.
  // The lambda captures this, so the log must outlive anything that may still call the handler.
  PlatformEventHandler handler = std::make_shared<std::function<void(PlatformEvent)>>([this](PlatformEvent e) {
    std::lock_guard guard(mutex_);
    events_.push_back(std::move(e));
    cv_.notify_all();
  });

  // Removes and returns the events up to and including the first that `wanted` accepts.
  std::optional<std::vector<PlatformEvent>> wait_for(const std::function<bool(const PlatformEvent&)>& wanted,
                                                     std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex_);
    std::optional<std::vector<PlatformEvent>> taken;
    // The predicate runs under the lock and before the first sleep, so events already queued are
    // found at once. With Resumed, SessionLocked{false} and a third event queued, waiting for the
    // unlock returns the first two and leaves the third. On a time-out nothing is removed and the
    // result is empty.
    cv_.wait_for(lock, timeout, [&] {
      for (std::size_t i = 0; i < events_.size(); ++i) {
        if (wanted(events_[i])) {
          taken.emplace(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
          events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
          return true;
        }
      }
      return false;
    });
    return taken;
  }
  // Waits for an exactly equal event, with the default limit of ten seconds.
  std::optional<std::vector<PlatformEvent>> wait_for(const PlatformEvent& wanted) {
    return wait_for([&](const PlatformEvent& e) { return e == wanted; });
  }
  void clear() {
    std::lock_guard guard(mutex_);
    events_.clear();
  }
  std::size_t size() {
    std::lock_guard guard(mutex_);
    return events_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<PlatformEvent> events_;
};

// Members are destroyed in reverse order: monitor_ goes first, while the log its handler writes
// to, the X server and the fake services still exist. Keep monitor_ last when adding members.
class X11EventMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(services_.ready()) << "the private bus is missing; run the program inside dbus-run-session";
    // Started here rather than as a plain member so that its readiness can be asserted; the X
    // server it manages was already constructed with the fixture.
    window_manager_.emplace();
    ASSERT_TRUE(window_manager_->ready()) << "openbox does not manage windows";
    auto monitor = WindowsEventMonitor::start(log_.handler);
    ASSERT_TRUE(monitor.has_value()) << monitor.error();
    monitor_ = std::move(*monitor);
  }

  // Presses a chord through XTEST until it arrives (the grab is made on the monitor's own
  // thread, a moment after set_hotkeys).
  bool press_until(const std::string& keys, const PlatformEvent& expected) {
    // Up to 50 presses with 200 ms each, about ten seconds in all. Several presses may get through
    // before the first is seen, so surplus Hotkey events can remain in the log. A failing xdotool
    // ends the attempts at once.
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (run_program({"xdotool", "key", keys}) != 0) return false;
      if (log_.wait_for([&](const PlatformEvent& e) { return e == expected; }, 200ms)) return true;
    }
    return false;
  }

  FakeSystemServices services_;
  vantrel::testing::XvfbServer server_;
  std::optional<vantrel::testing::WindowManager> window_manager_;
  EventLog log_;
  std::unique_ptr<WindowsEventMonitor> monitor_;
};

TEST_F(X11EventMonitor, GrabbedChordsPressedThroughXtestReachTheHandler) {
  // The flag in a Hotkey event names the binding: false for the first argument, true for the
  // second.
  monitor_->set_hotkeys(parse_hotkey_chord("Ctrl+Shift+T", true), parse_hotkey_chord("Ctrl+Alt+N", true));
  ASSERT_TRUE(press_until("ctrl+shift+t", platform_event::Hotkey{false}));
  ASSERT_TRUE(press_until("ctrl+alt+n", platform_event::Hotkey{true}));

  // With NumLock on the chord still counts.
  ASSERT_EQ(run_program({"xdotool", "key", "Num_Lock"}), 0);
  // X reports NumLock as one more modifier bit, and a key grab matches the modifier state exactly,
  // so a grab for plain Ctrl+Shift+T alone would miss this press.
  ASSERT_TRUE(press_until("ctrl+shift+t", platform_event::Hotkey{false}));
  // Toggles NumLock back off, so the presses below go out without it.
  ASSERT_EQ(run_program({"xdotool", "key", "Num_Lock"}), 0);

  // Changed bindings replace the old grabs; a disabled one is released.
  monitor_->set_hotkeys(parse_hotkey_chord("Ctrl+Shift+T", false), parse_hotkey_chord("Ctrl+Shift+T", true));
  // The keys are the same as before; it is the flag that shows the chord now belongs to the second
  // binding.
  ASSERT_TRUE(press_until("ctrl+shift+t", platform_event::Hotkey{true}));
  monitor_->set_hotkeys(std::nullopt, std::nullopt);
  // Drops Hotkey events left over from the presses above, which would otherwise look like a grab
  // still in place.
  log_.clear();
  bool released = false;
  // The release happens on the monitor's thread as well, so early presses may still arrive. The
  // loop ends at the first press that brings no Hotkey event within 200 ms.
  for (int attempt = 0; attempt < 50 && !released; ++attempt) {
    ASSERT_EQ(run_program({"xdotool", "key", "ctrl+shift+t"}), 0);
    released = !log_.wait_for([](const PlatformEvent& e) { return std::holds_alternative<platform_event::Hotkey>(e); },
                              200ms);
  }
  EXPECT_TRUE(released);
}

TEST_F(X11EventMonitor, LogindAndUpowerSignalsBecomeLockSleepAndPowerEvents) {
  using namespace platform_event;
  // The monitor subscribes on its own thread; repeat the first signal until it is heard.
  bool heard = false;
  for (int attempt = 0; attempt < 50 && !heard; ++attempt) {
    // The signal carries no arguments, hence the null parameters.
    services_.emit(FakeSystemServices::kSessionPath, "org.freedesktop.login1.Session", "Lock", nullptr);
    heard = log_.wait_for([](const PlatformEvent& e) { return e == PlatformEvent{SessionLocked{true}}; }, 200ms)
                .has_value();
  }
  ASSERT_TRUE(heard);
  services_.emit(FakeSystemServices::kSessionPath, "org.freedesktop.login1.Session", "Unlock", nullptr);
  EXPECT_TRUE(log_.wait_for(SessionLocked{false}));

  // logind sends PrepareForSleep with true before the machine suspends and with false after it
  // resumes.
  services_.emit("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                 g_variant_new("(b)", TRUE));
  EXPECT_TRUE(log_.wait_for(SessionLocked{true}));
  services_.emit("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                 g_variant_new("(b)", FALSE));
  // Resume is reported, then the unlock that the suspend's lock needs.
  const auto resumed = log_.wait_for(SessionLocked{false});
  ASSERT_TRUE(resumed.has_value());
  // wait_for returns everything up to the unlock, so this checks the order and also that nothing
  // else was reported from the resume on.
  EXPECT_EQ(*resumed, (std::vector<PlatformEvent>{Resumed{}, SessionLocked{false}}));

  // Each PowerStatus event carries both values, on battery first and saver second, so changing one
  // must leave the other as it was: the last step expects the saver still on.
  services_.set_on_battery(true);
  EXPECT_TRUE(log_.wait_for(PowerStatus{true, false}));
  services_.set_power_saver(true);
  EXPECT_TRUE(log_.wait_for(PowerStatus{true, true}));
  services_.set_on_battery(false);
  EXPECT_TRUE(log_.wait_for(PowerStatus{false, true}));
}

TEST_F(X11EventMonitor, ResumeIntoALockedSessionStaysLocked) {
  using namespace platform_event;
  // The fake logind now says the session is locked, so a resume alone is no reason to report an
  // unlock.
  services_.locked_hint = true;
  bool heard = false;
  for (int attempt = 0; attempt < 50 && !heard; ++attempt) {
    services_.emit("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                   g_variant_new("(b)", FALSE));
    heard = log_.wait_for([](const PlatformEvent& e) { return e == PlatformEvent{Resumed{}}; }, 200ms).has_value();
  }
  ASSERT_TRUE(heard);
  services_.emit(FakeSystemServices::kSessionPath, "org.freedesktop.login1.Session", "Unlock", nullptr);
  const auto next = log_.wait_for(SessionLocked{false});
  ASSERT_TRUE(next.has_value());
  // Only the explicit unlock ended the lock; the resumes added none of their own.
  for (const PlatformEvent& e : *next) {
    // The first signal is repeated until heard, so further Resumed events may be queued ahead of
    // the unlock; they are accepted, anything else is not.
    if (e != PlatformEvent{SessionLocked{false}}) {
      EXPECT_EQ(e, PlatformEvent{Resumed{}});
    }
  }
}

TEST_F(X11EventMonitor, ForegroundChangesAndDisplayChangesAreReported) {
  ChildProcess window({TEST_WINDOW_PROGRAM, "Front Window", "100", "100", "400", "300"});
  // Tests the variant before reading it, since other kinds of event pass through the log too, and
  // a snapshot may have no foreground window.
  const auto in_front = [](const PlatformEvent& e) {
    const auto* f = std::get_if<platform_event::Foreground>(&e);
    return f != nullptr && f->snapshot.foreground && f->snapshot.foreground->app_id == "exe:attribution-test-window";
  };
  // openbox focuses a new window by itself, but on a busy machine it may map the window before it
  // has settled; asking for the activation again is harmless.
  auto foreground = log_.wait_for(in_front, 500ms);
  // At most 40 further tries of half a second, about 20 seconds. The result of xdotool is ignored
  // because the window may not be there to find yet.
  for (int attempt = 0; attempt < 40 && !foreground; ++attempt) {
    run_program({"xdotool", "search", "--name", "^Front Window$", "windowactivate"});
    foreground = log_.wait_for(in_front, 500ms);
  }
  ASSERT_TRUE(foreground.has_value());
  // The last event in the returned list is the one in_front accepted, so std::get cannot throw and
  // the snapshot has a foreground.
  const auto& snapshot = std::get<platform_event::Foreground>(foreground->back()).snapshot;
  EXPECT_EQ(snapshot.foreground->window_title, "Front Window");
  EXPECT_TRUE(snapshot.monitor.has_value());

  // A mode change of the output.
  ASSERT_EQ(run_program({"xrandr", "--newmode", "1280x720", "74.5", "1280", "1344", "1472", "1664", "720", "723",
                         "728", "748"}),
            0);
  // The steps build on each other: a mode has to be defined, then added to the output, before the
  // output can switch to it.
  ASSERT_EQ(run_program({"xrandr", "--addmode", "screen", "1280x720"}), 0);
  ASSERT_EQ(run_program({"xrandr", "--output", "screen", "--mode", "1280x720"}), 0);
  EXPECT_TRUE(log_.wait_for(platform_event::MonitorsChanged{}));
}

TEST_F(X11EventMonitor, StopJoinsTheThreadAndLaterEventsAreNotDelivered) {
  monitor_->set_hotkeys(parse_hotkey_chord("Ctrl+Shift+T", true), std::nullopt);
  // Shows that the grab works before the stop; without this, the silence checked at the end would
  // prove nothing.
  ASSERT_TRUE(press_until("ctrl+shift+t", platform_event::Hotkey{false}));
  EXPECT_EQ(monitor_->status(), (EventMonitorStatus{EventMonitorState::Running, std::nullopt, std::nullopt}));
  monitor_->stop();
  EXPECT_EQ(monitor_->status(), (EventMonitorStatus{EventMonitorState::Ended, std::nullopt, std::nullopt}))
      << "a stop is no failure";
  EXPECT_EQ(log_.handler.use_count(), 1);  // the thread let go of the handler
  monitor_->stop();                        // a second stop does nothing
  // Empties the log of surplus presses, so whatever arrives from here on was delivered after the
  // stop.
  log_.clear();
  services_.emit(FakeSystemServices::kSessionPath, "org.freedesktop.login1.Session", "Lock", nullptr);
  ASSERT_EQ(run_program({"xdotool", "key", "ctrl+shift+t"}), 0);
  // Accepts any event at all, so either the Lock signal or the chord getting through fails the
  // test.
  EXPECT_FALSE(log_.wait_for([](const PlatformEvent&) { return true; }, 300ms));
}

// Polls the status every 5 ms for up to 20 seconds. Once the monitor has ended the result is
// final: a missing or different reason returns false without further waiting.
bool ends_with_reason(const WindowsEventMonitor& monitor, const std::string& reason_start) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    const EventMonitorStatus status = monitor.status();
    if (status.state == EventMonitorState::Ended) return status.end_reason && status.end_reason->starts_with(reason_start);
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(EventMonitorLifecycle, AMissingOrLostDisplayEndsTheMonitorWithItsReason) {
  // A monitor that hears nothing must not pass for one that listens.
  {
    // Copied into a string because setenv may invalidate the pointer getenv returned, and the
    // value is needed again to restore the variable.
    const std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", ":4093", 1);  // no server there
    // Declared before the monitor, so the log is still there while the monitor is being destroyed.
    EventLog log;
    auto monitor = WindowsEventMonitor::start(log.handler);
    ASSERT_TRUE(monitor.has_value()) << "starting still succeeds; the status tells";
    EXPECT_TRUE(ends_with_reason(**monitor, "no X display to listen to: "))
        << (*monitor)->status().end_reason.value_or("(no reason)");
    setenv("DISPLAY", display.c_str(), 1);
  }
  // Kept in an optional so that the server can be ended in the middle of the test, with the
  // monitor still connected.
  std::optional<vantrel::testing::XvfbServer> server(std::in_place);
  EventLog log;
  auto monitor = WindowsEventMonitor::start(log.handler);
  ASSERT_TRUE(monitor.has_value());
  EXPECT_EQ((*monitor)->status().state, EventMonitorState::Running);
  server.reset();  // the X server goes away
  EXPECT_TRUE(ends_with_reason(**monitor, "the X connection was lost"));
  (*monitor)->stop();
  // Stopping a monitor that has already ended must not overwrite why it ended; a plain stop leaves
  // no reason.
  EXPECT_EQ((*monitor)->status().end_reason, "the X connection was lost") << "the reason stays after the stop";
}

TEST(SessionLockProbe, AsksLogindAtMostTwiceASecondOnTheClockItIsGiven) {
  FakeSystemServices services;
  ASSERT_TRUE(services.ready());
  // A clock moved by hand makes the half-second limit exact and spares the test any sleeping.
  ManualClock clock;
  x11::SessionLockProbe probe(clock);
  EXPECT_FALSE(probe.session_locked());
  services.locked_hint = true;
  EXPECT_FALSE(probe.session_locked()) << "the answer just read stands";
  // At 499 ms the old answer still counts; the next advance makes it 500 ms, and the probe asks
  // again and sees the changed hint.
  clock.advance(499ms);
  EXPECT_FALSE(probe.session_locked());
  clock.advance(1ms);
  EXPECT_TRUE(probe.session_locked());
}

TEST(EventMonitorLifecycle, StopRightAfterStartLeavesNothingRunning) {
  vantrel::testing::XvfbServer server;
  // Repeated because the stop races with the monitor's thread, which may still be starting or may
  // not yet have taken the new hotkeys; 20 rounds give different timings a chance.
  for (int i = 0; i < 20; ++i) {
    EventLog log;
    auto monitor = WindowsEventMonitor::start(log.handler);
    ASSERT_TRUE(monitor.has_value());
    (*monitor)->set_hotkeys(parse_hotkey_chord("Ctrl+Shift+T", true), std::nullopt);
    (*monitor)->stop();
    // A count of one means that the log holds the last reference, so nothing can call into it
    // after it is destroyed at the end of the round.
    EXPECT_EQ(log.handler.use_count(), 1);
  }
}

}  // namespace
}  // namespace vantrel::platform
