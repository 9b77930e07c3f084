/*
 * Checks the autostart entry that makes a desktop session start the program at login. One test
 * lets GIO launch the entry for real; the others write or remove the entry and compare its text,
 * its on or off state and the errors. All work under a temporary XDG_CONFIG_HOME, so the user's
 * own autostart folder is not touched.
 */
#include "vantrel/platform/startup_registration.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "vantrel/testing/eventually.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::platform {
namespace {
namespace fs = std::filesystem;

class StartupRegistration : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1); }

  fs::path entry() const { return home_.path() / "config" / "autostart" / "vantrel.desktop"; }

  testing::TempFolder home_{"vantrel-autostart"};
};

// GIO reads the entry as a session's autostart would, and launching it runs the program itself
// with no argument, whatever characters its path holds.
TEST_F(StartupRegistration, GioLaunchesTheProgramFromTheEntryWhateverItsPath) {
  // These names hold characters with a meaning in an Exec line: blanks split arguments, a percent
  // sign starts a field code, and quotes, dollar signs and backslashes need escaping.
  for (const std::string folder : {"plain", "My Programs", "100% sure", "it's \"odd\" $HOME back\\slash"}) {
    SCOPED_TRACE(folder);
    const fs::path program = home_.path() / folder / "vantrel-desktop";
    // The record is named by a hash because the folder name may hold a quote, which would end the
    // single-quoted path inside the script.
    const fs::path record = home_.path() / (std::to_string(std::hash<std::string>{}(folder)) + ".txt");
    fs::create_directories(program.parent_path());
    // The script writes its own path and its argument count to a temporary name and then renames
    // it, so the waiting test cannot read a half-written record.
    testing::put_script(program, "printf '%s|%s' \"$0\" \"$#\" > '" + record.string() + ".tmp'\nmv '" +
                                     record.string() + ".tmp' '" + record.string() + "'\n");

    ASSERT_TRUE(set_startup_registration(true, program));
    EXPECT_TRUE(startup_registration_enabled(program));

    // Loading by file name avoids GLib's search through the XDG folders, which it looks up once
    // per process.
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry().c_str());
    ASSERT_NE(info, nullptr) << testing::file_text(entry());
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
    // Copies the text before the GError that owns it is freed.
    const std::string message = error ? error->message : "";
    if (error) g_error_free(error);
    g_object_unref(info);
    ASSERT_TRUE(launched) << message;
    // The launch returns without waiting for the program, so the record may appear later.
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(record); }, std::chrono::seconds(20)));
    // The part after the bar is the argument count: 0 shows that no piece of the path was split
    // off as an argument.
    EXPECT_EQ(testing::file_text(record), program.string() + "|0");
  }
}

TEST_F(StartupRegistration, OnlyAPresentRegularVisibleEntryStartingThisProgramCountsAsOn) {
  const fs::path program = "/usr/bin/vantrel-desktop";
  EXPECT_FALSE(startup_registration_enabled(program)) << "no entry";
  ASSERT_TRUE(set_startup_registration(true, program));
  EXPECT_EQ(testing::file_text(entry()),
            "[Desktop Entry]\nType=Application\nName=Vantrel\nExec=/usr/bin/vantrel-desktop\nTerminal=false\n");
  EXPECT_TRUE(startup_registration_enabled(program));
  EXPECT_FALSE(startup_registration_enabled("")) << "a program that is unknown";

  struct Case {
    const char* name;
    std::string text;
    bool enabled;
  };
  // Only Hidden in the Desktop Entry group switches the entry off, and an env prefix with
  // assignments is skipped to find the program. The full path is compared, so the same file name
  // in another folder does not count.
  const Case cases[] = {
      {"hidden", "[Desktop Entry]\nType=Application\nExec=/usr/bin/vantrel-desktop\nHidden=true\n", false},
      {"hidden false", "[Desktop Entry]\nType=Application\nExec=/usr/bin/vantrel-desktop\nHidden=false\n", true},
      {"hidden in another group", "[Other]\nHidden=true\n[Desktop Entry]\nExec=/usr/bin/vantrel-desktop\n", true},
      {"through env", "[Desktop Entry]\nExec=env A=1 /usr/bin/vantrel-desktop\n", true},
      {"another program", "[Desktop Entry]\nExec=/opt/other/vantrel-desktop\n", false},
      {"a mount that is gone", "[Desktop Entry]\nExec=/tmp/.mount_VantrelAb12/usr/bin/vantrel-desktop\n", false},
      {"no Exec", "[Desktop Entry]\nType=Application\n", false},
      {"empty file", "", false},
  };
  for (const Case& c : cases) {
    testing::put_text(entry(), c.text);
    EXPECT_EQ(startup_registration_enabled(program), c.enabled) << c.name;
  }

  fs::remove(entry());
  // The target's text would count as on in a regular file, so the false below comes from the link
  // itself.
  testing::put_text(home_.path() / "target.desktop", "[Desktop Entry]\nExec=/usr/bin/vantrel-desktop\n");
  fs::create_symlink(home_.path() / "target.desktop", entry());
  EXPECT_FALSE(startup_registration_enabled(program)) << "a link";
  fs::remove(entry());
  fs::create_directory(entry());
  EXPECT_FALSE(startup_registration_enabled(program)) << "a folder";
}

TEST_F(StartupRegistration, DisablingSucceedsWithoutAnEntryAndReportsOtherFailures) {
  ASSERT_TRUE(set_startup_registration(false, "/unused")) << "nothing to remove";
  ASSERT_TRUE(set_startup_registration(true, "/usr/bin/vantrel-desktop"));
  // The path plays no part in disabling: the entry goes although it starts another program.
  ASSERT_TRUE(set_startup_registration(false, "/unused"));
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_FALSE(startup_registration_enabled("/usr/bin/vantrel-desktop"));

  // A folder with something in it cannot be removed like a file, which gives a failure other than
  // a missing entry.
  fs::create_directories(entry() / "inside");
  const auto refused = set_startup_registration(false, "/unused");
  ASSERT_FALSE(refused);
  // Only the start is compared, since the rest is the reason for the failure.
  EXPECT_EQ(refused.error().rfind("failed removing " + entry().string() + ": ", 0), 0u) << refused.error();

  // A regular file in place of the config folder makes creating autostart below it fail, even for
  // root, whom permission bits would not stop.
  testing::put_text(home_.path() / "config-file", "");
  setenv("XDG_CONFIG_HOME", (home_.path() / "config-file").c_str(), 1);
  const auto unwritable = set_startup_registration(true, "/usr/bin/vantrel-desktop");
  ASSERT_FALSE(unwritable);
  EXPECT_NE(unwritable.error().find("config-file"), std::string::npos) << unwritable.error();
}

}  // namespace
}  // namespace vantrel::platform
