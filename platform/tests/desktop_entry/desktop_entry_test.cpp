#include "vantrel/platform/desktop_entry.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vantrel/testing/environment.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

// What GLib itself makes of an Exec value we wrote: GKeyFile undoes the value escapes and
// g_shell_parse_argv splits the line, as a launcher does once field codes are expanded.
std::vector<std::string> glib_arguments(const std::string& file_text) {
  GKeyFile* key_file = g_key_file_new();
  std::vector<std::string> out;
  if (g_key_file_load_from_data(key_file, file_text.data(), file_text.size(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(key_file, "Desktop Entry", "Exec", nullptr);
    gchar** argv = nullptr;
    if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
      for (gchar** a = argv; *a; ++a) out.emplace_back(*a);
      g_strfreev(argv);
    }
    g_free(exec);
  }
  g_key_file_free(key_file);
  return out;
}

TEST(DesktopEntry, ExecArgumentsSurviveTheRoundTripThroughGlibAndOurReader) {
  const std::vector<std::string> awkward = {
      "/opt/My Apps/vantrel-desktop", "plain", "say \"hi\"", "$HOME", "100%", "100% sure", "back\\slash",
      "it's", "a`b`", "tab\there", "~user", "a;b|c&d", "",
  };
  for (const std::string& argument : awkward) {
    const std::string exec = quote_exec_argument("/usr/bin/prog") + " " + quote_exec_argument(argument);
    const std::vector<DesktopEntryPair> pairs = {{"Type", "Application"}, {"Exec", exec}};
    const std::string text = render_desktop_entry("Desktop Entry", pairs);

    // GLib's shell parser sees `%%` still doubled: launchers expand field codes first.
    std::string expected_for_glib = argument;
    for (std::size_t at = 0; (at = expected_for_glib.find('%', at)) != std::string::npos; at += 2) {
      expected_for_glib.insert(at, "%");
    }
    EXPECT_EQ(glib_arguments(text), (std::vector<std::string>{"/usr/bin/prog", expected_for_glib})) << argument;

    const DesktopEntryFile parsed = parse_desktop_entry(text);
    const std::string* read_exec = parsed.find("Desktop Entry", "Exec");
    ASSERT_NE(read_exec, nullptr);
    EXPECT_EQ(*read_exec, exec);
    EXPECT_EQ(split_exec_line(*read_exec), (std::vector<std::string>{"/usr/bin/prog", argument})) << argument;
  }
}

TEST(DesktopEntry, ReaderDropsFieldCodesAndRefusesOpenQuotes) {
  struct Case {
    const char* exec;
    std::optional<std::vector<std::string>> arguments;
  };
  const Case cases[] = {
      {"firefox %u", std::vector<std::string>{"firefox"}},
      {"env LANG=C app --file=%f %F", std::vector<std::string>{"env", "LANG=C", "app", "--file="}},
      {"  app   a\\ b  ", std::vector<std::string>{"app", "a b"}},
      {"app \"open", std::nullopt},
      {"app trailing\\", std::nullopt},
      {"app 50%% %i", std::vector<std::string>{"app", "50%"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_exec_line(c.exec), c.arguments) << c.exec;
}

TEST(DesktopEntry, ParserKeepsGroupsLocalizedKeysAndEscapes) {
  const DesktopEntryFile file = parse_desktop_entry(
      "Orphan=1\n# comment\n[Desktop Entry]\nName = Files \nName[de]=Dateien\nComment=\\sLeading\\nnext\n"
      "Name=Second\nbroken line\n[Desktop Action New]\nName=New Window\n");
  ASSERT_EQ(file.groups.size(), 2u);
  EXPECT_EQ(*file.find("Desktop Entry", "Name"), "Files") << "the first value of a repeated key wins";
  EXPECT_EQ(*file.find("Desktop Entry", "Name[de]"), "Dateien");
  EXPECT_EQ(*file.find("Desktop Entry", "Comment"), " Leading\nnext");
  EXPECT_EQ(*file.find("Desktop Action New", "Name"), "New Window");
  EXPECT_EQ(file.find("Desktop Entry", "Orphan"), nullptr);
  EXPECT_EQ(escape_desktop_entry_value(" a b\\"), "\\sa b\\\\");
}

TEST(ApplicationEntry, TheProgramIsTryExecElseTheFirstExecWordPastEnv) {
  struct Case {
    const char* group;
    std::optional<std::string> word;
  };
  const Case cases[] = {
      {"TryExec=viewer\nExec=launcher --open %f\n", "viewer"},
      {"TryExec=\nExec=launcher --open %f\n", "launcher"},
      {"Exec=env LANG=C MODE=dark /opt/app/bin/app %U\n", "/opt/app/bin/app"},
      {"Exec=/usr/bin/env A=1 app\n", "app"},
      {"Exec=env A=1\n", std::nullopt},
      {"Exec=%U\n", std::nullopt},
      {"Exec=\"open\n", std::nullopt},
      {"Name=No program\n", std::nullopt},
  };
  for (const Case& c : cases) {
    const DesktopEntryFile file = parse_desktop_entry(std::string("[Desktop Entry]\n") + c.group);
    EXPECT_EQ(entry_program_word(file), c.word) << c.group;
  }
}

TEST(ApplicationEntry, ProgramsResolveThroughAbsolutePathEntriesToTheirRealFile) {
  vantrel::testing::TempFolder temp;
  const fs::path bin = temp.path() / "bin";
  fs::create_directories(bin);
  vantrel::testing::put_script(bin / "real-app", "exit 0\n");
  fs::create_symlink(bin / "real-app", bin / "app");
  vantrel::testing::put_text(bin / "data-file", "not a program");
  vantrel::testing::put_script(temp.path() / "local-app", "exit 0\n");
  const std::string path = "relative:" + bin.string();
  vantrel::testing::ScopedVariable variable("PATH", path.c_str());

  EXPECT_EQ(resolve_entry_program("app"), bin / "real-app");
  EXPECT_EQ(resolve_entry_program((bin / "app").string()), bin / "real-app");
  EXPECT_FALSE(resolve_entry_program("data-file").has_value());
  EXPECT_FALSE(resolve_entry_program((bin / "data-file").string()).has_value());
  EXPECT_FALSE(resolve_entry_program("./local-app").has_value());
  EXPECT_FALSE(resolve_entry_program("bin/real-app").has_value());
  EXPECT_FALSE(resolve_entry_program("missing").has_value());
}

TEST(ApplicationEntry, ReadsTheFieldsOfItsMainGroupOnly) {
  vantrel::testing::TempFolder temp;
  const fs::path file = temp.path() / "app.desktop";
  vantrel::testing::put_text(file,
                             "[Desktop Entry]\nType=Application\nName=Editor\nName[fr]=Editeur\nIcon=editor\n"
                             "NoDisplay=true\nX-Flatpak=org.example.Editor\nExec=/bin/sh -c true\n"
                             "[Desktop Action Other]\nHidden=true\nName=Other\n");
  const std::optional<ApplicationEntry> entry = read_application_entry(file);
  ASSERT_TRUE(entry.has_value());
  EXPECT_TRUE(entry->is_application);
  EXPECT_EQ(entry->name, "Editor");
  EXPECT_EQ(entry->icon, "editor");
  EXPECT_EQ(entry->flatpak_id, "org.example.Editor");
  EXPECT_TRUE(entry->no_display);
  EXPECT_FALSE(entry->hidden);
  EXPECT_EQ(entry->program, fs::canonical("/bin/sh"));

  vantrel::testing::put_text(file, std::string(kMaxApplicationEntryBytes + 1, '#'));
  EXPECT_FALSE(read_application_entry(file).has_value());
  EXPECT_FALSE(read_application_entry(temp.path() / "absent.desktop").has_value());
}

}  // namespace
}  // namespace vantrel::platform
