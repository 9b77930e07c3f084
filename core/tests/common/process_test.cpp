// Child processes as the common module starts and reaps them.
#include "vantrel/common/process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace vantrel {
namespace {

// Sets SIGCHLD's disposition for one test and puts the previous one back.
class SigchldDisposition {
 public:
  explicit SigchldDisposition(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGCHLD, &action, &previous_);
  }
  ~SigchldDisposition() { ::sigaction(SIGCHLD, &previous_, nullptr); }
  SigchldDisposition(const SigchldDisposition&) = delete;
  SigchldDisposition& operator=(const SigchldDisposition&) = delete;

 private:
  struct sigaction previous_ {};
};

int exit_status_of(const std::string& script) {
  const std::vector<std::string> args = {"-c", script};
  auto spawned = ChildProcess::spawn({.program = "/bin/sh",
                                      .args = args,
                                      .input = ChildStream::Null,
                                      .output = ChildStream::Null,
                                      .errors = ChildStream::Null});
  EXPECT_TRUE(spawned.has_value()) << spawned.error().message;
  return spawned ? spawned->process.wait() : -2;
}

TEST(ChildProcess, WaitGivesTheExitCodeAndNeverAZeroItCouldNotRead) {
  EXPECT_EQ(exit_status_of("exit 5"), 5);
  EXPECT_EQ(exit_status_of("kill -9 $$"), -1);
  // With SIGCHLD ignored the system reaps the child itself and there is no status to read.
  const SigchldDisposition ignored(SIG_IGN);
  EXPECT_EQ(exit_status_of("exit 0"), -1);
  EXPECT_EQ(exit_status_of("exit 5"), -1);
}

}  // namespace
}  // namespace vantrel
