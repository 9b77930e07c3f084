#include "child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "vantrel/common/files.hpp"

extern char** environ;

namespace vantrel::ocr {

void ChildRegistry::terminate_all_and_exit(int exit_code) {
  mutex_.lock();  // never released: the process ends here
  for (const pid_t pid : live_) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  ::_exit(exit_code);
}

// One started child. Until it is reaped its process id cannot be reused, so killing it by id is
// always safe; it is reaped under the registry's lock so the watchdog never kills a stranger.
class ChildProcess {
 public:
  static Result<ChildProcess, ChildError> spawn(ChildRegistry& registry, const std::filesystem::path& program,
                                                std::span<const std::string> args, int stdin_fd, int stdout_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) return fail(ChildError{std::strerror(rc)});
    if (int rc = posix_spawnattr_init(&attributes); rc != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return fail(ChildError{std::strerror(rc)});
    }
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);  // ignored here, which a child would otherwise inherit
    sigset_t no_mask;
    sigemptyset(&no_mask);
    int rc = posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (rc == 0) rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attributes, &no_mask);

    std::vector<std::string> argv_storage;
    argv_storage.push_back(program.string());
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    if (rc == 0) {
      const std::lock_guard lock(registry.mutex_);
      rc = posix_spawn(&pid, argv_storage.front().c_str(), &actions, &attributes, argv.data(), environ);
      if (rc == 0) registry.live_.insert(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return fail(ChildError{std::strerror(rc)});
    return ChildProcess(registry, pid);
  }

  ChildProcess(ChildProcess&& other) noexcept : registry_(other.registry_), pid_(std::exchange(other.pid_, -1)) {}
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGKILL);
    wait_for_exit();
    reap();
  }

  // Waits for the child to end and reaps it; the exit code, or -1 after a signal.
  int wait() {
    wait_for_exit();
    const int status = reap();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  ChildProcess(ChildRegistry& registry, pid_t pid) : registry_(&registry), pid_(pid) {}

  // Waits without reaping, so the id stays reserved until reap().
  void wait_for_exit() const {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
  }

  int reap() {
    const std::lock_guard lock(registry_->mutex_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    registry_->live_.erase(pid_);
    pid_ = -1;
    return status;
  }

  ChildRegistry* registry_;
  pid_t pid_;
};

namespace {

Result<std::pair<UniqueFd, UniqueFd>, ChildError> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(ChildError{errno_text("pipe")});
  return std::pair{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

Result<void, ChildError> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(ChildError{errno_text("write")});
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<ChildResult, ChildError> run_child(ChildRegistry& registry, const std::filesystem::path& program,
                                          std::span<const std::string> args, std::span<const std::uint8_t> input) {
  auto to_child = make_pipe();
  if (!to_child) return fail(to_child.error());
  auto from_child = make_pipe();
  if (!from_child) return fail(from_child.error());
  auto& [stdin_read, stdin_write] = *to_child;
  auto& [stdout_read, stdout_write] = *from_child;

  // Declared before the child so that, on every early return, the child is killed and reaped
  // first, which ends a write blocked on its full pipe, and the writer is joined after.
  std::jthread writer;
  std::optional<ChildError> write_error;

  auto spawned = ChildProcess::spawn(registry, program, args, stdin_read.get(), stdout_write.get());
  if (!spawned) return fail(spawned.error().with_context("start " + program.string() + ": "));
  std::optional<ChildProcess> child(std::move(*spawned));
  stdin_read.reset();
  stdout_write.reset();

  try {
    writer = std::jthread([fd = std::move(stdin_write), input, &write_error]() mutable {
      if (auto ok = write_all(fd.get(), input); !ok) write_error = ok.error();
      fd.reset();  // the child sees the end of its input
    });
  } catch (const std::system_error& e) {
    return fail(ChildError{std::string("start the input thread: ") + e.what()});
  }

  ChildResult result;
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(stdout_read.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(ChildError{errno_text("read the output")});
    }
    if (n == 0) break;
    result.output.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  }
  result.exit_status = child->wait();
  child.reset();
  writer.join();
  if (write_error) return fail(write_error->with_context("write the input: "));
  return result;
}

}  // namespace vantrel::ocr
