#pragma once
// Child programs on pipes. A child inherits no descriptor but its three standard streams and
// starts with default signal handling; it is killed and reaped by its guard, so none outlives
// its owner as a zombie. Writing to a child that stopped reading must fail with EPIPE rather
// than end this process: call ignore_sigpipe_process_wide() first.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/common/files.hpp"
#include "vantrel/common/result.hpp"

namespace vantrel {

using ProcessError = MessageError;  // the system's error text; callers add the context

// Children that may all be ended at once, as a watchdog does before it ends the process. A
// child is registered while it is started and reaped under the registry's lock, so an id in
// the registry always names one of our own children.
class ChildRegistry {
 public:
  ChildRegistry() = default;
  ChildRegistry(const ChildRegistry&) = delete;
  ChildRegistry& operator=(const ChildRegistry&) = delete;

  // Kills and reaps every registered child, then ends the process with `exit_code`. Holds the
  // lock to the end, so no child can be started or reaped meanwhile.
  [[noreturn]] void terminate_all_and_exit(int exit_code);

 private:
  friend class ChildProcess;
  std::mutex mutex_;
  std::set<pid_t> live_;
};

enum class ChildStream { Pipe, Null };  // a pipe to this process, or /dev/null

struct SpawnRequest {
  std::filesystem::path program{};
  std::span<const std::string> args{};                       // argv[1]...
  std::optional<std::span<const std::string>> environment{};  // "NAME=value"; nothing: ours
  ChildStream input = ChildStream::Pipe;
  ChildStream output = ChildStream::Pipe;
  ChildStream errors = ChildStream::Null;
  ChildRegistry* registry = nullptr;  // where the child is registered, if anywhere
};

struct SpawnedChild;

// One started child. Until it is reaped its id cannot be reused, so killing it by id is safe.
class ChildProcess {
 public:
  // Starts the child; the working folder is inherited. The error is the system's text.
  static Result<SpawnedChild, ProcessError> spawn(const SpawnRequest& request);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { terminate(); }

  [[nodiscard]] pid_t pid() const { return pid_; }

  // Waits without limit for the child to end and reaps it: its exit code, or -1 when a signal
  // ended it or its end could not be read.
  int wait();
  // Kills the child (SIGKILL) and reaps it. Does nothing once done.
  void terminate();
  // Reaps the child if it has ended already, without waiting; false while it still runs.
  bool reap_if_ended();

 private:
  ChildProcess(pid_t pid, ChildRegistry* registry) : pid_(pid), registry_(registry) {}
  // The wait status, nothing when the system had none to give.
  std::optional<int> reap();

  pid_t pid_ = -1;
  ChildRegistry* registry_ = nullptr;
};

// The child and this process's ends of the pipes asked for (the others stay empty).
struct SpawnedChild {
  ChildProcess process;
  UniqueFd input;   // the child's standard input
  UniqueFd output;  // its standard output
  UniqueFd errors;  // its standard error
};

// Reads what is there, up to `buffer.size()` bytes; 0 at the end of the stream.
Result<std::size_t, ProcessError> read_some(int fd, std::span<std::uint8_t> buffer);
// Writes everything to a blocking descriptor.
Result<void, ProcessError> write_all(int fd, std::span<const std::uint8_t> bytes);

enum class BoundedWriteErrorKind { TimedOut, Failed };
using BoundedWriteError = Error<BoundedWriteErrorKind>;  // Failed: the system's text

// Writes everything to a non-blocking descriptor, waiting for room at most `timeout` in all.
Result<void, BoundedWriteError> write_all_within(int fd, std::span<const std::uint8_t> bytes,
                                                 std::chrono::nanoseconds timeout);

Result<void, ProcessError> make_nonblocking(int fd);

void ignore_sigpipe_process_wide();

// The absolute entries of $PATH in order. Empty and relative entries, which would make the
// current folder a place programs are taken from, are left out.
std::vector<std::filesystem::path> absolute_path_entries();

// A bare program name looked up in the absolute $PATH entries: the first regular file there
// that this user may execute. Nothing for an empty name or one that holds a "/".
std::optional<std::filesystem::path> find_program_on_path(std::string_view name);

// The executable a running process was started from (/proc/<pid>/exe), without the mark the
// system adds once that file was deleted or replaced; nothing when it cannot be read.
std::optional<std::string> process_executable_path(pid_t pid);

}  // namespace vantrel
