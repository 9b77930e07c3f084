/*
 * Checks which file counts as the newest log, how much of its end is returned, what a clear
 * removes and what opening the logs folder hands to the desktop. The fixture tests call the folder
 * functions directly on a temporary root whose files have set names and ages. The last two tests
 * build a real application state and go through the command handlers, so the logger that owns the
 * current file takes part too. Reading and deleting are held to the same idea of a log: a regular
 * file with a lower-case ".log" extension.
 */
#include "vantrel/shell/log_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "scripted_secret_store.hpp"
#include "shell_test_support.hpp"
#include "vantrel/shell/app_lock.hpp"
#include "vantrel/shell/explorer.hpp"
#include "vantrel/testing/eventually.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::shell {
namespace {

namespace fs = std::filesystem;
using vantrel::testing::file_text;
using vantrel::testing::put_text;

// A logs folder whose newest entry is the one log read: older logs, files of other extensions
// and "x.LOG" written later still.
class LogCommands : public ::testing::Test {
 protected:
  // The times are set after all the writes, since a write would renew them. The three decoys end
  // up newer than both logs, so a choice made by age alone would pick one of them instead of
  // current.log.
  void SetUp() override {
    fs::create_directories(logs());
    std::string lines;
    for (int i = 1; i <= 500; ++i) lines += "line " + std::to_string(i) + "\r\n";
    put_text(logs() / "older.log", "old\n");
    put_text(logs() / "current.log", lines);
    put_text(logs() / "notes.txt", "not a log\n");
    put_text(logs() / ".log", "a hidden name, no extension\n");
    put_text(logs() / "x.LOG", "upper case\n");
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(logs() / "older.log", now - std::chrono::hours(2));
    fs::last_write_time(logs() / "current.log", now - std::chrono::hours(1));
    for (const char* later : {"notes.txt", ".log", "x.LOG"}) fs::last_write_time(logs() / later, now);
  }
  [[nodiscard]] fs::path root() const { return folder_.path(); }
  [[nodiscard]] fs::path logs() const { return root() / "logs"; }

  vantrel::testing::TempFolder folder_{"vantrel-logs"};
};

TEST_F(LogCommands, OnlyLowerCaseLogExtensionsAreLogs) {
  EXPECT_TRUE(is_log_file_name("Vantrel_2026.log"));
  EXPECT_TRUE(is_log_file_name("a.b.log"));
  // ".log" fails because a leading dot starts a hidden name, not an extension, and "x.log.1" fails
  // because only the part after the last dot counts.
  for (const char* other : {"x.LOG", ".log", "log", "x.logs", "x.log.1", "x."}) EXPECT_FALSE(is_log_file_name(other)) << other;
}

TEST_F(LogCommands, TheNewestLogsLastLinesWithinTenToFourHundred) {
  EXPECT_EQ(newest_log_file(root()), logs() / "current.log");
  struct Case {
    std::uint64_t asked;
    std::size_t kept;
  };
  for (const Case c : {Case{0, 10}, Case{50, 50}, Case{5000, 400}}) {
    const std::vector<std::string> lines = read_recent_log_lines(root(), c.asked);
    ASSERT_EQ(lines.size(), c.kept) << c.asked;
    EXPECT_EQ(lines.back(), "line 500") << "carriage returns are dropped";
    EXPECT_EQ(lines.front(), "line " + std::to_string(501 - c.kept));
  }
  // A carriage return goes only when it stands before the newline, so the one inside "b\rc" stays.
  // The empty line counts, and so does a last line without a newline. Four lines are returned
  // although ten were asked for.
  put_text(logs() / "current.log", "a\r\nb\rc\n\nlast");
  EXPECT_EQ(read_recent_log_lines(root(), 10), (std::vector<std::string>{"a", "b\rc", "", "last"}));
  // One byte that is not valid UTF-8 empties the whole result, not just its own line.
  put_text(logs() / "current.log", std::string("bad \xff text\n"));
  EXPECT_TRUE(read_recent_log_lines(root(), 10).empty());
  EXPECT_TRUE(read_recent_log_lines(root() / "missing", 10).empty());
}

// After a failed rollover the newest log can pass the size of a rolled one: its tail is read,
// the piece of a line it begins with left out.
TEST_F(LogCommands, ALogLargerThanARolledOneShowsItsLastLines) {
  struct Case {
    std::uint64_t size;  // before the last lines
    bool cut_in_a_character;
  };
  for (const Case c : {Case{26'214'400, false}, Case{30'000'000, false}, Case{30'000'000, true}}) {
    SCOPED_TRACE(c.size);
    std::string last;
    for (int i = 1; i <= 20; ++i) last += "line " + std::to_string(i) + "\n";
    std::string text(c.size, 'x');
    // Filler lines are 100 bytes with their newline, so a line starts at each multiple of 100.
    for (std::size_t at = 99; at < text.size(); at += 100) text[at] = '\n';
    if (c.cut_in_a_character) {
      // "é" split by the tail's start: its second byte is the first one read.
      const std::size_t start = text.size() + last.size() - 26'214'400;
      // At a remainder of 0 the byte before start would be a newline, and the two-byte character
      // would overwrite it. Here the last lines take 151 bytes, so 30,000,000 bytes of filler give
      // start 3,785,751, well inside a line. The replacement keeps the length, so start stays
      // right.
      ASSERT_NE(start % 100, 0u);
      text.replace(start - 1, 2, "\xc3\xa9");
    }
    text += last;
    put_text(logs() / "current.log", text);
    const std::vector<std::string> lines = read_recent_log_lines(root(), 10);
    // If the cut piece were kept, its stray second byte would make the tail invalid UTF-8 and no
    // line would come back.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines.front(), "line 11");
    EXPECT_EQ(lines.back(), "line 20");
  }
}

// Only regular files are logs: a folder, a link or a FIFO under a log's name, however new, is
// neither read nor deleted.
TEST_F(LogCommands, EntriesThatAreNotRegularFilesAreNotLogs) {
  fs::create_directory(logs() / "folder.log");
  put_text(root() / "elsewhere.txt", "not in the logs folder\n");
  fs::create_symlink(root() / "elsewhere.txt", logs() / "link.log");
  // Opening a FIFO that has no writer blocks a plain reader, so code that took pipe.log for a log
  // could hang here.
  ASSERT_EQ(::mkfifo((logs() / "pipe.log").c_str(), 0600), 0);
  const auto later = fs::file_time_type::clock::now() + std::chrono::hours(1);
  fs::last_write_time(logs() / "folder.log", later);
  // Setting a time through a link changes its target, so the target is dated directly. The FIFO
  // keeps its creation time, which is still newer than current.log.
  fs::last_write_time(root() / "elsewhere.txt", later);

  EXPECT_EQ(newest_log_file(root()), logs() / "current.log");
  const std::vector<std::string> lines = read_recent_log_lines(root(), 10);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "line 500");
  EXPECT_EQ(delete_log_files(root()), 2U);
  for (const char* kept : {"folder.log", "link.log", "pipe.log"}) {
    // symlink_status looks at the link itself, so the check does not pass or fail on account of
    // the link's target.
    EXPECT_TRUE(fs::exists(fs::symlink_status(logs() / kept))) << kept;
  }
  EXPECT_EQ(file_text(root() / "elsewhere.txt"), "not in the logs folder\n");
}

TEST_F(LogCommands, ClearingDeletesEveryLogAndNothingElse) {
  EXPECT_EQ(delete_log_files(root()), 2U);
  EXPECT_FALSE(fs::exists(logs() / "current.log"));
  EXPECT_FALSE(fs::exists(logs() / "older.log"));
  for (const char* kept : {"notes.txt", ".log", "x.LOG"}) EXPECT_TRUE(fs::exists(logs() / kept)) << kept;
  EXPECT_EQ(newest_log_file(root()), std::nullopt);
  // A folder that does not exist counts as nothing deleted, not as an error.
  EXPECT_EQ(delete_log_files(root() / "missing"), 0U);
}

TEST(LogCommandBodies, TheProgramsOwnLogIsReadAndCleared) {
  vantrel::testing::TempFolder home("vantrel-logs");
  testing::use_home(home.path());
  auto state = DesktopAppState::create(home.path() / "root",
                                       testing::services_with(std::make_shared<testing::ScriptedSecretStore>()));
  ASSERT_NE(state->logger, nullptr);
  state->log(LogLevel::Info, "Test", "a line of this run");
  const std::vector<std::string> lines = handle_read_recent_logs(*state, 10);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("a line of this run"), std::string::npos);
  EXPECT_EQ(handle_open_current_log(*state).value(), state->logger->current_path().string());

  EXPECT_EQ(handle_clear_all_logs(*state).value(), 1U);
  // With the file gone, opening reports an error text while reading just gives an empty list.
  EXPECT_EQ(handle_open_current_log(*state).error(), "No log file created yet.");
  EXPECT_TRUE(handle_read_recent_logs(*state, 10).empty());
  // The logger keeps its handle and goes on writing.
  EXPECT_TRUE(state->logger->write_log_line(0, "Test", "after clearing"));
}

// GIO reads the XDG folders once per process; ctest runs each test in a process of its own.
TEST(LogCommandBodies, TheLogsFolderOpensInTheDesktopsFolderHandler) {
  vantrel::testing::TempFolder home("vantrel-logs");
  testing::use_home(home.path());
  const fs::path record = home.path() / "opened.txt";
  const fs::path program = home.path() / "folder-handler";
  // The record is written under another name and then renamed, so the wait below, which looks only
  // for the file's existence, cannot see it half written.
  vantrel::testing::put_script(program, "printf '%s\\n' \"$1\" > '" + record.string() + ".tmp'; mv '" + record.string() +
                                            ".tmp' '" + record.string() + "'\n");
  fs::create_directories(home.path() / "data" / "applications");
  put_text(home.path() / "data" / "applications" / "folder-handler.desktop",
           "[Desktop Entry]\nType=Application\nName=Folder handler\nExec=" + program.string() +
               " %u\nMimeType=inode/directory;\n");
  fs::create_directories(home.path() / "config");
  // The desktop entry only says the program can open folders; this association makes it the
  // default one.
  put_text(home.path() / "config" / "mimeapps.list", "[Default Applications]\ninode/directory=folder-handler.desktop\n");

  // A data folder whose name needs escaping in a URI.
  auto state = DesktopAppState::create(home.path() / "my data 100%",
                                       testing::services_with(std::make_shared<testing::ScriptedSecretStore>()));
  const fs::path logs = home.path() / "my data 100%" / "logs";
  EXPECT_EQ(handle_open_logs_folder(*state).value(), logs.string());
  // The command returns without waiting for the handler to finish, so the record has to be polled
  // for.
  ASSERT_TRUE(vantrel::testing::eventually([&] { return fs::exists(record); }, std::chrono::seconds(20)));
  // The handler takes local paths, so GIO hands it the folder the URI names.
  EXPECT_EQ(file_text(record), logs.string() + "\n");
  // The space becomes %20 and the percent sign %25, while the slashes stay as separators.
  EXPECT_EQ(file_uri(logs), "file://" + home.path().string() + "/my%20data%20100%25/logs");
}

}  // namespace
}  // namespace vantrel::shell
