/*
 * Runs real shell commands through run_child to pin down how it moves data, reports exits and sets
 * up the child. After the transfer and the failure cases the tests ask the kernel whether any
 * child is left, so a missed reap shows up. The last test lets the child describe its own
 * descriptors and signals through /proc, which ties it to Linux.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>


namespace vantrel::ocr {
namespace {

class RunChild : public ::testing::Test {
 protected:
  // Without this, writing to a child that has already ended would kill the test process instead of
  // giving an error.
  void SetUp() override { ignore_sigpipe_process_wide(); }
};

// waitpid gives 0 while a child still runs and a process id for one that had not been reaped;
// ECHILD means that there is none.
bool no_children_left() { return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // The first term repeats every 256 bytes. The second changes every 8192, so swapped or lost
  // blocks are noticed: byte 0 is 0 and byte 8192 is 1.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 13));
  return bytes;
}

Result<ChildResult, ChildError> shell(ChildRegistry& registry, const std::string& script,
                                      std::span<const std::uint8_t> input = {}) {
  const std::vector<std::string> args = {"-c", script};
  return run_child(registry, "/bin/sh", args, input);
}

TEST_F(RunChild, LargeInputAndOutputFlowAtOnceWithoutBlocking) {
  // Far more than a pipe holds in both directions: a writer on this thread alone would block.
  ChildRegistry registry;
  const auto input = pattern(8 << 20);
  auto result = run_child(registry, "/bin/cat", {}, input);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->exit_status, 0);
  // The sizes must match before std::equal, which reads as many output bytes as there are input
  // bytes.
  ASSERT_EQ(result->output.size(), input.size());
  EXPECT_TRUE(std::equal(input.begin(), input.end(), reinterpret_cast<const std::uint8_t*>(result->output.data())));
  EXPECT_TRUE(no_children_left());
}

TEST_F(RunChild, ExitStatusesAndFailuresLeaveNoChildBehind) {
  ChildRegistry registry;
  auto seven = shell(registry, "exit 7");
  ASSERT_TRUE(seven.has_value());
  EXPECT_EQ(seven->exit_status, 7);

  // The shell kills itself. Death by a signal is still a result, with status -1, not an error.
  auto killed = shell(registry, "kill -9 $$");
  ASSERT_TRUE(killed.has_value());
  EXPECT_EQ(killed->exit_status, -1);

  // A child that ends without reading its input: the write fails and the child is reaped.
  const auto input = pattern(4 << 20);
  // 4 MiB does not fit in the pipe, so the write cannot finish before the child is gone.
  auto unread = shell(registry, "exit 0", input);
  ASSERT_FALSE(unread.has_value());
  EXPECT_NE(unread.error().message.find("write the input: "), std::string::npos) << unread.error().message;

  auto missing = run_child(registry, "/nonexistent/tesseract", {}, {});
  EXPECT_FALSE(missing.has_value());
  EXPECT_TRUE(no_children_left());
}

TEST_F(RunChild, ChildGetsOnlyItsPipesNullStderrAndDefaultSigpipe) {
  const int leaked = ::open("/dev/null", O_RDONLY);  // without close-on-exec
  ASSERT_GE(leaked, 0);
  // dup2 leaves close-on-exec off, so 57 would reach the child unless run_child closes it. The
  // high number is easy to tell from those the shell opens itself.
  ASSERT_EQ(::dup2(leaked, 57), 57);
  ::close(leaked);

  ChildRegistry registry;
  auto result = shell(registry,
                      "readlink /proc/$$/fd/2; echo fds; ls /proc/$$/fd; echo end; "
                      "sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status");
  ::close(57);
  ASSERT_TRUE(result.has_value());
  std::istringstream lines(result->output);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "/dev/null");
  std::getline(lines, line);
  ASSERT_EQ(line, "fds");
  std::vector<std::string> fds;
  while (std::getline(lines, line) && line != "end") fds.push_back(line);
  EXPECT_EQ(std::count(fds.begin(), fds.end(), "57"), 0) << result->output;
  EXPECT_EQ(std::count(fds.begin(), fds.end(), "0"), 1) << result->output;
  std::getline(lines, line);
  // SigIgn is a hexadecimal mask with signal n at bit n - 1; SIGPIPE is 13, so its bit is 0x1000.
  // SetUp ignores the signal in this process and exec would pass that on, so a clear bit shows
  // that it was reset for the child.
  const unsigned long long ignored = std::stoull(line, nullptr, 16);
  EXPECT_EQ((ignored >> (SIGPIPE - 1)) & 1u, 0u) << line;
}

}  // namespace
}  // namespace vantrel::ocr
