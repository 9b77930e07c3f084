/*
 * Starts child processes with posix_spawn, collects their exit status and moves bytes through
 * pipes. spawn makes the pipes, SpawnSetup turns the child's ends into file actions, and the
 * returned ChildProcess holds the pid until reap clears it. spawn and reap update a registry's set
 * of live pids under its mutex, so terminate_all_and_exit sees a consistent set. write_all reports
 * a closed reader as an error once SIGPIPE is ignored, and write_all_within needs a nonblocking
 * descriptor to keep its time limit. The remaining functions look programs up through PATH and
 * /proc.
 */
#include "vantrel/common/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

extern char** environ;

namespace vantrel {
namespace {

// Takes the code as an argument because the posix_spawn family returns its error instead of
// setting errno.
ProcessError system_error_text(int code) { return ProcessError{std::strerror(code)}; }

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Result<Pipe, ProcessError> make_pipe() {
  int fds[2];
  // O_CLOEXEC is set as the pipe is created, so a program started at the same moment by another
  // thread cannot inherit an end and hold the pipe open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(ProcessError{errno_text("pipe: ")});
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// The spawn attribute and file-action objects, destroyed on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    actions_ok_ = posix_spawn_file_actions_init(&actions_) == 0;
    attributes_ok_ = posix_spawnattr_init(&attributes_) == 0;
  }
  ~SpawnSetup() {
    if (actions_ok_) posix_spawn_file_actions_destroy(&actions_);
    if (attributes_ok_) posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Each standard stream from the child's end of its pipe or, where that is -1, /dev/null;
  // everything else closed (descriptors other threads opened without O_CLOEXEC included);
  // SIGPIPE (ignored here, which a child would otherwise inherit) at its default, none blocked.
  int prepare(const int (&child_ends)[3]) {
    // The constructor cannot return an error, so a failed init surfaces here, before either object
    // is used.
    if (!actions_ok_ || !attributes_ok_) return ENOMEM;
    int rc = 0;
    // The first failing call ends the loop, and the rc checks below skip the remaining steps, so
    // the caller gets that first error.
    for (int fd = 0; fd < 3 && rc == 0; ++fd) {
      rc = child_ends[fd] >= 0
               ? posix_spawn_file_actions_adddup2(&actions_, child_ends[fd], fd)
               : posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t no_mask;
    sigemptyset(&no_mask);
    // File actions run in the order they were added: closing from 3 upwards must follow the dup2
    // actions, which still need the pipe ends.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    // Without these flags posix_spawn ignores the signal set and the mask stored below.
    if (rc == 0) rc = posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attributes_, &defaults);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attributes_, &no_mask);
    return rc;
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
  bool actions_ok_ = false;
  bool attributes_ok_ = false;
};

// Pointers into `strings`, ended by a null pointer, as exec wants them.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  // The pointers stay valid only while `strings` lives and is not changed; growing that vector
  // could move short strings stored inside their objects.
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

void ChildRegistry::terminate_all_and_exit(int exit_code) {
  // spawn holds this mutex from before the process starts until its pid is in live_, so no
  // registered child can slip past the loop; a later spawn with this registry blocks here until
  // the exit.
  mutex_.lock();  // never released: the process ends here
  for (const pid_t pid : live_) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  ::_exit(exit_code);
}

// A failure at any step returns early, and the UniqueFd arrays close whatever pipe ends were
// already made. On success the caller owns the child and our ends; a stream that is not a Pipe
// gives back an empty UniqueFd.
Result<SpawnedChild, ProcessError> ChildProcess::spawn(const SpawnRequest& request) {
  // Per standard stream: the child's end of its pipe, and ours.
  UniqueFd child_ends[3];
  UniqueFd our_ends[3];
  const ChildStream kinds[3] = {request.input, request.output, request.errors};
  for (int fd = 0; fd < 3; ++fd) {
    if (kinds[fd] != ChildStream::Pipe) continue;
    auto pipe = make_pipe();
    if (!pipe) return fail(pipe.error());
    // Direction depends on the stream: for descriptor 0 the child reads and we write, for 1 and 2
    // the child writes and we read.
    const bool child_reads = fd == STDIN_FILENO;
    child_ends[fd] = std::move(child_reads ? pipe->read : pipe->write);
    our_ends[fd] = std::move(child_reads ? pipe->write : pipe->read);
  }

  SpawnSetup setup;
  if (int rc = setup.prepare({child_ends[0].get(), child_ends[1].get(), child_ends[2].get()}); rc != 0) {
    return fail(system_error_text(rc));
  }

  std::vector<std::string> argv_storage;
  argv_storage.reserve(request.args.size() + 1);
  // The program's path doubles as argv[0]. posix_spawn does not search PATH, so a bare name would
  // be taken relative to the working directory.
  argv_storage.push_back(request.program.string());
  argv_storage.insert(argv_storage.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv = c_strings(argv_storage);
  std::vector<std::string> env_storage;
  std::vector<char*> envp;
  // An absent environment means the child inherits ours; a present but empty one yields just the
  // null terminator, so the child starts with no variables.
  if (request.environment) {
    env_storage.assign(request.environment->begin(), request.environment->end());
    envp = c_strings(env_storage);
  }
  char* const* env = request.environment ? envp.data() : environ;

  pid_t pid = -1;
  std::unique_lock<std::mutex> registering;
  // The lock covers both the spawn and the insert. Taken only for the insert, it would leave a gap
  // in which the child runs but terminate_all_and_exit does not know it.
  if (request.registry != nullptr) registering = std::unique_lock(request.registry->mutex_);
  const int rc = posix_spawn(&pid, argv_storage.front().c_str(), setup.actions(), setup.attributes(), argv.data(), env);
  if (rc == 0 && request.registry != nullptr) request.registry->live_.insert(pid);
  if (registering) registering.unlock();
  if (rc != 0) return fail(system_error_text(rc));

  // Only the child's ends go to the child (closed here on return); each pipe then reports
  // its end once the child is gone.
  return SpawnedChild{ChildProcess(pid, request.registry), std::move(our_ends[0]), std::move(our_ends[1]),
                      std::move(our_ends[2])};
}

// A pid_ of -1 marks an object that owns no child, so wait, terminate and reap_if_ended on the
// moved-from object do nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), registry_(other.registry_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far is killed and reaped before its pid is overwritten; otherwise nothing
    // could reap it and it would stay in the registry.
    terminate();
    pid_ = std::exchange(other.pid_, -1);
    registry_ = other.registry_;
  }
  return *this;
}

// Blocks until the child ends. An exit with 3 returns 3; a death by signal, an unreadable status
// or an object without a child all return -1.
int ChildProcess::wait() {
  if (pid_ < 0) return -1;
  const std::optional<int> status = reap();
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

void ChildProcess::terminate() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGKILL);  // it may have ended already; it is reaped either way
  reap();
}

bool ChildProcess::reap_if_ended() {
  if (pid_ < 0) return true;
  siginfo_t info{};
  // WNOWAIT leaves an ended child unreaped for reap to collect, and WNOHANG keeps the call from
  // blocking, reporting a running child as si_pid 0.
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == EINTR) {
  }
  if (info.si_pid == 0) return false;  // still running
  reap();
  return true;
}

std::optional<int> ChildProcess::reap() {
  // Waits without reaping first, so the id stays reserved while the registry's lock is taken:
  // a watchdog holding it never waits on a child's end, nor kills a stranger.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  std::unique_lock<std::mutex> lock;
  if (registry_ != nullptr) lock = std::unique_lock(registry_->mutex_);
  int status = 0;
  pid_t reaped = -1;
  // The child has already ended, so this does not block for long under the lock. It frees the pid
  // for reuse, which is why the erase below happens before the lock is released: live_ never
  // offers a freed pid to kill.
  while ((reaped = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  if (registry_ != nullptr) registry_->live_.erase(pid_);
  const bool read = reaped == pid_;
  // From here on the object owns no child, even when the status could not be read, so a second
  // wait or terminate cannot touch a reused pid.
  pid_ = -1;
  // A child this process cannot reap (SIGCHLD ignored, or reaped elsewhere) has no status to
  // read: it must not pass for one that exited with 0.
  if (!read) return std::nullopt;
  return status;
}

// Returns after one successful read, which may fill less than the buffer. For a non-empty buffer,
// 0 means end of file, on a pipe that all write ends are closed.
Result<std::size_t, ProcessError> read_some(int fd, std::span<std::uint8_t> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(system_error_text(errno));
  }
}

Result<void, ProcessError> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_error_text(errno));  // EPIPE too, with SIGPIPE ignored
    }
    // A write may take fewer bytes than offered: if 4 of 10 are accepted, the next round offers
    // the other 6.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// The limit covers the whole transfer, not each write. The descriptor must be nonblocking, or
// write itself could block past the deadline. Bytes written before a failure or timeout are not
// reported.
Result<void, BoundedWriteError> write_all_within(int fd, std::span<const std::uint8_t> bytes,
                                                 std::chrono::nanoseconds timeout) {
  const auto failed = [] { return BoundedWriteError{BoundedWriteErrorKind::Failed, std::strerror(errno)}; };
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Writing comes before the deadline check, so even a zero timeout sends what fits at once.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return fail(failed());
    // Rounded up, so 0.4 ms left waits 1 ms; rounding down would give 0 and report a timeout
    // early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail(BoundedWriteError{BoundedWriteErrorKind::TimedOut, "timed out"});
    pollfd ready{fd, POLLOUT, 0};
    // The cap keeps the value within poll's int. With 150 s left the waits are at most 60, 60 and
    // 30 s, since the loop recomputes the remainder. The result is not inspected: the next write
    // shows whether there is room or an error.
    if (::poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000))) < 0 && errno != EINTR) {
      return fail(failed());
    }
  }
  return {};
}

Result<void, ProcessError> make_nonblocking(int fd) {
  // Reads the current flags first so that setting O_NONBLOCK keeps the others, such as O_APPEND.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return fail(system_error_text(errno));
  return {};
}

// Makes a write to a pipe without readers fail with EPIPE instead of ending the process.
void ignore_sigpipe_process_wide() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

// Keeps PATH order and drops empty and relative entries, which would depend on the working
// directory: "/usr/bin::bin:/opt" gives /usr/bin and /opt. An unset PATH gives an empty list.
std::vector<std::filesystem::path> absolute_path_entries() {
  std::vector<std::filesystem::path> entries;
  const char* value = std::getenv("PATH");
  std::string_view rest = value != nullptr ? value : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') entries.emplace_back(entry);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
  }
  return entries;
}

std::optional<std::filesystem::path> find_program_on_path(std::string_view name) {
  // A slash would let the name leave the folder, and an absolute name would replace it entirely in
  // `folder / name`; a NUL would cut the path short in c_str().
  if (name.empty() || name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  for (const std::filesystem::path& folder : absolute_path_entries()) {
    std::filesystem::path candidate = folder / name;
    struct stat st{};
    // The regular-file test is needed because directories can pass the X_OK check too. The first
    // match in PATH order wins.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::optional<std::string> process_executable_path(pid_t pid) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  // readlink adds no terminator and cuts silently, so a result that fills all 4096 bytes may be
  // incomplete and is refused.
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  // Linux appends this suffix once the running file has been unlinked: "/opt/a (deleted)" becomes
  // "/opt/a".
  if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  return target;
}

}  // namespace vantrel
