/*
 * Checks that registering the program as handler of the vantrel scheme works from the written
 * files to a real launch. Registration writes a desktop entry under the data folder and names it
 * as the default in mimeapps.list under the config folder; GIO then finds the program through
 * both. The first test follows that road to the arguments the program receives, and the others
 * compare the files alone. Each test points the XDG variables at temporary folders before it
 * registers.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vantrel/platform/system.hpp"
#include "vantrel/testing/eventually.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::platform {
namespace {

// A file that is missing or cannot be opened reads as empty text, so a comparison fails instead of
// throwing.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// GLib reads the XDG folders once per process, so the whole road is one test.
TEST(UrlHandler, GioResolvesTheSchemeToTheProgramAndLaunchesItWithTheLinkAlone) {
  // These variables must be set before the first GIO call, or GLib would keep the folders of the
  // real user. The data folders point at a path that is never created, which keeps the machine's
  // installed programs out of the lookup.
  testing::TempFolder home("vantrel-url");
  const auto data = home.path() / "data";
  const auto config = home.path() / "config";
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("XDG_DATA_DIRS", (home.path() / "none").c_str(), 1);

  // A stand-in for the program whose path has every character the Exec rules care about.
  const auto program_folder = home.path() / "My 'odd' \"dir\" $HOME 100% back\\slash";
  std::filesystem::create_directories(program_folder);
  const auto program = program_folder / "vantrel-desktop";
  const auto record = home.path() / "arguments.txt";
  {
    // The inner block closes the script before it is launched; until then its text may sit in the
    // buffer, and Linux refuses to execute a file open for writing.
    std::ofstream script(program);
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string() << ".tmp'\nmv '"
           << record.string() << ".tmp' '" << record.string() << "'\n";
  }
  chmod(program.c_str(), 0755);

  std::filesystem::create_directories(config);
  {
    // Starts with a default for the scheme held by another entry. Registration must replace that
    // one line and keep the other default and the associations.
    std::ofstream list(config / "mimeapps.list");
    list << "[Default Applications]\ntext/html=browser.desktop\nx-scheme-handler/vantrel=old.desktop\n"
            "[Added Associations]\nimage/png=viewer.desktop;\n";
  }

  ASSERT_TRUE(register_uri_scheme(program));
  EXPECT_EQ(read_text(config / "mimeapps.list"),
            "[Default Applications]\ntext/html=browser.desktop\nx-scheme-handler/vantrel=vantrel-url-handler.desktop\n"
            "[Added Associations]\nimage/png=viewer.desktop;\n");

  // Found only if the list names the entry and the entry lies in the data folder with a program
  // that GIO accepts.
  GAppInfo* handler = g_app_info_get_default_for_uri_scheme("vantrel");
  ASSERT_NE(handler, nullptr);
  EXPECT_STREQ(g_app_info_get_id(handler), "vantrel-url-handler.desktop");
  g_object_unref(handler);

  // The blank and the ampersand would split or cut the link if a shell saw it unquoted, and %41
  // would turn into A if it were decoded on the way.
  const std::string link = "vantrel://quick-note?text=a b&x=%41";
  ASSERT_TRUE(shell_open(link));
  ASSERT_TRUE(vantrel::testing::eventually([&] { return std::filesystem::exists(record); }, std::chrono::seconds(20)));
  EXPECT_EQ(read_text(record), link + "\n") << "the link arrives whole, as the one argument";

  // No handler exists for this scheme, so the call must return an error.
  EXPECT_EQ(shell_open("no-such-scheme-here:x").error().rfind("shell open failed: ", 0), 0u);

  // A second registration leaves one default line.
  ASSERT_TRUE(register_uri_scheme(program));
  const std::string list = read_text(config / "mimeapps.list");
  // The first and the last match lie at the same position, so the line occurs once.
  EXPECT_EQ(list.find("x-scheme-handler/vantrel="), list.rfind("x-scheme-handler/vantrel="));
}

TEST(UrlHandler, AListWithoutDefaultsGetsTheGroup) {
  testing::TempFolder home("vantrel-url");
  setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
  std::filesystem::create_directories(home.path() / "config");
  {
    std::ofstream list(home.path() / "config" / "mimeapps.list");
    // The last line has no line end on purpose. Registration must add one before the new group, or
    // the group header would run on from the image/png line.
    list << "[Added Associations]\nimage/png=viewer.desktop;";
  }
  ASSERT_TRUE(register_uri_scheme("/usr/bin/vantrel-desktop"));
  EXPECT_EQ(read_text(home.path() / "config" / "mimeapps.list"),
            "[Added Associations]\nimage/png=viewer.desktop;\n\n[Default Applications]\n"
            "x-scheme-handler/vantrel=vantrel-url-handler.desktop\n");
  // GIO puts the link in place of %u, MimeType declares the scheme, and NoDisplay keeps this
  // helper entry out of menus.
  EXPECT_EQ(read_text(home.path() / "data" / "applications" / "vantrel-url-handler.desktop"),
            "[Desktop Entry]\nType=Application\nName=Vantrel\nExec=/usr/bin/vantrel-desktop %u\n"
            "MimeType=x-scheme-handler/vantrel;\nNoDisplay=true\nTerminal=false\n");
}

// A list kept elsewhere and linked in (dotfiles) is written at its target; the link stays.
TEST(UrlHandler, ALinkedListIsWrittenThroughItsTargetAndStaysALink) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link name under home -> link value
    std::string target;                                       // the file at the end, under home
    bool target_exists;
    bool registered;
  };
  // Relative values count from the folder of the link itself: ../dotfiles/mimeapps.list in config
  // leads to dotfiles beside it. In the chain, the second link already lies in dotfiles, so its
  // value is a bare name.
  const std::vector<Case> cases = {
      {"one link to a file in another folder", {{"config/mimeapps.list", "../dotfiles/mimeapps.list"}},
       "dotfiles/mimeapps.list", true, true},
      {"a chain of two links",
       {{"config/mimeapps.list", "../dotfiles/current.list"}, {"dotfiles/current.list", "mimeapps.list"}},
       "dotfiles/mimeapps.list", true, true},
      {"a link whose target is missing is left alone", {{"config/mimeapps.list", "../dotfiles/gone.list"}},
       "dotfiles/gone.list", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder home("vantrel-url");
    // The folders change with each case in one process, so registration has to read these
    // variables on every call.
    setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    fs::create_directories(home.path() / "config");
    fs::create_directories(home.path() / "dotfiles");
    for (const auto& [name, value] : c.links) fs::create_symlink(value, home.path() / name);
    // The unnamed stream is destroyed at the end of the statement, so the text is on file before
    // registration reads it.
    if (c.target_exists) std::ofstream(home.path() / c.target) << "[Added Associations]\nimage/png=viewer.desktop;\n";

    EXPECT_EQ(register_uri_scheme("/usr/bin/vantrel-desktop").has_value(), c.registered);
    // Renaming a new file over the link would leave a regular file here and cut the list off from
    // its target.
    for (const auto& [name, value] : c.links) {
      EXPECT_TRUE(fs::is_symlink(home.path() / name)) << name;
      EXPECT_EQ(fs::read_symlink(home.path() / name), value) << name;
    }
    // For the missing target this also shows that the refused registration did not create it.
    EXPECT_EQ(fs::exists(home.path() / c.target), c.target_exists);
    if (c.target_exists) {
      EXPECT_EQ(read_text(home.path() / c.target),
                "[Added Associations]\nimage/png=viewer.desktop;\n\n[Default Applications]\n"
                "x-scheme-handler/vantrel=vantrel-url-handler.desktop\n");
    }
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(home.path() / "dotfiles")) left.push_back(entry.path().filename());
    // The first link lies in config, so dotfiles holds the other links and the target if there is
    // one: 1 - 1 + 1 = 1 for one link, 2 - 1 + 1 = 2 for the chain, 1 - 1 + 0 = 0 for the missing
    // target.
    EXPECT_EQ(left.size(), c.links.size() - 1 + (c.target_exists ? 1 : 0)) << "no temporary file is left";
  }
}

}  // namespace
}  // namespace vantrel::platform
