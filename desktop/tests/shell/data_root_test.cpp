/*
 * Checks how the data root is chosen: from VANTREL_DATA_ROOT, else from a pointer file in the
 * user's data folder, else a default beside that file. It also checks how the local host name is
 * picked. The fixture aims HOME and XDG_DATA_HOME at a temporary folder, so the pointer is written
 * and read there, and the cases then vary the process's environment.
 */
#include "vantrel/shell/data_root.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::shell {
namespace {
namespace fs = std::filesystem;

// An empty optional removes the variable, while an empty string leaves it set but empty; the cases
// below need both.
void set_or_unset(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

class DataRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", home_.path().c_str(), 1);
    setenv("XDG_DATA_HOME", data().c_str(), 1);
    // An inherited value would win over the pointer and the default.
    unsetenv("VANTREL_DATA_ROOT");
  }
  fs::path data() const { return home_.path() / "data"; }
  fs::path pointer() const { return data() / "Vantrel" / "data_root.txt"; }

  vantrel::testing::TempFolder home_{"vantrel-data-root"};
};

TEST_F(DataRoot, TheUserDataFolderFollowsTheXdgRules) {
  struct Case {
    const char* name;
    std::optional<std::string> xdg_data_home;
    fs::path expected;
  };
  // A value that is not an absolute path counts as unset: "rel/data" and "" give the same folder
  // under HOME as no variable at all.
  const Case cases[] = {
      {"absolute variable", "/srv/data", "/srv/data"},
      {"relative variable ignored", "rel/data", home_.path() / ".local/share"},
      {"empty variable ignored", "", home_.path() / ".local/share"},
      {"unset", std::nullopt, home_.path() / ".local/share"},
  };
  for (const Case& c : cases) {
    set_or_unset("XDG_DATA_HOME", c.xdg_data_home);
    EXPECT_EQ(user_data_folder().value(), c.expected) << c.name;
    EXPECT_EQ(default_data_root().value(), c.expected / "Vantrel" / "VantrelData") << c.name;
    EXPECT_EQ(data_root_pointer_path(), c.expected / "Vantrel" / "data_root.txt") << c.name;
  }
}

TEST_F(DataRoot, TheEnvironmentThenThePointerThenTheDefaultChooseTheRoot) {
  // The folder has to exist, as a pointer to a missing one is not followed.
  const fs::path moved = home_.path() / "moved root";
  fs::create_directories(moved);
  ASSERT_TRUE(write_data_root_pointer(moved));
  EXPECT_EQ(vantrel::testing::file_text(pointer()), moved.string()) << "no line end";
  struct stat st{};
  // SetUp creates nothing under data(), so this mode comes from write_data_root_pointer: access
  // for the owner alone.
  ASSERT_EQ(stat(pointer().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  struct Case {
    const char* name;
    std::optional<std::string> variable;
    fs::path expected;
  };
  // A blank value or one that is not UTF-8 falls through to the pointer. Otherwise the value is
  // taken as it stands, so the blanks around the last one stay part of the path.
  const Case cases[] = {
      {"unset", std::nullopt, moved},
      {"blank", " \t\n", moved},
      {"not UTF-8", "/srv/\xff", moved},
      {"set", "/srv/vantrel", "/srv/vantrel"},
      {"blanks kept", "  /srv/vantrel ", "  /srv/vantrel "},
  };
  for (const Case& c : cases) {
    set_or_unset("VANTREL_DATA_ROOT", c.variable);
    EXPECT_EQ(choose_data_root().value(), c.expected) << c.name;
  }
  unsetenv("VANTREL_DATA_ROOT");
  fs::remove(pointer());
  EXPECT_EQ(choose_data_root().value(), data() / "Vantrel" / "VantrelData");
}

TEST_F(DataRoot, OnlyAPointerToARealFolderCounts) {
  const fs::path folder = home_.path() / "elsewhere";
  fs::create_directories(folder);
  vantrel::testing::put_text(home_.path() / "plain", "");
  fs::create_directory_symlink(folder, home_.path() / "link");
  fs::create_directories(pointer().parent_path());

  struct Case {
    const char* name;
    std::string text;
    std::optional<fs::path> expected;
  };
  // Unlike the variable, the pointer's text is trimmed. What remains must itself be a folder: the
  // link is refused although its target passes in the first row.
  const Case cases[] = {
      {"folder", folder.string(), folder},
      {"white space trimmed", "\n  " + folder.string() + " \r\n", folder},
      {"deleted folder", (home_.path() / "gone").string(), std::nullopt},
      {"plain file", (home_.path() / "plain").string(), std::nullopt},
      {"link to a folder", (home_.path() / "link").string(), std::nullopt},
      {"blank", "  \n", std::nullopt},
  };
  for (const Case& c : cases) {
    vantrel::testing::put_text(pointer(), c.text);
    EXPECT_EQ(resolve_data_root(), c.expected) << c.name;
  }
  fs::remove(pointer());
  EXPECT_EQ(resolve_data_root(), std::nullopt) << "no pointer";
}

TEST_F(DataRoot, WithoutAnyHomeThereIsNoDataRootAndTheReasonSaysSo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to become a user without a password entry";
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // Giving up root cannot be undone within the process, so a child does it and reports through the
  // pipe.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A user the password database does not know, with no home in the environment.
    close(pipe_fds[0]);
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    // The group changes first, since after setuid the process may no longer change it. Status 3
    // makes a failed switch show in the parent's check.
    if (setgid(54321) != 0 || setuid(54321) != 0) _exit(3);
    const auto root = choose_data_root();
    const std::string text = root ? "root: " + root->string() : root.error();
    (void)!write(pipe_fds[1], text.data(), text.size());
    // Ends the child here, without running the remaining tests or flushing output buffers copied
    // from the parent.
    _exit(0);
  }
  // The read loop ends only once no write end is open, so keeping this copy would make it wait
  // forever.
  close(pipe_fds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(text,
            "no data folder for this user: XDG_DATA_HOME and HOME are unset or not absolute, and the password "
            "database names no home; set VANTREL_DATA_ROOT");
}

TEST(LocalHostName, VariablesThenTheKernelsName) {
  // The call is given one byte less than the buffer holds, so the final zero stays even if the
  // name is cut.
  char kernel[256] = {};
  ASSERT_EQ(gethostname(kernel, sizeof kernel - 1), 0);
  struct Case {
    std::optional<std::string> computer_name;
    std::optional<std::string> host_name;
    std::string expected;
  };
  // COMPUTERNAME goes before HOSTNAME, but a value that is not UTF-8 is passed over, as "\xff" is
  // in favour of "laptop".
  const Case cases[] = {
      {"DESK-1", "ignored", "DESK-1"},
      {std::nullopt, "laptop", "laptop"},
      {"\xff", "laptop", "laptop"},
      {std::nullopt, std::nullopt, kernel},
  };
  for (const Case& c : cases) {
    set_or_unset("COMPUTERNAME", c.computer_name);
    set_or_unset("HOSTNAME", c.host_name);
    EXPECT_EQ(local_host_name(), c.expected);
  }
}

}  // namespace
}  // namespace vantrel::shell
