#include <gtest/gtest.h>

#include <map>

#include "vantrel/recording/exclusions.hpp"
#include "vantrel/platform/attribution_rules.hpp"

namespace vantrel::platform {
namespace {

TEST(AttributionRules, IdentifierDerivation) {
  struct Case {
    std::string exe_path;
    std::optional<std::string> aumid;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases{
      {R"(C:\Program Files\Foo\Foo.EXE)", std::nullopt, "exe:foo.exe"},
      {"C:/Tools/Bar.exe", std::nullopt, "exe:bar.exe"},
      {"/usr/lib/firefox-esr/firefox-esr", std::nullopt, "exe:firefox-esr"},
      {R"(C:\Steam\bin\SteamWebHelper.EXE)", std::nullopt, "exe:steam.exe"},
      {"/home/u/.steam/ubuntu12_64/steamwebhelper", std::nullopt, "exe:steam"},
      {R"(C:\Windows\System32\ApplicationFrameHost.exe)", std::nullopt, std::nullopt},
      {R"(C:\Windows\)", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {R"(C:\Apps\Photos.exe)", " Microsoft.Photos_8wekyb3d8bbwe!App ", "aumid:microsoft.photos_8wekyb3d8bbwe!app"},
      {"", "org.Gnome.Maps", "aumid:org.gnome.maps"},
      {R"(C:\Apps\Photos.exe)", "   ", "exe:photos.exe"},
      {R"(C:\Vantrel\Vantrel-Desktop.exe)", "Halvernstone.Vantrel!App", "exe:vantrel-desktop.exe"},
      {"/opt/vantrel/vantrel-desktop", "com.halvernstone.Vantrel", "exe:vantrel-desktop"},
  };
  for (const Case& c : cases) EXPECT_EQ(derive_app_id(c.exe_path, c.aumid), c.expected) << c.exe_path;
}

TEST(AttributionRules, DisplayNames) {
  struct Case {
    std::string exe_path;
    std::string app_id;
    std::optional<std::string> title;
    std::string expected;
  };
  const std::vector<Case> cases{
      {R"(C:\x\Code.exe)", "exe:code.exe", std::nullopt, "VS Code"},
      {"/usr/bin/firefox", "exe:firefox", std::nullopt, "Firefox"},
      {R"(C:\x\Code - Insiders.exe)", "", std::nullopt, "VS Code Insiders"},
      {R"(C:\x\TOOL.EXE)", "", std::nullopt, "TOOL"},
      {R"(C:\x\tool.Exe)", "", std::nullopt, "Tool.Exe"},
      {"/usr/bin/\xc3\x9f" "tool", "", std::nullopt, "SStool"},
      {"/usr/bin/\xc3\xa9" "diteur", "", std::nullopt, "\xc3\x89" "diteur"},
      {R"(C:\x\steamwebhelper.exe)", "exe:steam.exe", std::nullopt, "Steam"},
      {"/opt/vantrel/vantrel-desktop", "exe:vantrel-desktop", std::nullopt, "Vantrel"},
      {R"(C:\x\ApplicationFrameHost.exe)", "uwp:x", " Photos - IMG_0001 ", "Photos - IMG_0001"},
      {R"(C:\x\ApplicationFrameHost.exe)", "uwp:x", "  ", "Windows App"},
      {R"(C:\x\ApplicationFrameHost.exe)", "uwp:x", std::nullopt, "Windows App"},
      {R"(C:\x\.exe)", "exe:.exe", std::nullopt, "exe:.exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(display_name_for_exe(c.exe_path, c.app_id, c.title), c.expected) << c.exe_path;
}

TEST(AttributionRules, SlugsClassesAndProtectedIdentifiers) {
  EXPECT_EQ(title_slug("Photos - IMG_0001"), "photosimg0001");
  EXPECT_EQ(title_slug("\xc3\xa9t\xc3\xa9 2024 !"), "t2024");
  EXPECT_EQ(title_slug(std::string(30, 'A') + " " + std::string(30, 'b')), std::string(30, 'a') + std::string(10, 'b'));

  EXPECT_TRUE(is_ignored_shell_window_class("Shell_TrayWnd"));
  EXPECT_FALSE(is_ignored_shell_window_class("Progman"));
  EXPECT_TRUE(is_shell_or_desktop_window_class("WorkerW"));
  EXPECT_FALSE(is_shell_or_desktop_window_class("shell_traywnd"));  // exact comparison

  for (const char* id : {"exe:consent.exe", " EXE:LogonUI.exe ", "lockapp.exe", R"(exe:C:\Windows\LockApp.exe)",
                         "exe:i3lock", "exe:/usr/bin/xsecurelock", "Slock"}) {
    EXPECT_TRUE(is_secure_system_app(id)) << id;
  }
  for (const char* id : {"exe:consent", "Exe:consent.exe", "exe:notepad.exe"}) EXPECT_FALSE(is_secure_system_app(id)) << id;

  for (const char* id : {"exe:vantrel.exe", " EXE:Vantrel-Desktop.exe", "desktop:vantrel", "com.halvernstone.vantrel",
                         "exe:vantrel-desktop", "exe:vantrel-ocr-worker"}) {
    EXPECT_TRUE(recording::is_builtin_protected_app(id)) << id;
  }
  for (const char* id : {"", "exe:vantrel-desktopx", "aumid:com.halvernstone.vantrel"}) {
    EXPECT_FALSE(recording::is_builtin_protected_app(id)) << id;
  }
}

// A window system made of plain records.
struct FakeWindow {
  std::optional<std::string> cls = "AppWindow";
  std::uint32_t pid = 0;
  ScreenRect rect{100, 100, 500, 400};
  std::optional<std::string> title = std::nullopt;
  bool visible = true;
  bool minimized = false;
  bool cloaked = false;
  bool tool = false;
  bool app = false;
  bool icon_child = false;
  std::vector<WindowId> children = {};
};

class FakeWindowSystem final : public AttributionWindowSystem {
 public:
  bool screensaver = false;
  bool default_desktop = true;
  std::optional<WindowId> front;
  std::vector<WindowId> z_order;  // front first
  std::map<WindowId, FakeWindow> windows;
  std::map<std::uint32_t, ProcessIdentity> processes;
  ScreenRect monitor_rect{0, 0, 1920, 1080};

  void add(WindowId id, FakeWindow w) {
    windows[id] = std::move(w);
    z_order.push_back(id);
  }

  bool screensaver_running() override { return screensaver; }
  bool input_desktop_is_default() override { return default_desktop; }
  std::optional<WindowId> foreground_window() override { return front; }
  std::optional<WindowMonitor> monitor_from_window(WindowId) override { return WindowMonitor{5, monitor_rect}; }
  std::vector<WindowId> top_level_windows() override { return z_order; }
  bool is_visible(WindowId w) override { return windows[w].visible; }
  bool is_minimized(WindowId w) override { return windows[w].minimized; }
  bool is_cloaked(WindowId w) override { return windows[w].cloaked; }
  bool is_tool_window(WindowId w) override { return windows[w].tool; }
  bool is_app_window(WindowId w) override { return windows[w].app; }
  std::optional<std::string> class_name(WindowId w) override { return windows[w].cls; }
  bool has_desktop_icon_child(WindowId w) override { return windows[w].icon_child; }
  std::optional<ScreenRect> window_rect(WindowId w) override { return windows[w].rect; }
  std::uint32_t process_id(WindowId w) override { return windows[w].pid; }
  std::optional<std::string> window_title(WindowId w) override { return windows[w].title; }
  std::vector<WindowId> child_windows(WindowId w) override { return windows[w].children; }
  std::optional<ProcessIdentity> process_identity(std::uint32_t pid) override {
    const auto it = processes.find(pid);
    if (it == processes.end()) return std::nullopt;
    return it->second;
  }
};

// A desktop with an editor in front, a browser behind it, this program's own window, the
// taskbar and a desktop window at the back.
FakeWindowSystem scene() {
  FakeWindowSystem s;
  s.processes = {{10, {R"(C:\Apps\Code.exe)", {}}},
                 {20, {"/usr/bin/firefox", {}}},
                 {30, {"/opt/vantrel/vantrel-desktop", {}}},
                 {40, {R"(C:\Windows\explorer.exe)", {}}},
                 {50, {R"(C:\Windows\System32\consent.exe)", {}}},
                 {60, {R"(C:\Windows\System32\ApplicationFrameHost.exe)", {}}},
                 {70, {R"(C:\Apps\Photos.exe)", std::string("Microsoft.Photos!App")}}};
  s.add(1, {.pid = 30, .title = "Vantrel"});
  s.add(2, {.pid = 10, .title = "main.cpp - VS Code"});
  s.add(3, {.pid = 20, .rect = {200, 200, 900, 900}, .title = "Firefox"});
  s.add(4, {.cls = "Shell_TrayWnd", .pid = 40, .rect = {0, 1040, 1920, 1080}});
  s.add(5, {.cls = "Progman", .pid = 40, .rect = {0, 0, 1920, 1080}, .icon_child = true});
  return s;
}

std::vector<std::string> ids_of(const std::vector<AttributedApp>& apps) {
  std::vector<std::string> ids;
  for (const auto& a : apps) ids.push_back(a.app_id);
  return ids;
}

ManualClock clock_at(std::int64_t ns) { return ManualClock(1'750'000'000'000'000'000, ns); }

TEST(AttributionSnapshot, LockedDesktopGivesTheLockedSnapshot) {
  for (const bool screensaver : {true, false}) {
    FakeWindowSystem s = scene();
    s.front = 2;
    s.screensaver = screensaver;
    s.default_desktop = screensaver;
    ManualClock clock = clock_at(77);
    const AttributionSnapshot snap = attribution_snapshot(s, clock, std::nullopt);
    EXPECT_EQ(snap, (AttributionSnapshot{std::nullopt, {}, std::nullopt, 77, true}));
  }
}

TEST(AttributionSnapshot, ForegroundWindowIsAttributedWithTheVisibleAppsOfItsMonitor) {
  FakeWindowSystem s = scene();
  s.front = 2;
  ManualClock clock = clock_at(5);
  const AttributionSnapshot snap = attribution_snapshot(s, clock, WindowId{3});  // the hint is ignored
  ASSERT_TRUE(snap.foreground.has_value());
  EXPECT_EQ(*snap.foreground, (AttributedApp{"exe:code.exe", "VS Code", "main.cpp - VS Code", 10}));
  EXPECT_EQ(snap.monitor, 5u);
  EXPECT_FALSE(snap.protected_or_unknown);
  // Own windows are listed; the taskbar is a shell window; nothing behind the desktop icons.
  EXPECT_EQ(ids_of(snap.visible_apps), (std::vector<std::string>{"exe:vantrel-desktop", "exe:code.exe", "exe:firefox"}));
  EXPECT_EQ(exe_path_for_app_id("  EXE:Code.exe "), std::optional<std::string>(R"(C:\Apps\Code.exe)"));
  EXPECT_EQ(exe_path_for_app_id("exe:never-seen"), std::nullopt);
}

TEST(AttributionSnapshot, FallbacksSkipThisProgramsOwnWindows) {
  struct Case {
    const char* name;
    std::function<void(FakeWindowSystem&)> setup;
    std::optional<WindowId> hint;
    std::string expected_id;
    std::uint32_t expected_pid;
    bool monitor_known;
  };
  const std::vector<Case> cases{
      {"nothing in front, no hint: the frontmost foreign app of any monitor", [](FakeWindowSystem&) {}, std::nullopt,
       "exe:code.exe", 10, false},
      {"nothing in front: the hint is attributed", [](FakeWindowSystem&) {}, WindowId{3}, "exe:firefox", 20, true},
      {"taskbar in front", [](FakeWindowSystem& s) { s.front = 4; }, std::nullopt, "exe:code.exe", 10, true},
      {"minimised window in front",
       [](FakeWindowSystem& s) {
         s.front = 3;
         s.windows[3].minimized = true;
       },
       std::nullopt, "exe:code.exe", 10, true},
      {"cloaked window in front",
       [](FakeWindowSystem& s) {
         s.front = 3;
         s.windows[3].cloaked = true;
       },
       std::nullopt, "exe:code.exe", 10, true},
      {"desktop in front", [](FakeWindowSystem& s) { s.front = 5; }, std::nullopt, "shell:desktop", 40, true},
      {"only own windows visible",
       [](FakeWindowSystem& s) {
         s.front = 4;
         s.windows[2].visible = false;
         s.windows[3].visible = false;
       },
       std::nullopt, "shell:desktop", 0, true},
      {"this program in front is reported as it is", [](FakeWindowSystem& s) { s.front = 1; }, std::nullopt,
       "exe:vantrel-desktop", 30, true},
      {"explorer shell window in front is replaced by the frontmost app",
       [](FakeWindowSystem& s) {
         s.front = 6;
         s.add(6, {.cls = "SomeShellHost", .pid = 40});
       },
       std::nullopt, "exe:code.exe", 10, true},
      {"file explorer in front",
       [](FakeWindowSystem& s) {
         s.front = 6;
         s.add(6, {.cls = "CabinetWClass", .pid = 40, .title = "Documents"});
       },
       std::nullopt, "exe:explorer.exe", 40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindowSystem s = scene();
    c.setup(s);
    ManualClock clock = clock_at(1);
    const AttributionSnapshot snap = attribution_snapshot(s, clock, c.hint);
    ASSERT_TRUE(snap.foreground.has_value());
    EXPECT_EQ(snap.foreground->app_id, c.expected_id);
    EXPECT_EQ(snap.foreground->process_id, c.expected_pid);
    EXPECT_EQ(snap.monitor.has_value(), c.monitor_known);
    EXPECT_FALSE(snap.protected_or_unknown);
  }
}

TEST(AttributionSnapshot, UnknownAndSecureForegroundsAreFlagged) {
  FakeWindowSystem s = scene();
  s.add(6, {.pid = 99});  // a process that cannot be opened
  s.front = 6;
  ManualClock clock = clock_at(1);
  AttributionSnapshot snap = attribution_snapshot(s, clock, std::nullopt);
  EXPECT_FALSE(snap.foreground.has_value());
  EXPECT_TRUE(snap.protected_or_unknown);

  s.add(7, {.pid = 50});
  s.front = 7;
  snap = attribution_snapshot(s, clock, std::nullopt);
  ASSERT_TRUE(snap.foreground.has_value());
  EXPECT_EQ(snap.foreground->app_id, "exe:consent.exe");
  EXPECT_TRUE(snap.protected_or_unknown);
}

TEST(AttributionSnapshot, ApplicationFramesTakeTheHostedAppOrTheTitleSlug) {
  FakeWindowSystem s = scene();
  s.add(8, {.cls = "Windows.UI.Core.CoreWindow", .pid = 70});
  s.add(9, {.cls = "Other", .pid = 20});
  s.windows[8].visible = false;
  s.windows[9].visible = false;
  s.add(6, {.cls = "ApplicationFrameWindow", .pid = 60, .title = "Photos - IMG_0001", .children = {9, 8}});
  s.front = 6;
  ManualClock clock = clock_at(1);
  AttributionSnapshot snap = attribution_snapshot(s, clock, std::nullopt);
  ASSERT_TRUE(snap.foreground.has_value());
  EXPECT_EQ(*snap.foreground, (AttributedApp{"aumid:microsoft.photos!app", "Photos", "Photos - IMG_0001", 70}));

  s.windows[6].children.clear();
  snap = attribution_snapshot(s, clock, std::nullopt);
  EXPECT_EQ(*snap.foreground, (AttributedApp{"uwp:photosimg0001", "Photos - IMG_0001", "Photos - IMG_0001", 60}));

  s.windows[6].title.reset();
  snap = attribution_snapshot(s, clock, std::nullopt);
  EXPECT_EQ(*snap.foreground, (AttributedApp{"exe:applicationframehost.exe", "Windows App", std::nullopt, 60}));
}

TEST(AttributionSnapshot, VisibilityFiltersOfTheListing) {
  FakeWindowSystem s = scene();
  s.front = 2;
  s.processes[80] = {"/usr/bin/narrow", {}};
  s.processes[81] = {"/usr/bin/edge-toucher", {}};
  s.processes[82] = {"/usr/bin/toolbox", {}};
  s.processes[83] = {"/usr/bin/palette", {}};
  s.processes[84] = {"/usr/bin/long-title", {}};
  s.processes[85] = {"/usr/bin/emoji-title", {}};
  s.processes[86] = {"/usr/bin/exact-title", {}};
  s.add(11, {.pid = 80, .rect = {0, 0, 31, 400}});
  s.add(12, {.pid = 81, .rect = {1920, 0, 2400, 400}});  // only touches the monitor's edge
  s.add(13, {.pid = 82, .tool = true});
  s.add(14, {.pid = 83, .tool = true, .app = true});
  s.add(15, {.pid = 10, .title = "second editor window"});
  s.add(16, {.pid = 84, .title = std::string(513, 'x')});
  s.add(17, {.pid = 85, .title = std::string(511, 'x') + "\xf0\x9f\x98\x80"});  // 513 UTF-16 units
  s.add(18, {.pid = 86, .title = std::string(512, 'y')});
  // Move the desktop to the back again.
  std::erase(s.z_order, WindowId{5});
  s.z_order.push_back(5);
  s.add(19, {.pid = 20});  // behind the desktop icons
  ManualClock clock = clock_at(1);
  const AttributionSnapshot snap = attribution_snapshot(s, clock, std::nullopt);
  EXPECT_EQ(ids_of(snap.visible_apps),
            (std::vector<std::string>{"exe:vantrel-desktop", "exe:code.exe", "exe:firefox", "exe:palette",
                                      "exe:long-title", "exe:emoji-title", "exe:exact-title"}));
  EXPECT_EQ(snap.visible_apps[1].window_title, "main.cpp - VS Code");  // the frontmost window of the app
  EXPECT_EQ(snap.visible_apps[4].window_title, std::nullopt);
  EXPECT_EQ(snap.visible_apps[5].window_title, std::nullopt);
  EXPECT_EQ(snap.visible_apps[6].window_title, std::string(512, 'y'));
}

}  // namespace
}  // namespace vantrel::platform
