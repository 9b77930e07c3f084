// Single instance and deep links over a lock file and a Unix stream socket in the user's
// runtime folder. Only this user's processes may take part: the folder is closed to others,
// and both ends check the peer's uid.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "vantrel/common/clock.hpp"
#include "vantrel/platform/system.hpp"
#include "vantrel/platform/xdg.hpp"

namespace vantrel::platform {

namespace {

using namespace std::chrono_literals;

// Time one start may spend passing its link on, counted across every retry. The error texts in
// hand_off spell out 2.5 s, so a change here has to be made there as well.
constexpr auto kHandOffDeadline = 2500ms;
// Short, because the holder of the lock creates its socket a moment after it takes the lock, so a
// start in that gap finds no socket yet.
constexpr auto kAbsentRetry = 50ms;
constexpr auto kBusyRetry = 250ms;
constexpr auto kReplacedProcessWait = 5s;
constexpr auto kLockRetry = 50ms;
constexpr int kReadWaitMs = 2000;  // a client that connects and says nothing is dropped

// Reads errno as it stands, so it has to be called before anything else can overwrite the failed
// call's value.
std::string errno_cause(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// The path must fit sun_path with its terminating zero. With the 108 bytes Linux gives that field,
// 107 characters pass and 108 are refused, since a cut path would name another socket.
Result<sockaddr_un, SystemIntegrationError> socket_address(const IpcScope& scope) {
  auto folder = ipc_folder();
  if (!folder) return fail(folder.error());
  const std::string path = (*folder / scope.socket_name()).string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return fail(ipc_transport_error("socket path too long: " + path));
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// The kernel supplies the uid, so the peer cannot choose it. A failed query counts as a foreign
// peer.
bool peer_is_this_user(int fd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == geteuid();
}

// send may take part of the bytes: of 300 with 200 taken, the next round sends the last 100.
// MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a signal that would end the
// process. On false, errno is left for the caller to read.
bool write_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Absent and Busy are worth another try within the deadline; Failed ends the hand-off at once.
enum class ConnectOutcome { Connected, Absent, Busy, Failed };

ConnectOutcome connect_to(const sockaddr_un& address, UniqueFd& out, std::string& cause) {
  // Non-blocking for the connect: with a full accept queue it returns EAGAIN at once, where a
  // blocking socket would wait outside the caller's deadline.
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) {
    cause = errno_cause("socket");
    return ConnectOutcome::Failed;
  }
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    cause = errno_cause("connect");
    // ENOENT means there is no socket file; ECONNREFUSED means a file is there but nobody listens
    // on it, as after an instance that ended without removing it.
    if (errno == ENOENT || errno == ECONNREFUSED) return ConnectOutcome::Absent;
    if (errno == EAGAIN) return ConnectOutcome::Busy;
    return ConnectOutcome::Failed;
  }
  // The link is short; writes may block briefly while the server reads.
  const int flags = fcntl(fd.get(), F_GETFL);
  // Back to blocking mode, so that the send timeout set in hand_off takes effect. Left
  // non-blocking, a full buffer would fail the write immediately.
  fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  out = std::move(fd);
  return ConnectOutcome::Connected;
}

// Retries connect_to until it connects, fails for good or the deadline passes, then sends the link
// and closes the socket on return. That close is the end mark read_message waits for, as the
// message carries no length.
Result<void, SystemIntegrationError> hand_off(const IpcScope& scope, std::string_view link, Clock& clock) {
  auto address = socket_address(scope);
  if (!address) return fail(address.error());
  const std::int64_t deadline = clock.monotonic_ns() + std::chrono::nanoseconds(kHandOffDeadline).count();
  std::string cause = "no running instance answered";
  for (;;) {
    UniqueFd fd;
    const ConnectOutcome outcome = connect_to(*address, fd, cause);
    if (outcome == ConnectOutcome::Connected) {
      if (!peer_is_this_user(fd.get())) return fail(ipc_transport_error("deep-link socket is served by another user"));
      // An instance that stopped reading must not hold this start past the deadline.
      const auto left = std::chrono::nanoseconds(std::max<std::int64_t>(deadline - clock.monotonic_ns(), 1'000'000));
      // timeval wants whole seconds and the rest in microseconds: 2300 ms left becomes 2 s and
      // 300000 us. The floor of 1 ms above matters because a zero timeval means no timeout at all.
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
      const timeval send_limit{seconds.count(),
                               std::chrono::duration_cast<std::chrono::microseconds>(left - seconds).count()};
      if (setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof(send_limit)) != 0) {
        return fail(ipc_transport_error(errno_cause("setsockopt")));
      }
      if (!write_whole(fd.get(), link)) {
        const int cause_errno = errno;
        // A blocking send that runs into SO_SNDTIMEO reports EAGAIN, so here it means the time ran
        // out.
        if (cause_errno == EAGAIN || cause_errno == EWOULDBLOCK) {
          return fail(ipc_transport_error("the running instance took no link within 2.5 s (it stopped reading)"));
        }
        errno = cause_errno;
        return fail(ipc_transport_error(errno_cause("write")));
      }
      // Success means that the kernel took the bytes for the peer. No answer is read back, so it
      // does not show that the link was handled.
      return {};
    }
    if (outcome == ConnectOutcome::Failed) return fail(ipc_transport_error(cause));
    const std::int64_t remaining = deadline - clock.monotonic_ns();
    if (remaining <= 0) return fail(ipc_transport_error("the running instance took no link within 2.5 s (" + cause + ")"));
    const auto pause = outcome == ConnectOutcome::Absent ? kAbsentRetry : kBusyRetry;
    // Cut to the time left: with 30 ms remaining, the 50 ms pause becomes 30 ms and one last try
    // follows.
    clock.sleep_for(std::min<std::chrono::nanoseconds>(pause, std::chrono::nanoseconds(remaining)));
  }
}

// Owns the listening socket and one thread that serves clients one after another. Handlers run on
// that thread, so a slow one holds up the clients behind it.
class LocalDeepLinkServer final : public DeepLinkServer {
 public:
  LocalDeepLinkServer(UniqueFd listener, UniqueFd wake_read, UniqueFd wake_write, Handler handler)
      : listener_(std::move(listener)),
        wake_read_(std::move(wake_read)),
        wake_write_(std::move(wake_write)),
        handler_(std::move(handler)) {
    // Started in the body, when all members are constructed, because serve() uses them right away.
    thread_ = std::thread([this] { serve(); });
  }

  // The byte in the wake pipe ends a poll that has no timeout; the flag alone would not. The join
  // also waits for a client being read, up to about 2 s, and for a running handler, so the server
  // must not be destroyed from its own handler.
  ~LocalDeepLinkServer() override {
    stopping_ = true;
    const char byte = 1;
    (void)!write(wake_write_.get(), &byte, 1);
    thread_.join();
  }

  // May be called from any thread while the server runs. A link whose delivery has begun still
  // goes to the former handler.
  void set_handler(Handler handler) override {
    std::lock_guard lock(handler_mutex_);
    handler_ = std::move(handler);
  }

 private:
  void serve() {
    pthread_setname_np(pthread_self(), "vantrel-uri-ipc");
    while (!stopping_) {
      pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Checked before accepting, so a shutdown wins over clients still waiting in the queue.
      if (fds[1].revents != 0) return;
      UniqueFd client(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client.valid()) continue;
      if (!peer_is_this_user(client.get())) continue;  // closed unread
      std::vector<std::uint8_t> bytes = read_message(client.get());
      if (bytes.empty()) continue;
      if (auto link = decode_deep_link_message(bytes)) deliver(std::move(*link));
    }
  }

  // Reads until the client closes, 8192 bytes arrived, or the wait runs out.
  std::vector<std::uint8_t> read_message(int fd) {
    // Sized to the limit up front, so recv can never write past it, and cut to the bytes received
    // at the end.
    std::vector<std::uint8_t> bytes(kDeepLinkMessageLimit);
    std::size_t used = 0;
    // One deadline for the whole message, not for each read, so a client sending a byte at a time
    // cannot keep the thread longer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadWaitMs);
    while (used < bytes.size()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Must leave before poll, which takes a negative timeout as waiting forever.
      if (left.count() <= 0) break;
      pollfd pfd{fd, POLLIN, 0};
      const int ready = poll(&pfd, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      const ssize_t got = recv(fd, bytes.data() + used, bytes.size() - used, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      used += static_cast<std::size_t>(got);
    }
    bytes.resize(used);
    return bytes;
  }

  // Copies the handler under the lock and calls it after the release, so a handler may itself call
  // set_handler without deadlock. With an empty handler the link is dropped.
  void deliver(std::string link) {
    Handler handler;
    {
      std::lock_guard lock(handler_mutex_);
      handler = handler_;
    }
    if (handler) handler(std::move(link));
  }

  UniqueFd listener_;
  UniqueFd wake_read_;
  UniqueFd wake_write_;
  // Guards handler_, which set_handler and the server thread both touch.
  std::mutex handler_mutex_;
  Handler handler_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace

// Creates the folder or accepts an existing one, then checks what is really there, since mkdir's
// EEXIST says nothing about type, owner or mode. lstat does not follow a symbolic link, so a link
// at this path fails the folder test.
Result<std::filesystem::path, SystemIntegrationError> ipc_folder() {
  const auto runtime = xdg::runtime_dir();
  if (!runtime) return fail(ipc_transport_error("XDG_RUNTIME_DIR is not set to an absolute folder"));
  const std::filesystem::path folder = *runtime / "vantrel";
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(ipc_transport_error(errno_cause(folder.string())));
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) return fail(ipc_transport_error(errno_cause(folder.string())));
  if (!S_ISDIR(info.st_mode)) return fail(ipc_transport_error(folder.string() + " is not a folder"));
  if (info.st_uid != geteuid()) return fail(ipc_transport_error(folder.string() + " belongs to another user"));
  // Any group or other bit refuses the folder: 0750 & 077 leaves 050, while 0700 leaves 0.
  if ((info.st_mode & 077) != 0) return fail(ipc_transport_error(folder.string() + " is open to other users"));
  return folder;
}

// Returns a claim holding the lock, or the result of handing the link to the holder. When a
// replaced process is named, it first waits up to 5 s for that process to let go; hand_off then
// has its own deadline on top.
Result<SingleInstanceClaim, SystemIntegrationError> acquire_single_instance(const IpcScope& scope,
                                                                          std::string_view link, Clock& clock,
                                                                          std::optional<pid_t> replaced) {
  auto folder = ipc_folder();
  if (!folder) return fail(folder.error());
  const std::filesystem::path path = *folder / scope.instance_lock_name();
  // flock belongs to the open file, so a descriptor inherited across exec would keep the lock held
  // after this process ended; O_CLOEXEC prevents that.
  UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return fail(ipc_transport_error(errno_cause(path.string())));
  SingleInstanceClaim claim;
  const std::int64_t deadline = clock.monotonic_ns() + std::chrono::nanoseconds(kReplacedProcessWait).count();
  for (;;) {
    // Asked before the lock is tried: a process that has ended holds no lock, so a lock still
    // held after it is gone belongs to an instance that is to take the link.
    const std::int64_t remaining = deadline - clock.monotonic_ns();
    // Signal 0 delivers nothing and just tests that the process exists. Once the time is up this
    // is false, which leaves one last lock attempt before the loop ends.
    const bool replaced_runs = replaced && remaining > 0 && ::kill(*replaced, 0) == 0;
    if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
      claim.lock = InstanceLock(std::move(fd));
      return claim;
    }
    // EWOULDBLOCK means another open file holds the lock; any other error is a real failure and is
    // not retried.
    if (errno != EWOULDBLOCK) return fail(ipc_transport_error(errno_cause("flock " + path.string())));
    if (!replaced_runs) break;
    clock.sleep_for(std::min<std::chrono::nanoseconds>(kLockRetry, std::chrono::nanoseconds(remaining)));
  }
  if (auto handed = hand_off(scope, link, clock); handed) {
    claim.outcome = SingleInstanceClaim::Outcome::HandedOver;
  } else {
    claim.outcome = SingleInstanceClaim::Outcome::HandOffFailed;
    claim.failure = handed.error();
  }
  return claim;
}

// Needs the held lock because it removes whatever socket file is at the path; without it, a
// running instance would lose its address.
Result<std::unique_ptr<DeepLinkServer>, SystemIntegrationError> DeepLinkServer::start(const IpcScope& scope,
                                                                                    const InstanceLock& lock,
                                                                                    Handler handler) {
  if (!lock.held()) return fail(ipc_transport_error("the single-instance lock is not held"));
  auto address = socket_address(scope);
  if (!address) return fail(address.error());
  UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.valid()) return fail(ipc_transport_error(errno_cause("socket")));
  // Holding the lock, a socket file left at the path belongs to an instance that ended.
  unlink(address->sun_path);
  if (bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
    return fail(ipc_transport_error(errno_cause("bind")));
  }
  // Clients beyond this queue get EAGAIN, which connect_to reports as Busy.
  if (listen(listener.get(), 16) != 0) return fail(ipc_transport_error(errno_cause("listen")));
  int wake[2];
  if (pipe2(wake, O_CLOEXEC) != 0) return fail(ipc_transport_error(errno_cause("pipe")));
  return std::unique_ptr<DeepLinkServer>(
      new LocalDeepLinkServer(std::move(listener), UniqueFd(wake[0]), UniqueFd(wake[1]), std::move(handler)));
}

}  // namespace vantrel::platform
