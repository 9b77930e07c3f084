// Links and folders leaving the program through GIO, as on a desktop: the user's XDG folders are
// the test's, with a browser for https links and a file manager for folders that each write
// down what they were given. GLib reads those folders once per process, so they are set up
// before the first test.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "scripted_secret_store.hpp"
#include "shell_test_support.hpp"
#include "vantrel/shell/external_links.hpp"
#include "vantrel/shell/folders.hpp"
#include "vantrel/testing/eventually.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::shell {
namespace {

namespace fs = std::filesystem;

class RecordingDesktop : public ::testing::Environment {
 public:
  void SetUp() override {
    home_.emplace("vantrel-gio");
    const fs::path data = home_->path() / "data";
    const fs::path config = home_->path() / "config";
    setenv("HOME", home_->path().c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_DATA_DIRS", (home_->path() / "none").c_str(), 1);
    fs::create_directories(data / "applications");
    fs::create_directories(config);
    handler("browser", "x-scheme-handler/https");
    handler("files", "inode/directory");
    vantrel::testing::put_text(config / "mimeapps.list",
                               "[Default Applications]\nx-scheme-handler/https=browser.desktop\n"
                               "inode/directory=files.desktop\n");
  }
  void TearDown() override { home_.reset(); }

  static fs::path record(const std::string& name) { return instance->home_->path() / (name + ".txt"); }
  static fs::path home() { return instance->home_->path(); }

  static RecordingDesktop* instance;

 private:
  // A program that appends each argument it gets as one line, and its desktop entry.
  void handler(const std::string& name, const std::string& mime_type) {
    const fs::path program = home_->path() / name;
    vantrel::testing::put_script(
        program, "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record(name).string() + "'; done\n");
    vantrel::testing::put_text(home_->path() / "data" / "applications" / (name + ".desktop"),
                               "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + program.string() +
                                   " %u\nMimeType=" + mime_type + ";\n");
  }
  std::optional<vantrel::testing::TempFolder> home_;
};

RecordingDesktop* RecordingDesktop::instance = nullptr;
[[maybe_unused]] auto* const desktop =
    ::testing::AddGlobalTestEnvironment(RecordingDesktop::instance = new RecordingDesktop);

std::vector<std::string> lines_of(const fs::path& file) {
  std::istringstream in(vantrel::testing::file_text(file));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Waits until the record holds `count` lines, and answers them.
std::vector<std::string> recorded(const std::string& name, std::size_t count) {
  vantrel::testing::eventually([&] { return lines_of(RecordingDesktop::record(name)).size() >= count; },
                               std::chrono::seconds(30), std::chrono::milliseconds(10));
  return lines_of(RecordingDesktop::record(name));
}

TEST(LinksAndFolders, OnlyAllowedLinksReachTheBrowserAsWritten) {
  const std::string host(allowed_external_hosts().front());
  const std::string first = "https://" + host + "/help?topic=a%20b#top";
  const std::string second = "HTTPS://" + host + "/Privacy";
  ASSERT_TRUE(handle_open_external_link(first).has_value());
  // Each launch is a process of its own: the first is recorded before the second starts.
  ASSERT_EQ(recorded("browser", 1), std::vector<std::string>{first});
  for (const std::string& blocked : {"http://" + host + "/", "https://sub." + host + "/", "https://me@" + host + "/",
                                     std::string("https://elsewhere.example/")}) {
    EXPECT_EQ(handle_open_external_link(blocked).error(), "Blocked disallowed external URL") << blocked;
  }
  ASSERT_TRUE(handle_open_external_link(second).has_value());
  EXPECT_EQ(recorded("browser", 2), (std::vector<std::string>{first, second}));
}

TEST(LinksAndFolders, TheDataFolderIsMadeWhenMissingAndShownButNotWhileLocked) {
  auto state = DesktopAppState::create(RecordingDesktop::home() / "root",
                                       testing::services_with(std::make_shared<testing::ScriptedSecretStore>()));
  const fs::path moved = RecordingDesktop::home() / "moved root" / "with 100% odd name";
  state->data_root.set(moved);

  state->app_lock_engaged.set(true);
  EXPECT_EQ(handle_open_data_folder(*state).error(), "App Lock is active");
  EXPECT_FALSE(fs::exists(moved)) << "nothing is made or started while locked";
  state->app_lock_engaged.set(false);

  const auto opened = handle_open_data_folder(*state);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(*opened, moved.string());
  EXPECT_TRUE(fs::is_directory(moved));
  // The file manager gets the folder itself: the file URI made of its path came back whole.
  EXPECT_EQ(recorded("files", 1), (std::vector<std::string>{moved.string()}));
}

}  // namespace
}  // namespace vantrel::shell
