// The installer launcher starting a real program: a script that writes down how it was
// started, never an installer.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>

#include "vantrel/common/files.hpp"
#include "vantrel/platform/updates.hpp"
#include "vantrel/testing/environment.hpp"
#include "vantrel/testing/eventually.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Writes its process id and arguments to $VANTREL_LAUNCH_RECORD, then becomes a sleeping
// process whose session and descriptors the test reads from /proc.
constexpr std::string_view kRecorder = R"sh(out="$VANTREL_LAUNCH_RECORD"
{
  echo "$$"
  for a in "$@"; do echo "arg:$a"; done
} > "$out.tmp"
mv "$out.tmp" "$out"
exec sleep 60
)sh";

struct Record {
  pid_t pid = 0;
  std::vector<std::string> arguments;
};

Record read_record(const fs::path& file) {
  Record record;
  std::istringstream lines(vantrel::testing::file_text(file));
  std::string line;
  if (std::getline(lines, line)) record.pid = std::stoi(line);
  while (std::getline(lines, line)) {
    if (line.starts_with("arg:")) record.arguments.push_back(line.substr(4));
  }
  return record;
}

// Fields 4 (parent) and 6 (session) of /proc/<pid>/stat; the name in field 2 has no blanks here.
std::pair<pid_t, pid_t> parent_and_session(pid_t pid) {
  std::istringstream stat(vantrel::testing::file_text("/proc/" + std::to_string(pid) + "/stat"));
  std::string field;
  pid_t parent = 0;
  pid_t session = 0;
  for (int i = 1; i <= 6 && stat >> field; ++i) {
    if (i == 4) parent = std::stoi(field);
    if (i == 6) session = std::stoi(field);
  }
  return {parent, session};
}

// Each open descriptor of a process and what it refers to.
std::map<int, std::string> descriptors_of(pid_t pid) {
  std::map<int, std::string> out;
  const fs::path folder = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::error_code error;
    out[std::stoi(entry.path().filename().string())] = fs::read_symlink(entry.path(), error).string();
  }
  return out;
}

// Ends the sleeping recorder this test started through the launcher.
struct Sleeper {
  pid_t pid = 0;
  ~Sleeper() {
    if (pid > 0) ::kill(pid, SIGKILL);
  }
};

class DetachedLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin_);
    vantrel::testing::put_script(bin_ / "record-launch", kRecorder);
  }

  bool recorded() {
    return vantrel::testing::eventually([&] { return fs::exists(record_); }, 20s, 10ms);
  }

  vantrel::testing::TempFolder temp_;
  fs::path bin_ = temp_.path() / "bin";
  fs::path record_ = temp_.path() / "record.txt";
  vantrel::testing::ScopedVariable record_variable_{"VANTREL_LAUNCH_RECORD", record_.c_str()};
  DetachedInstallerLauncher launcher_;
};

TEST_F(DetachedLauncher, StartsTheProgramInItsOwnSessionWithNothingOfOursAndNoChildLeft) {
  // A descriptor this process leaves open across exec, which the installer must still not get.
  vantrel::testing::put_text(temp_.path() / "marker", "marker");
  UniqueFd inheritable(::open((temp_.path() / "marker").c_str(), O_RDONLY));
  ASSERT_TRUE(inheritable.valid());

  const std::vector<std::string> arguments{"/i", "/path with spaces/App.msi", "", "$HOME;`x`"};
  const auto launched = launcher_.launch_update_installer(bin_ / "record-launch", arguments);
  ASSERT_TRUE(launched.has_value()) << launched.error();
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child of ours is left";
  EXPECT_EQ(errno, ECHILD);

  ASSERT_TRUE(recorded());
  const Record record = read_record(record_);
  Sleeper sleeper{record.pid};
  EXPECT_EQ(record.arguments, arguments);
  ASSERT_TRUE(vantrel::testing::eventually([&] { return fs::read_symlink("/proc/" + std::to_string(record.pid) + "/exe").filename() == "sleep"; }, 20s, 10ms));
  const auto [parent, session] = parent_and_session(record.pid);
  EXPECT_NE(parent, ::getpid());
  EXPECT_NE(session, ::getsid(0));
  // The program may hold a file briefly while it starts (sleep reads its locale); a descriptor
  // of ours would stay for good.
  const std::map<int, std::string> only_null = {{0, "/dev/null"}, {1, "/dev/null"}, {2, "/dev/null"}};
  vantrel::testing::eventually([&] { return descriptors_of(record.pid) == only_null; }, 5s, 10ms);
  EXPECT_EQ(descriptors_of(record.pid), only_null);
}

TEST_F(DetachedLauncher, BareNamesComeFromAbsolutePathEntriesOnly) {
  fs::create_directories(temp_.path() / "here");
  vantrel::testing::put_script(temp_.path() / "here" / "local-installer", kRecorder);
  const fs::path previous = fs::current_path();
  fs::current_path(temp_.path() / "here");
  const std::string path = ".:here:" + bin_.string() + ":/usr/bin:/bin";
  vantrel::testing::ScopedVariable variable("PATH", path.c_str());

  const auto local = launcher_.launch_update_installer("local-installer", {});
  ASSERT_FALSE(local.has_value());
  EXPECT_EQ(local.error(), "not found in the absolute PATH entries");

  const std::vector<std::string> arguments{"/S"};
  const auto found = launcher_.launch_update_installer("record-launch", arguments);
  fs::current_path(previous);
  ASSERT_TRUE(found.has_value()) << found.error();
  ASSERT_TRUE(recorded());
  const Record record = read_record(record_);
  Sleeper sleeper{record.pid};
  EXPECT_EQ(record.arguments, arguments);
}

TEST_F(DetachedLauncher, AProgramThatCannotBeStartedIsReportedWithTheSystemsReason) {
  vantrel::testing::put_text(bin_ / "not-a-program", "data");
  const auto refused = launcher_.launch_update_installer(bin_ / "not-a-program", {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Permission denied (os error 13)");
  const auto missing = launcher_.launch_update_installer(bin_ / "absent", {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
}  // namespace vantrel::platform
