/*
 * Checks how secrets are redacted, how log text is escaped, how level names are read, and how
 * FileLogger names, fills, rolls over and prunes its files. The first tests run free functions
 * over inputs and expected results. The file tests share a fixture with a temporary folder and a
 * clock that moves only when a test advances it, so names and time stamps can be compared exactly.
 * Loggers write to a logs folder under that root, and the budgets are chosen so that a rollover or
 * a pruning comes after a few lines or not at all.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vantrel/common/clock.hpp"
#include "vantrel/common/logging.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel {
namespace {
namespace fs = std::filesystem;

struct RedactionCase {
  const char* input;
  const char* expected;
};

TEST(RedactSecrets, AppliesEveryRuleInOrder) {
  // A password value runs up to white space, ; or &, and its label keeps its spelling but loses
  // the spaces around the separator. The label must start a word, so mypassword stays. Dashed keys
  // need capitals and more than three groups, while a UUID matches in either case.
  const RedactionCase cases[] = {
      {"Authorization: Bearer abc.DEF-123~+/==", "Authorization: Bearer [REDACTED]"},
      {"bearer   tok", "Bearer [REDACTED]"},
      {"password = hunter2 next", "password=[REDACTED] next"},
      {"PassCode:1234;rest", "PassCode:[REDACTED];rest"},
      {"api_key=abc&x=1", "api_key=[REDACTED]&x=1"},
      {"password=\"quoted\"", "password=\"quoted\""},
      {"mypassword=x", "mypassword=x"},
      {"write to someone.name+tag@example.co.uk now", "write to [REDACTED_EMAIL] now"},
      {"id 123E4567-E89B-12D3-A456-426614174000 end", "id [REDACTED_KEY] end"},
      {"id 123e4567-e89b-12d3-a456-426614174000", "id [REDACTED_KEY]"},
      {"key ABCD-EFGH-IJKL-MNOP-QRST", "key [REDACTED_KEY]"},
      {"three ABCD-EFGH-IJKL only", "three ABCD-EFGH-IJKL only"},
      {"lower abcd-efgh-ijkl-mnop", "lower abcd-efgh-ijkl-mnop"},
      // The e-mail rule runs before the key rules, and the password rule before the e-mail rule.
      {"password=me@example.com", "password=[REDACTED]"},
      {"Bearer ABCD-EFGH-IJKL-MNOP", "Bearer [REDACTED]"},
      {"nothing to hide", "nothing to hide"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.input), c.expected) << c.input;
}

TEST(EscapeLogText, KeepsOneLineAndEverythingPrintableAsItIs) {
  // The strings are owned so that the NUL case, with its length of 9, stays whole. Escaped line
  // breaks keep a forged entry on the line it came in, and a doubled backslash keeps a typed \n
  // apart from an escaped newline. The bytes of a cut sequence are written one by one.
  const std::pair<std::string, std::string> cases[] = {
      {"vantrel://quick-note", "vantrel://quick-note"},
      {"vantrel://x\n[2026-01-01 00:00:00.000] [DeepLink] forged", "vantrel://x\\n[2026-01-01 00:00:00.000] [DeepLink] forged"},
      {"a\rb\tc\\d", "a\\rb\\tc\\\\d"},
      {std::string("nul\0bell\a", 9), "nul\\u{0000}bell\\u{0007}"},
      {"del\x7f nel\xc2\x85 ls\xe2\x80\xa8 ps\xe2\x80\xa9", "del\\u{007f} nel\\u{0085} ls\\u{2028} ps\\u{2029}"},
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x99\x82", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x99\x82"},
      {"cut \xe6\x97", "cut \\xe6\\x97"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(escape_log_text(input), expected) << input;
}

TEST(ParseLogLevel, LowersButDoesNotTrim) {
  EXPECT_EQ(parse_log_level("Warning"), 1);
  EXPECT_EQ(parse_log_level("DEBUG"), 2);
  EXPECT_EQ(parse_log_level("trace"), 3);
  EXPECT_EQ(parse_log_level("normal"), 0);
  // A leading space makes the name unknown, and unknown names fall back to 0.
  EXPECT_EQ(parse_log_level(" debug"), 0);
  EXPECT_EQ(parse_log_level("verbose"), 0);
}

class FileLoggerTest : public ::testing::Test {
 protected:
  // Call this only once the logs folder exists, since directory_iterator throws without it.
  // Foreign files are listed too, so the caller has to skip them.
  std::vector<fs::path> log_files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(root_.path() / "logs")) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }

  const testing::TempFolder root_{"vantrel-log"};
  // Loggers are given a pointer to this clock. They are locals of the test bodies, so the fixture
  // outlives them.
  ManualClock clock_{1'767'225'600'123'000'000};  // 2026-01-01 00:00:00.123 UTC
};

TEST_F(FileLoggerTest, WritesHeaderAndRedactedLinesAtOrBelowThreshold) {
  auto logger = FileLogger::open_log_file(root_.path(), 0, kDefaultLogBudgetBytes, &clock_);
  ASSERT_TRUE(logger) << logger.error();
  const std::string name = (*logger)->current_path().filename().string();
  EXPECT_TRUE(name.starts_with("Vantrel_2026-01-01_00-00-00-123_")) << name;
  EXPECT_TRUE(name.ends_with(".log"));
  // After the time come the process id, an underscore, eight characters and ".log": with pid 4321
  // that makes 32 + 4 + 1 + 8 + 4 = 49.
  EXPECT_EQ(name.size(), std::string("Vantrel_2026-01-01_00-00-00-123_").size() + std::to_string(getpid()).size() + 1 + 8 + 4);

  ASSERT_TRUE((*logger)->write_log_line(0, "OCR api_key=zz", "saved password: abc"));
  // A line above the threshold is dropped, yet the call still reports success.
  ASSERT_TRUE((*logger)->write_log_line(1, "OCR", "not written at normal"));
  (*logger)->set_threshold(parse_log_level("warning"));
  ASSERT_TRUE((*logger)->write_log_line(1, "OCR", "written at warning"));
  ASSERT_TRUE((*logger)->write_log_line(2, "OCR", "debug stays out"));

  // The logger is still open here, so its lines must have reached the file by the time each write
  // returned.
  const std::string text = testing::file_text((*logger)->current_path());
  const std::string pid = std::to_string(getpid());
  EXPECT_EQ(text, "[2026-01-01T00:00:00.123+00:00] [System] Vantrel Desktop session started (pid=" + pid + ")\n"
                  "[2026-01-01 00:00:00.123] [OCR api_key=[REDACTED]] saved password:[REDACTED]\n"
                  "[2026-01-01 00:00:00.123] [WARN] [OCR] written at warning\n");
}

TEST_F(FileLoggerTest, RollsOverAtHalfTheBudgetAndPrunesOldestFiles) {
  auto opened = FileLogger::open_log_file(root_.path(), 3, 2048, &clock_);
  ASSERT_TRUE(opened);
  auto& logger = **opened;
  // A foreign file in the folder is never pruned.
  std::ofstream(root_.path() / "logs" / "other.txt") << std::string(4096, 'x');
  const fs::path first = logger.current_path();
  const std::string text(100, 'a');
  // A line takes 131 bytes: 30 for time and tag, 100 letters and the newline. The path changes
  // once the file has reached half the budget, 1024 bytes.
  while (logger.current_path() == first) {
    clock_.advance(std::chrono::milliseconds(7));
    ASSERT_TRUE(logger.write_log_line(0, "T", text));
  }
  EXPECT_GE(fs::file_size(first), 1024u);
  EXPECT_TRUE(testing::file_text(logger.current_path()).find("[System] Continued after rollover (pid=") != std::string::npos);

  // These lines come to 80 * 131 = 10480 bytes, about five budgets, so pruning has to happen again
  // and again.
  for (int i = 0; i < 80; ++i) {
    clock_.advance(std::chrono::milliseconds(7));
    ASSERT_TRUE(logger.write_log_line(0, "T", text));
  }
  std::uint64_t total = 0;
  for (const auto& p : log_files()) {
    if (p.filename() == "other.txt") continue;
    total += fs::file_size(p);
  }
  EXPECT_LE(total, 2048u);
  EXPECT_FALSE(fs::exists(first)) << "the oldest file goes first";
  EXPECT_TRUE(fs::exists(root_.path() / "logs" / "other.txt"));
}

TEST_F(FileLoggerTest, FilesOfEarlierRunsCountTowardsTheBudgetBeforeAnyRollover) {
  const fs::path earlier = root_.path() / "logs" / "Vantrel_2000-01-01_00-00-00-000_1_00000000.log";
  fs::create_directories(earlier.parent_path());
  std::ofstream(earlier) << std::string(1500, 'e');
  // Makes the file old by its time stamp as well as by its name.
  fs::last_write_time(earlier, fs::file_time_type::clock::now() - std::chrono::hours(24));
  auto opened = FileLogger::open_log_file(root_.path(), 0, 2048, &clock_);
  ASSERT_TRUE(opened);
  auto& logger = **opened;
  const fs::path first = logger.current_path();
  while (fs::exists(earlier)) {
    ASSERT_TRUE(logger.write_log_line(0, "T", std::string(100, 'a')));
    ASSERT_EQ(logger.current_path(), first) << "the earlier file goes before this one rolls over";
  }
  // The earlier file leaves 2048 - 1500 = 548 bytes of the budget. The header and four lines of
  // 131 bytes pass that, well before the rollover at 1024, and the earlier file must not go any
  // sooner.
  EXPECT_GT(fs::file_size(first) + 1500, 2048u);
}

TEST_F(FileLoggerTest, LinesBetweenRolloversDoNotListTheFolder) {
  // Frames are logged up to three times a second; listing the folder for each is wasted work.
  // A folder that can no longer be listed shows whether a line lists it.
  auto opened = FileLogger::open_log_file(root_.path(), 0, 1 << 20, &clock_);
  ASSERT_TRUE(opened);
  // An open file stays writable on POSIX systems when its folder is renamed, while listing the old
  // path fails. The budget of 1 MiB keeps 50 short lines far from a rollover.
  fs::rename(root_.path() / "logs", root_.path() / "logs-moved");
  for (int i = 0; i < 50; ++i) ASSERT_TRUE((*opened)->write_log_line(0, "T", "a line")) << i;
}

TEST_F(FileLoggerTest, TinyBudgetBecomes1024) {
  auto opened = FileLogger::open_log_file(root_.path(), 0, 10, &clock_);
  ASSERT_TRUE(opened);
  const fs::path first = (*opened)->current_path();
  // One line of 600 characters passes 512, half of the raised budget, in a single write.
  ASSERT_TRUE((*opened)->write_log_line(0, "T", std::string(600, 'b')));
  EXPECT_NE((*opened)->current_path(), first) << "rollover at 512 bytes";
}

TEST_F(FileLoggerTest, OpenFailsWhenTheFolderCannotBeMade) {
  // The temporary stream closes at the end of this statement, so a plain file already holds the
  // name when the logger needs a folder there.
  std::ofstream(root_.path() / "logs") << "a file where the folder should be";
  EXPECT_FALSE(FileLogger::open_log_file(root_.path(), 0, 4096, &clock_));
}

}  // namespace
}  // namespace vantrel
