// Events of the system monitor and deep links reaching a started runtime on the fakes: what
// each does to the gate, the stream, the attribution and the archive, and what the UI hears.

#include "runtime_messages.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "capture_runtime_fakes.hpp"
#include "vantrel/platform/hotkey_chord.hpp"
#include "vantrel/testing/eventually.hpp"

namespace vantrel::runtime {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using vantrel::testing::eventually;
using ::testing::ElementsAre;
using Blocker = recording::RecordingBlocker::Kind;
using Event = std::pair<std::string, std::string>;
namespace event = platform::platform_event;

std::optional<Blocker> kind_of(const std::optional<recording::RecordingBlocker>& blocker) {
  return blocker ? std::optional(blocker->kind) : std::nullopt;
}

platform::AttributionSnapshot in_front(const std::string& app_id, std::uint64_t monitor, std::uint64_t at_ns,
                                       std::optional<std::string> title = std::nullopt) {
  platform::AttributionSnapshot snapshot;
  snapshot.monitor = monitor;
  snapshot.captured_at_ns = at_ns;
  snapshot.foreground = platform::AttributedApp{app_id, "Name of " + app_id, std::move(title), 42};
  snapshot.visible_apps.push_back(*snapshot.foreground);
  return snapshot;
}

class RuntimeMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    f.backend->set_monitors(std::vector<platform::CaptureMonitor>{{1, 1920, 1080, 1000, true},
                                                                  {2, 1920, 1080, 1000, false}});
    f.exclusions->add_exclusion("exe:secret");
    f.start();
    ASSERT_TRUE(f.streaming());
  }
  std::size_t starts() { return f.backend->starts().size(); }
  std::int64_t usage_rows() { return f.archive.count("SELECT COUNT(*) FROM app_usage"); }

  RuntimeFixture f;
};

TEST_F(RuntimeMessages, ASwitchToAnExcludedAppStopsTheStreamAndASwitchBackRestartsIt) {
  f.deliver(event::Foreground{in_front("exe:secret", 1, RuntimeFixture::kSeen + 100)});
  EXPECT_EQ(kind_of(f.blocker()), Blocker::ExcludedAppActive);
  EXPECT_FALSE(f.streaming());
  EXPECT_FALSE(f.runtime->stream().ingress.attribution->record().allowed);
  EXPECT_EQ(usage_rows(), 0) << "an excluded application's use is not recorded";
  EXPECT_TRUE(any_line_ends_with(f.log_lines(), "[Attribution] Foreground changed: fg=exe:secret display=Some(1) "
                                                "visible_count=1 decision=BlockedForeground { app_id: \"exe:secret\" }"));

  f.deliver(event::Foreground{in_front("exe:editor", 2, RuntimeFixture::kSeen + 200, "Draft")});
  EXPECT_EQ(f.blocker(), std::nullopt);
  EXPECT_TRUE(f.streaming());
  EXPECT_EQ(f.backend->starts().back().monitor, 2u) << "the stream follows the window's monitor";
  const AttributionRecord record = f.runtime->stream().ingress.attribution->record();
  EXPECT_TRUE(record.allowed);
  EXPECT_EQ(record.fence_deadline, RuntimeFixture::kSeen + 200 + kAttributionFenceNs) << "frames before it fenced off";
  EXPECT_EQ(f.archive.text("SELECT bundle_id || '|' || app_name || '|' || window_title FROM app_usage"),
            "exe:editor|Name of exe:editor|Draft");
  EXPECT_EQ(f.state_events(), 2u);
  EXPECT_THAT(f.events->payloads_of(records::kRuntimeStateChangedEvent), ElementsAre("{}", "{}"));
}

TEST_F(RuntimeMessages, TheProgramsOwnWindowIsNeverCountedAsUse) {
  f.deliver(event::Foreground{in_front("exe:vantrel-desktop", 1, RuntimeFixture::kSeen + 100)});
  EXPECT_EQ(usage_rows(), 0);
  f.deliver(event::Foreground{in_front("exe:browser", 1, RuntimeFixture::kSeen + 200)});
  EXPECT_EQ(usage_rows(), 1);
}

TEST_F(RuntimeMessages, DisplayChangesAndWakesRestartTheStreamEvenWhenNothingChanged) {
  for (const platform::PlatformEvent& e : {platform::PlatformEvent(event::MonitorsChanged{}),
                                          platform::PlatformEvent(event::Resumed{})}) {
    const std::size_t before = starts();
    f.deliver(e);
    EXPECT_EQ(starts(), before + 1);
    EXPECT_TRUE(f.streaming());
  }
  EXPECT_EQ(lines_containing(f.log_lines(),
                             "[PlatformEvents] Display or wake transition received; restarting capture session"),
            2u);
  EXPECT_EQ(f.state_events(), 2u);

  // While recording is paused both reconciliations leave the stream stopped; the event still comes.
  f.gate.set_manually_stopped(f.clock.unix_seconds_whole(), true);
  reconcile_capture_stream(f.runtime->stream(), false);
  const std::size_t before = starts();
  f.deliver(event::MonitorsChanged{});
  EXPECT_EQ(starts(), before);
  EXPECT_FALSE(f.streaming());
  EXPECT_EQ(f.state_events(), 3u);
}

TEST_F(RuntimeMessages, PowerEventsAreDebouncedLikeTheSchedulersReadings) {
  RuntimeFixture g;
  g.policy.battery_saver_policy = recording::kBatteryPolicyPause;
  g.start();
  // The scheduler reads the same power source as the events say, as on a real machine.
  const auto power = [&](bool on_battery, bool saver, std::chrono::seconds after) {
    g.clock.advance(after);
    g.power.set(platform::SystemPowerStatus{true, on_battery, saver});
    const int reads = g.power.reads();
    const std::size_t events = g.state_events();
    g.deliver(event::PowerStatus{on_battery, saver});
    EXPECT_GT(g.state_events(), events);
    EXPECT_TRUE(eventually([&] { return g.power.reads() > reads; }, kBound)) << "the scheduler is woken";
  };
  power(true, false, 0s);
  EXPECT_EQ(g.blocker(), std::nullopt) << "the first reading on battery is only noted";
  power(true, false, 3s);
  EXPECT_EQ(kind_of(g.blocker()), Blocker::BatteryPaused);
  EXPECT_FALSE(g.streaming());
  EXPECT_TRUE(g.runtime->battery_state().has_battery) << "the event leaves has-battery alone";
  power(false, false, 1s);
  EXPECT_EQ(kind_of(g.blocker()), Blocker::BatteryPaused) << "back on mains: noted";
  power(false, true, 0s);
  EXPECT_EQ(kind_of(g.blocker()), Blocker::BatteryPaused) << "the saver keeps it paused at once";
  power(false, false, 3s);
  EXPECT_EQ(g.blocker(), std::nullopt);
  EXPECT_TRUE(g.streaming());
}

TEST_F(RuntimeMessages, LockStopsTheStreamAndUnlockRestartsItWithTheirPayloads) {
  // A switch arms the bypass for the first frame after it; the lock takes it away.
  f.deliver(event::Foreground{in_front("exe:browser", 1, RuntimeFixture::kSeen + 100)});
  ASSERT_TRUE(f.runtime->stream().ingress.attribution->record().post_switch_marker);

  f.deliver(event::SessionLocked{true});
  EXPECT_EQ(kind_of(f.blocker()), Blocker::ScreenLocked);
  EXPECT_FALSE(f.streaming());
  const AttributionRecord locked = f.runtime->stream().ingress.attribution->record();
  EXPECT_FALSE(locked.allowed);
  EXPECT_FALSE(locked.post_switch_marker);
  EXPECT_FALSE(locked.marker_claimed);

  f.deliver(event::SessionLocked{false});
  EXPECT_EQ(f.blocker(), std::nullopt);
  EXPECT_TRUE(f.streaming()) << "restarted although nothing else changed";
  EXPECT_TRUE(f.runtime->stream().ingress.attribution->record().allowed) << "the unlock looked at the foreground";
  EXPECT_THAT(f.events->payloads_of(records::kRuntimeStateChangedEvent),
              ElementsAre("{}", "{\"screenLocked\":true}", "{\"screenLocked\":false}"));
}

TEST_F(RuntimeMessages, HotkeysAskTheUiAndLeaveRecordingAlone) {
  const std::size_t before = starts();
  f.deliver(event::Hotkey{false});
  f.deliver(event::Hotkey{true});
  EXPECT_THAT(f.events->events(),
              ElementsAre(Event{"vantrel://toggle-timeline", "{}"}, Event{"vantrel://shortcut", "{\"action\":\"ToggleTimeline\"}"},
                          Event{"vantrel://open-modal", "{\"modal\":\"note\"}"},
                          Event{"vantrel://shortcut", "{\"action\":\"QuickNote\"}"}));
  EXPECT_EQ(starts(), before);
  EXPECT_EQ(f.blocker(), std::nullopt);
}

TEST_F(RuntimeMessages, TheMonitorGetsTheChordsAndStopsWithTheRuntimeAfterWhichEventsAreDropped) {
  RuntimeFixture g;
  const auto timeline = platform::parse_hotkey_chord("Ctrl+Shift+T", true);
  const auto note = platform::parse_hotkey_chord("Ctrl+Alt+N", true);
  ASSERT_TRUE(timeline && note);
  g.start();
  {
    std::lock_guard guard(g.monitor->mutex);
    ASSERT_EQ(g.monitor->hotkeys.size(), 1u);
    EXPECT_EQ(g.monitor->hotkeys[0].first, std::nullopt) << "no chord in the request, none registered";
  }
  g.runtime.reset();

  RuntimeFixture h;
  auto request = h.request();
  request.timeline_chord = timeline;
  request.note_chord = note;
  h.runtime = start_capture_runtime(std::move(request));
  h.runtime->set_hotkeys(std::nullopt, note);  // a settings change registers anew
  {
    std::lock_guard guard(h.monitor->mutex);
    ASSERT_EQ(h.monitor->hotkeys.size(), 2u);
    EXPECT_EQ(h.monitor->hotkeys[0], std::make_pair(timeline, note));
    EXPECT_EQ(h.monitor->hotkeys[1], std::make_pair(std::optional<platform::HotkeyBinding>(), note));
  }
  const std::shared_ptr<RuntimeContext> context = h.runtime->context();
  stop_capture_runtime(*h.runtime);
  {
    std::lock_guard guard(h.monitor->mutex);
    EXPECT_EQ(h.monitor->stops, 1);
  }
  // A late event that was already on its way changes nothing.
  const std::size_t events = h.events->events().size();
  handle_runtime_message(*context, event::Hotkey{false});
  handle_runtime_message(*context, event::MonitorsChanged{});
  EXPECT_EQ(h.events->events().size(), events);
  EXPECT_EQ(kind_of(h.blocker()), Blocker::Shutdown);
}

TEST(RuntimeMessagesStart, AMonitorThatCannotStartIsLoggedAndTheRuntimeRunsWithoutIt) {
  RuntimeFixture f;
  f.monitor_start_error = "no X display to listen to";
  f.start();
  EXPECT_TRUE(f.streaming());
  EXPECT_TRUE(any_line_ends_with(f.log_lines(), "[PlatformEvents] WindowsEventMonitor start failed: no X display to listen to"));
  f.runtime->set_hotkeys(std::nullopt, std::nullopt);  // nothing to register with
}

// A monitor whose thread is over must not pass for one that listens.
TEST(RuntimeMessagesStart, AMonitorThatEndsOnItsOwnIsLoggedOnceAndTheRuntimeRunsWithoutIt) {
  RuntimeFixture f;
  {
    std::lock_guard guard(f.monitor->mutex);
    f.monitor->status.foreground_unavailable = "foreground attribution unavailable: no window manager";
  }
  f.start();
  const std::string unattributed =
      "[PlatformEvents] WindowsEventMonitor reports no foreground changes: foreground attribution unavailable: no "
      "window manager";
  EXPECT_EQ(lines_containing(f.log_lines(), unattributed), 1u);

  {
    std::lock_guard guard(f.monitor->mutex);
    f.monitor->status = {platform::EventMonitorState::Ended, "the X connection was lost", std::nullopt};
  }
  f.settle();
  f.settle();  // a whole turn after the change
  EXPECT_EQ(lines_containing(f.log_lines(), "[PlatformEvents] WindowsEventMonitor ended: the X connection was lost"),
            1u);
  EXPECT_EQ(lines_containing(f.log_lines(), unattributed), 1u) << "each said once";
  EXPECT_TRUE(f.streaming());
  f.runtime->set_hotkeys(std::nullopt, std::nullopt);  // nothing to register with any more
  stop_capture_runtime(*f.runtime);
  std::lock_guard guard(f.monitor->mutex);
  EXPECT_EQ(f.monitor->stops, 1) << "let go of when it ended, not stopped again";
  EXPECT_EQ(f.monitor->hotkeys.size(), 1u);
  EXPECT_FALSE(f.monitor->handler) << "the ended monitor no longer holds the runtime";
}

TEST(DeepLinkRouting, TrimmedExactLinksBecomeUiEventsAndEverythingIsLoggedOnOneLine) {
  const struct {
    std::string text;
    std::vector<Event> events;
    std::string logged;
  } cases[] = {
      {"vantrel://show-timeline", {{"vantrel://show-timeline", "{}"}}, "vantrel://show-timeline"},
      {"vantrel://toggle-timeline", {{"vantrel://toggle-timeline", "{}"}}, "vantrel://toggle-timeline"},
      {" vantrel://quick-note \n", {{"vantrel://open-modal", "{\"modal\":\"note\"}"}}, "vantrel://quick-note"},
      {"VANTREL://QUICK-NOTE", {}, "VANTREL://QUICK-NOTE"},
      {"vantrel://show-timeline?x=1", {}, "vantrel://show-timeline?x=1"},
      {"vantrel://x\n[2026-01-01 00:00:00.000] [DeepLink] forged line",
       {},
       "vantrel://x\\n[2026-01-01 00:00:00.000] [DeepLink] forged line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TempFolder folder;
    auto logger = FileLogger::open_log_file(folder.path(), 0, kDefaultLogBudgetBytes);
    ASSERT_TRUE(logger.has_value());
    RecordingEventSink events;
    route_deep_link(events, logger->get(), c.text);
    EXPECT_EQ(events.events(), c.events);
    const std::vector<std::string> lines = read_lines((*logger)->current_path());
    EXPECT_EQ(lines_containing(lines, "[DeepLink]"), 1u) << "one link, one line";
    EXPECT_TRUE(any_line_ends_with(lines, "[DeepLink] IPC deep link received: " + c.logged));
  }
}

}  // namespace
}  // namespace vantrel::runtime
