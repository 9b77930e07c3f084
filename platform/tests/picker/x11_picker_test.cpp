// The picker's running applications from real windows under Xvfb with openbox, through the
// attributor the recording runtime uses.

#include <gtest/gtest.h>

#include <algorithm>

#include "vantrel/platform/picker.hpp"
#include "vantrel/testing/eventually.hpp"
#include "vantrel/testing/x11_test_server.hpp"

namespace vantrel::platform {
namespace {

using namespace std::chrono_literals;

// Runs the picker against a real X server: a probe window is opened, the listing is repeated until
// it shows as running, and the same identifier is then passed as captured. The server is started
// first because the window manager, the window and the attributor all need its display.
TEST(X11Picker, AnApplicationOnScreenIsRunningAndOnceCapturedIsListedOnceAsRecent) {
  vantrel::testing::XvfbServer server;
  vantrel::testing::WindowManager window_manager;
  ASSERT_TRUE(window_manager.ready()) << "openbox does not manage windows";
  vantrel::testing::ChildProcess window({TEST_WINDOW_PROGRAM, "Picker probe", "100", "100", "400", "300"});
  auto attributor = make_foreground_attributor(system_clock());
  ASSERT_TRUE(attributor.has_value()) << attributor.error();
  ManualClock clock;
  ApplicationPicker picker(*attributor, clock, [] { return std::vector<std::filesystem::path>{}; });
  const std::string id = "exe:attribution-test-window";
  // Keeps every entry with the probe's identifier, so a duplicate would show in the size checks.
  const auto listed = [&](const std::vector<CapturedApp>& captured) {
    std::vector<ExcludableAppEntry> matching;
    for (ExcludableAppEntry& e : picker.list_picker_apps(captured, {}, {})) {
      if (e.canonical_id == id) matching.push_back(std::move(e));
    }
    return matching;
  };

  // The window appears some time after its process starts, hence the polling. Declared outside the
  // lambda so the successful listing can be checked afterwards.
  std::vector<ExcludableAppEntry> running;
  ASSERT_TRUE(vantrel::testing::eventually(
      [&] {
        running = listed({});
        return !running.empty();
      },
      10s, 20ms))
      << "the window never showed as running";
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0].source, "running");

  // The window is still open, so two sources now offer it and the captured one must win.
  const std::vector<ExcludableAppEntry> recent = listed({{id, "attribution-test-window", 12}});
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].source, "recent");
  EXPECT_EQ(recent[0].display_name, "Attribution-test-window");
}

}  // namespace
}  // namespace vantrel::platform
