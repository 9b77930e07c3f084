// An installer started twice removed: a short-lived child opens a new session and starts it,
// so it runs on after this program exits and is never this program's child to reap.

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "vantrel/common/files.hpp"
#include "vantrel/common/process.hpp"
#include "vantrel/platform/updates.hpp"

// The installer gets this program's environment unchanged.
extern char** environ;

namespace vantrel::platform {

namespace {

// Only async-signal-safe calls between fork and exec: the parent has other threads.
[[noreturn]] void report_and_exit(int report_fd, int error) {
  // Sends the errno value as one int. It is far smaller than a pipe's atomic write size, so the
  // reader gets the whole number or nothing.
  [[maybe_unused]] const ssize_t ignored = ::write(report_fd, &error, sizeof error);
  ::_exit(127);
}

// Marks the descriptors instead of closing them, because the report pipe must stay usable until
// exec succeeds. Standard input, output and error, 0 to 2, are left out. Where close_range fails,
// as on older kernels, each number up to max_fd is marked in turn.
void mark_all_close_on_exec(long max_fd) {
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  for (long fd = 3; fd < max_fd; ++fd) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

}  // namespace

Result<void, std::string> DetachedInstallerLauncher::launch_update_installer(const std::filesystem::path& program,
                                                                            std::span<const std::string> arguments) {
  std::filesystem::path executable = program;
  if (program.native().find('/') == std::string::npos) {
    // Never from the working folder.
    std::optional<std::filesystem::path> found = find_program_on_path(program.native());
    if (!found) return fail(std::string("not found in the absolute PATH entries"));
    executable = std::move(*found);
  }
  // argv points into these strings, so the vector must not change once the pointers are taken.
  // Both are built before the fork, since allocating in the child could hang on a lock another
  // thread held.
  std::vector<std::string> strings{executable.string()};
  strings.insert(strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  UniqueFd null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null_device.valid()) return fail(os_error_text(errno));
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  UniqueFd report_read(fds[0]);
  UniqueFd report_write(fds[1]);
  // Asked before the fork for use in the child; 1024 stands in when there is no fixed limit.
  const long max_fd = ::sysconf(_SC_OPEN_MAX) > 0 ? ::sysconf(_SC_OPEN_MAX) : 1024;

  const pid_t child = ::fork();
  if (child < 0) return fail(os_error_text(errno));
  if (child == 0) {
    // The new session cuts the tie to the terminal, so closing it does not hang up the installer.
    if (::setsid() < 0) report_and_exit(report_write.get(), errno);
    const pid_t installer = ::fork();
    if (installer < 0) report_and_exit(report_write.get(), errno);
    // The middle process leaves at once, so the installer gets a new parent that reaps it.
    if (installer > 0) ::_exit(0);
    for (int fd = 0; fd < 3; ++fd) {
      // The copy made by dup2 does not carry close-on-exec, so 0 to 2 stay open on the null device
      // in the installer.
      if (::dup2(null_device.get(), fd) < 0) report_and_exit(report_write.get(), errno);
    }
    mark_all_close_on_exec(max_fd);
    sigset_t none;
    // A signal mask and ignored signals survive exec, so both are put back to normal for the
    // installer.
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(argv[0], argv.data(), environ);
    report_and_exit(report_write.get(), errno);
  }

  // The parent's own write end has to go first, or the read below would never see the end of the
  // pipe.
  report_write.reset();
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The report pipe closes unread when the installer's exec succeeds.
  int error = 0;
  ssize_t n = 0;
  while ((n = ::read(report_read.get(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  // A full int is the errno of a failed step; 0 bytes mean that exec closed the pipe.
  if (n == static_cast<ssize_t>(sizeof error)) return fail(os_error_text(error));
  // Catches a middle process that died without a report, for instance by a signal.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail(std::string("the launching process failed"));
  return {};
}

}  // namespace vantrel::platform
