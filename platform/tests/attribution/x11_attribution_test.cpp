// Attribution of real windows under Xvfb with openbox keeping the EWMH properties, split into
// two RandR monitors side by side.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "vantrel/recording/exclusions.hpp"
#include "vantrel/platform/attribution.hpp"
#include "vantrel/platform/x11/connection.hpp"
#include "vantrel/testing/eventually.hpp"
#include "vantrel/testing/x11_test_server.hpp"

namespace vantrel::platform {
namespace {

using namespace std::chrono_literals;
using vantrel::testing::ChildProcess;
using vantrel::testing::run_program;

// Windows appear and take focus through the window manager, in another process.
bool eventually(const std::function<bool()>& done) { return vantrel::testing::eventually(done, 10s, 10ms); }

class X11Attribution : public ::testing::Test {
 protected:
  X11Attribution() = default;
  explicit X11Attribution(const std::vector<std::string>& server_options) : server_("1920x1080x24", server_options) {}

  void SetUp() override {
    ASSERT_EQ(run_program({"xrandr", "--setmonitor", "LEFT", "960/254x1080/286+0+0", "screen"}), 0);
    ASSERT_EQ(run_program({"xrandr", "--setmonitor", "RIGHT", "960/254x1080/286+960+0", "none"}), 0);
    auto connection = x11::Connection::open();
    ASSERT_TRUE(connection.has_value());
    connection_.emplace(std::move(*connection));
    window_manager_.emplace();
    ASSERT_TRUE(window_manager_->ready()) << "openbox does not manage windows";
    auto monitors = x11::list_randr_monitors(*connection_);
    ASSERT_TRUE(monitors.has_value());
    ASSERT_EQ(monitors->size(), 2u);
    for (const auto& m : *monitors) (m.rect.left == 0 ? left_id_ : right_id_) = m.id;
    auto attributor = make_foreground_attributor(system_clock());
    ASSERT_TRUE(attributor.has_value());
    attributor_ = *attributor;
  }

  // Starts a window program and waits until the window manager lists its window.
  xcb_window_t open_window(const char* program, const std::string& title, int x, int y) {
    windows_.emplace_back(std::vector<std::string>{program, title, std::to_string(x), std::to_string(y), "400", "300"});
    const auto pid = static_cast<std::uint32_t>(windows_.back().pid());
    const xcb_atom_t client_list = x11::intern_atom(*connection_, "_NET_CLIENT_LIST");
    const xcb_atom_t wm_pid = x11::intern_atom(*connection_, "_NET_WM_PID");
    xcb_window_t found = 0;
    eventually([&] {
      for (const std::uint32_t w : x11::read_property_u32(*connection_, connection_->root(), client_list, XCB_ATOM_WINDOW)) {
        const auto p = x11::read_property_u32(*connection_, w, wm_pid, XCB_ATOM_CARDINAL);
        if (!p.empty() && p.front() == pid) found = w;
      }
      return found != 0;
    });

    return found;
  }

  void activate(xcb_window_t window) {
    ASSERT_EQ(run_program({"xdotool", "windowactivate", "--sync", std::to_string(window)}), 0);
    ASSERT_TRUE(eventually([&] { return active_window() == window; }));
  }

  xcb_window_t active_window() {
    const auto v = x11::read_property_u32(*connection_, connection_->root(),
                                          x11::intern_atom(*connection_, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    return v.empty() ? 0 : v.front();
  }

  // Waits for the server to have handled this connection's requests.
  void xcb_aux_sync_reply() {
    free(xcb_get_input_focus_reply(connection_->get(), xcb_get_input_focus(connection_->get()), nullptr));
  }

  // The window no longer names its process, as the windows of many older toolkits never do.
  void drop_process_id(xcb_window_t window) {
    xcb_delete_property(connection_->get(), window, x11::intern_atom(*connection_, "_NET_WM_PID"));
    xcb_aux_sync_reply();
    ASSERT_TRUE(x11::read_property_u32(*connection_, window, x11::intern_atom(*connection_, "_NET_WM_PID"),
                                       XCB_ATOM_CARDINAL)
                    .empty());
  }

  static std::vector<std::string> ids_of(const AttributionSnapshot& snap) {
    std::vector<std::string> ids;
    for (const auto& a : snap.visible_apps) ids.push_back(a.app_id);
    return ids;
  }

  vantrel::testing::XvfbServer server_;
  std::optional<x11::Connection> connection_;
  std::optional<vantrel::testing::WindowManager> window_manager_;
  std::vector<ChildProcess> windows_;
  std::uint64_t left_id_ = 0;
  std::uint64_t right_id_ = 0;
  std::shared_ptr<ForegroundAttributor> attributor_;
};

TEST_F(X11Attribution, FocusedWindowOfAKnownProgramIsAttributedWithItsMonitor) {
  const xcb_window_t known = open_window(TEST_WINDOW_PROGRAM, "Known Window", 100, 100);
  const xcb_window_t other = open_window(OWN_WINDOW_PROGRAM, "Vantrel", 1200, 100);
  ASSERT_NE(known, 0u);
  ASSERT_NE(other, 0u);
  activate(known);

  timespec before{};
  clock_gettime(CLOCK_MONOTONIC, &before);
  const AttributionSnapshot snap = attributor_->attribution_snapshot(std::nullopt);
  ASSERT_TRUE(snap.foreground.has_value());
  EXPECT_EQ(snap.foreground->app_id, "exe:attribution-test-window");
  EXPECT_EQ(snap.foreground->display_name, "Attribution-test-window");
  EXPECT_EQ(snap.foreground->window_title, "Known Window");
  EXPECT_EQ(snap.foreground->process_id, static_cast<std::uint32_t>(windows_[0].pid()));
  EXPECT_FALSE(snap.protected_or_unknown);
  EXPECT_EQ(snap.monitor, left_id_);
  EXPECT_GE(snap.captured_at_ns, std::uint64_t(before.tv_sec) * 1'000'000'000 + std::uint64_t(before.tv_nsec));
  // The window on the right-hand monitor is not visible on this one.
  EXPECT_EQ(ids_of(snap), std::vector<std::string>{"exe:attribution-test-window"});
  EXPECT_EQ(exe_path_for_app_id("exe:attribution-test-window"), std::optional<std::string>(TEST_WINDOW_PROGRAM));

  activate(other);
  const AttributionSnapshot right = attributor_->attribution_snapshot(std::nullopt);
  EXPECT_EQ(right.monitor, right_id_);
  EXPECT_EQ(ids_of(right), std::vector<std::string>{"exe:vantrel-desktop"});
}

TEST_F(X11Attribution, ThisProgramsOwnWindowsNeverStandInForAForeignApplication) {
  const xcb_window_t known = open_window(TEST_WINDOW_PROGRAM, "Known Window", 100, 100);
  const xcb_window_t own = open_window(OWN_WINDOW_PROGRAM, "Vantrel", 150, 150);
  ASSERT_NE(known, 0u);
  ASSERT_NE(own, 0u);
  activate(own);
  AttributionSnapshot snap = attributor_->attribution_snapshot(std::nullopt);
  ASSERT_TRUE(snap.foreground.has_value());
  EXPECT_EQ(snap.foreground->app_id, "exe:vantrel-desktop");  // in front, reported as it is
  EXPECT_TRUE(recording::is_builtin_protected_app(snap.foreground->app_id));
  EXPECT_EQ(ids_of(snap), (std::vector<std::string>{"exe:vantrel-desktop", "exe:attribution-test-window"}));

  // With nothing in front, the frontmost window that is not this program's is chosen.
  xcb_delete_property(connection_->get(), connection_->root(), x11::intern_atom(*connection_, "_NET_ACTIVE_WINDOW"));
  free(xcb_get_input_focus_reply(connection_->get(), xcb_get_input_focus(connection_->get()), nullptr));
  snap = attributor_->attribution_snapshot(std::nullopt);
  ASSERT_TRUE(snap.foreground.has_value());
  EXPECT_EQ(snap.foreground->app_id, "exe:attribution-test-window");
  EXPECT_EQ(snap.monitor, std::nullopt);
  EXPECT_FALSE(snap.protected_or_unknown);
}

TEST_F(X11Attribution, MinimisedForegroundFallsBackToTheFrontmostVisibleApplication) {
  const xcb_window_t known = open_window(TEST_WINDOW_PROGRAM, "Known Window", 100, 100);
  const xcb_window_t own = open_window(OWN_WINDOW_PROGRAM, "Vantrel", 150, 150);
  ASSERT_NE(known, 0u);
  activate(own);
  ASSERT_EQ(run_program({"xdotool", "windowminimize", "--sync", std::to_string(own)}), 0);
  AttributionSnapshot snap;
  ASSERT_TRUE(eventually([&] {
    snap = attributor_->attribution_snapshot(std::uint64_t{own});
    // The minimised window leaves the listing too.
    return snap.foreground && snap.foreground->app_id == "exe:attribution-test-window" &&
           ids_of(snap) == std::vector<std::string>{"exe:attribution-test-window"};
  })) << (snap.foreground ? snap.foreground->app_id : "no foreground");
}

TEST_F(X11Attribution, ATitleOfBrokenUtf8IsReadAsTheRestOfTheProgramReadsText) {
  const xcb_window_t known = open_window(TEST_WINDOW_PROGRAM, "Known Window", 100, 100);
  ASSERT_NE(known, 0u);
  activate(known);
  const std::string broken = "Caf\xE2\x82 menu";  // a cut three-byte sequence: one replacement
  xcb_change_property(connection_->get(), XCB_PROP_MODE_REPLACE, known, x11::intern_atom(*connection_, "_NET_WM_NAME"),
                      x11::intern_atom(*connection_, "UTF8_STRING"), 8, static_cast<std::uint32_t>(broken.size()),
                      broken.data());
  xcb_aux_sync_reply();
  const AttributionSnapshot snap = attributor_->attribution_snapshot(std::nullopt);
  ASSERT_TRUE(snap.foreground.has_value());
  EXPECT_EQ(snap.foreground->window_title, "Caf\xEF\xBF\xBD menu");
}

TEST_F(X11Attribution, ARunningScreenSaverGivesTheLockedSnapshot) {
  const xcb_window_t known = open_window(TEST_WINDOW_PROGRAM, "Known Window", 100, 100);
  ASSERT_NE(known, 0u);
  activate(known);
  ASSERT_EQ(run_program({"xset", "s", "activate"}), 0);
  AttributionSnapshot snap;
  ASSERT_TRUE(eventually([&] {
    snap = attributor_->attribution_snapshot(std::nullopt);
    return snap.protected_or_unknown;
  }));
  EXPECT_EQ(snap.foreground, std::nullopt);
  EXPECT_TRUE(snap.visible_apps.empty());
  EXPECT_EQ(snap.monitor, std::nullopt);

  ASSERT_EQ(run_program({"xset", "s", "reset"}), 0);
  ASSERT_TRUE(eventually([&] {
    snap = attributor_->attribution_snapshot(std::nullopt);
    return snap.foreground && snap.foreground->app_id == "exe:attribution-test-window";
  }));
  EXPECT_FALSE(snap.protected_or_unknown);
}

TEST_F(X11Attribution, AToolWindowIsListedOnlyWhenATaskbarWouldListIt) {
  const xcb_window_t known = open_window(TEST_WINDOW_PROGRAM, "Known Window", 100, 100);
  const xcb_window_t tool = open_window(OWN_WINDOW_PROGRAM, "Palette", 150, 150);
  ASSERT_NE(known, 0u);
  ASSERT_NE(tool, 0u);
  activate(known);
  const xcb_atom_t utility = x11::intern_atom(*connection_, "_NET_WM_WINDOW_TYPE_UTILITY");
  xcb_change_property(connection_->get(), XCB_PROP_MODE_REPLACE, tool,
                      x11::intern_atom(*connection_, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &utility);
  xcb_aux_sync_reply();
  // A utility window of its own stays on the taskbar, as a tool window that asks to be there.
  EXPECT_EQ(ids_of(attributor_->attribution_snapshot(std::nullopt)),
            (std::vector<std::string>{"exe:attribution-test-window", "exe:vantrel-desktop"}));
  // One that belongs to another window is a palette of it and not listed.
  xcb_change_property(connection_->get(), XCB_PROP_MODE_REPLACE, tool, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32,
                      1, &known);
  xcb_aux_sync_reply();
  EXPECT_EQ(ids_of(attributor_->attribution_snapshot(std::nullopt)),
            std::vector<std::string>{"exe:attribution-test-window"});
}

TEST_F(X11Attribution, AWindowThatNamesNoProcessIsAttributedToTheClientThatMadeIt) {
  const xcb_window_t known = open_window(TEST_WINDOW_PROGRAM, "Known Window", 100, 100);
  const xcb_window_t own = open_window(OWN_WINDOW_PROGRAM, "Vantrel", 150, 150);
  ASSERT_NE(known, 0u);
  ASSERT_NE(own, 0u);
  drop_process_id(known);
  drop_process_id(own);
  activate(known);
  const AttributionSnapshot snap = attributor_->attribution_snapshot(std::nullopt);
  ASSERT_TRUE(snap.foreground.has_value());
  EXPECT_EQ(snap.foreground->app_id, "exe:attribution-test-window");
  EXPECT_EQ(snap.foreground->process_id, static_cast<std::uint32_t>(windows_[0].pid()));
  EXPECT_FALSE(snap.protected_or_unknown);
  EXPECT_EQ(ids_of(snap), (std::vector<std::string>{"exe:attribution-test-window", "exe:vantrel-desktop"}));

  // This program's own windows are still known for what they are.
  activate(own);
  const AttributionSnapshot own_snap = attributor_->attribution_snapshot(std::nullopt);
  ASSERT_TRUE(own_snap.foreground.has_value());
  EXPECT_EQ(own_snap.foreground->app_id, "exe:vantrel-desktop");
}

// xmessage, an Xaw program, is one of those that name no process.
TEST_F(X11Attribution, AnXawProgramsWindowIsAttributedToIt) {
  windows_.emplace_back(std::vector<std::string>{"xmessage", "-geometry", "300x100+100+100", "Saved"});
  const xcb_atom_t client_list = x11::intern_atom(*connection_, "_NET_CLIENT_LIST");
  xcb_window_t window = 0;
  ASSERT_TRUE(eventually([&] {
    for (const std::uint32_t w : x11::read_property_u32(*connection_, connection_->root(), client_list, XCB_ATOM_WINDOW)) {
      const auto cls = x11::read_property_bytes(*connection_, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256);
      if (cls && cls->find("Xmessage") != std::string::npos) window = w;
    }
    return window != 0;
  }));
  ASSERT_TRUE(x11::read_property_u32(*connection_, window, x11::intern_atom(*connection_, "_NET_WM_PID"),
                                     XCB_ATOM_CARDINAL)
                  .empty());
  activate(window);
  const AttributionSnapshot snap = attributor_->attribution_snapshot(std::nullopt);
  ASSERT_TRUE(snap.foreground.has_value());
  EXPECT_EQ(snap.foreground->app_id, "exe:xmessage");
  EXPECT_EQ(snap.foreground->process_id, static_cast<std::uint32_t>(windows_.back().pid()));
  EXPECT_FALSE(snap.protected_or_unknown);
}

// A server without the X-Resource extension cannot say who made a window: such a window stays
// unknown, which blocks recording, and the connection goes on serving.
class X11AttributionWithoutClientIds : public X11Attribution {
 protected:
  X11AttributionWithoutClientIds() : X11Attribution({"-extension", "X-Resource"}) {}
};

TEST_F(X11AttributionWithoutClientIds, AWindowThatNamesNoProcessStaysUnknown) {
  const xcb_window_t known = open_window(TEST_WINDOW_PROGRAM, "Known Window", 100, 100);
  const xcb_window_t other = open_window(OWN_WINDOW_PROGRAM, "Vantrel", 1200, 100);
  ASSERT_NE(known, 0u);
  ASSERT_NE(other, 0u);
  drop_process_id(known);
  activate(known);
  const AttributionSnapshot snap = attributor_->attribution_snapshot(std::nullopt);
  EXPECT_TRUE(snap.protected_or_unknown);
  EXPECT_EQ(snap.foreground, std::nullopt);
  EXPECT_TRUE(snap.visible_apps.empty());

  // A window that names its process is attributed as before.
  activate(other);
  const AttributionSnapshot right = attributor_->attribution_snapshot(std::nullopt);
  ASSERT_TRUE(right.foreground.has_value());
  EXPECT_EQ(right.foreground->app_id, "exe:vantrel-desktop");
  EXPECT_FALSE(right.protected_or_unknown);
}

}  // namespace
}  // namespace vantrel::platform
