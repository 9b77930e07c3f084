/*
 * Checks how a start either becomes the first instance of its scope or hands its link to the one
 * already running. A claim yields the scope's lock or offers the link over a Unix socket; the
 * server is started with that lock and passes each decoded link to a handler. The second start is
 * played by a spawned client judged by its exit code, by another claim in this process, or by raw
 * bytes on the socket. Links can arrive after the sender is done, so the fixture gathers them
 * under a mutex and tests wait with eventually before comparing.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "vantrel/common/clock.hpp"
#include "vantrel/platform/system.hpp"
#include "vantrel/testing/eventually.hpp"
#include "vantrel/testing/temp_folder.hpp"

// POSIX leaves this declaration to the program. Handing it to posix_spawn gives the client the
// XDG_RUNTIME_DIR set in SetUp, so both sides look for the lock and the socket in the same folder.
extern char** environ;

namespace vantrel::platform {
namespace {

using testing::eventually;

// Each test gets its own runtime folder, so scopes never meet across tests.
class DeepLinkTest : public ::testing::Test {
 protected:
  // Must come before a scope is claimed, because the IPC folder is derived from this variable. The
  // last argument replaces a value left by an earlier test.
  void SetUp() override { setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1); }

  // The links the first instance's handler received, in order.
  std::vector<std::string> received() {
    // Copies under the lock, so a test compares a snapshot that a link arriving meanwhile cannot
    // change.
    std::lock_guard lock(mutex_);
    return links_;
  }
  // The handler keeps a pointer to the fixture. Tests hold the server in a local of the test body,
  // which is destroyed before the fixture's members.
  DeepLinkServer::Handler collector() {
    return [this](std::string link) {
      std::lock_guard lock(mutex_);
      links_.push_back(std::move(link));
    };
  }

  // Runs the client program to its end and answers its exit code.
  static int run_client(const std::string& scope, const std::string& link) {
    pid_t pid = 0;
    std::vector<std::string> args = {VANTREL_DEEP_LINK_CLIENT, scope, link};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must stay unchanged until the spawn. The
    // null pointer added after them ends the list.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Exit codes lie between 0 and 255, so -1 keeps a client that did not start, or that died from
    // a signal, apart from every real answer.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Sends raw bytes as a client would, without the client's checks.
  void send_raw(const IpcScope& scope, std::string_view bytes) {
    // Rebuilds the path the server listens on. If the folder layout changes, this line and the
    // tests that build the same path must follow.
    const std::string path = (runtime_.path() / "vantrel" / scope.socket_name()).string();
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but runs
    // on.
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
    // Without MSG_NOSIGNAL, a server that has already closed the connection would end the whole
    // test process with SIGPIPE.
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    // The bytes carry no length or terminator. Closing gives the server the end of the stream, and
    // each message takes a connection of its own.
    close(fd);
  }

  testing::TempFolder runtime_{"vantrel-ipc"};
  std::mutex mutex_;
  std::vector<std::string> links_;
};

TEST(DeepLinkRules, ScopeNamesLinksAndMessages) {
  // Two starts meet only if both derive the same names from a scope, so the hash is pinned as a
  // literal: a changed derivation would part a new start from an instance already running.
  EXPECT_EQ(ipc_scope_of("vantrel-desktop-prod").scope_hash, "f0ce731adc6e8442f8e17bbb");
  EXPECT_EQ(ipc_scope_of("a").socket_name().substr(0, 18), "VantrelDesktopIpc_");
  EXPECT_EQ(ipc_scope_of("a").instance_lock_name().size(), std::string("VantrelDesktopSingleInstance_").size() + 24);

  // The first argument that means something wins: a link before --toggle-timeline gives the link,
  // the reverse order gives the toggle. The scheme matches in any case and the link keeps its
  // spelling. Flags match whole, so --quick-notes is ignored, and vantrel:/x lacks the second
  // slash, which leaves the default.
  const struct {
    std::vector<std::string> arguments;
    const char* link;
  } choices[] = {
      {{}, "vantrel://show-timeline"},
      {{"--verbose", "VANTREL://Quick-Note?x=1", "--toggle-timeline"}, "VANTREL://Quick-Note?x=1"},
      {{"--toggle-timeline", "vantrel://x"}, "vantrel://toggle-timeline"},
      {{"--quick-note"}, "vantrel://quick-note"},
      {{"--quick-notes", "vantrel:/x"}, "vantrel://show-timeline"},
  };
  for (const auto& c : choices) EXPECT_EQ(deep_link_from_arguments(c.arguments), c.link);

  auto decode = [](std::string_view text) {
    return decode_deep_link_message({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  };
  EXPECT_EQ(decode("  vantrel://quick-note\n"), "vantrel://quick-note");
  // U+3000 is three bytes in UTF-8, so trimming has to know Unicode white space. The result is an
  // empty string, which differs from the nullopt of undecodable bytes.
  EXPECT_EQ(decode(" \t\u3000 "), "") << "white space only reaches the handler empty";
  EXPECT_EQ(decode("bad \xff byte"), std::nullopt);
  EXPECT_EQ(decode(std::string(9000, 'a')), std::string(8192, 'a'));
  // 8191 bytes plus a two-byte character make 8193. The cut at 8192 keeps the first half of that
  // character, so the text is no longer valid UTF-8 and the whole message is dropped.
  EXPECT_EQ(decode(std::string(8191, 'a') + "\xc3\xa9"), std::nullopt) << "the cut splits a sequence";
}

TEST(DeepLinkRules, ScopeComesFromTheEnvironmentUntrimmedUnlessBlank) {
  // A null value stands for an unset variable. Blank text and bytes that are not UTF-8 fall back
  // to the default, while the blanks around a real name stay part of it.
  const struct {
    const char* value;
    const char* scope;
  } cases[] = {{nullptr, "vantrel-desktop-prod"}, {"   ", "vantrel-desktop-prod"}, {" test ", " test "},
               {"\xff", "vantrel-desktop-prod"}};
  for (const auto& c : cases) {
    if (c.value) {
      setenv("VANTREL_IPC_SCOPE", c.value, 1);
    } else {
      unsetenv("VANTREL_IPC_SCOPE");
    }
    EXPECT_EQ(ipc_scope_from_environment(), c.scope);
  }
  // The environment belongs to the whole process, so a scope left here would reach later tests.
  unsetenv("VANTREL_IPC_SCOPE");
}

TEST_F(DeepLinkTest, SecondStartInTheSameScopeHandsItsLinkToTheFirst) {
  const IpcScope scope = ipc_scope_of("scope-one");
  auto first = acquire_single_instance(scope, "vantrel://show-timeline", system_clock());
  ASSERT_TRUE(first);
  ASSERT_EQ(first->outcome, SingleInstanceClaim::Outcome::FirstInstance);
  auto server = DeepLinkServer::start(scope, first->lock, collector());
  ASSERT_TRUE(server) << server.error().message;

  EXPECT_EQ(run_client("scope-one", "  vantrel://quick-note \n"), 0);
  // The client may exit before the handler has run, so its exit code alone does not prove
  // delivery.
  EXPECT_TRUE(eventually([&] { return received().size() == 1; }));
  EXPECT_EQ(received(), std::vector<std::string>{"vantrel://quick-note"});

  EXPECT_EQ(run_client("scope-two", "vantrel://quick-note"), 3) << "another scope is a first instance of its own";

  std::vector<std::string> later;
  std::mutex later_mutex;
  (*server)->set_handler([&](std::string link) {
    std::lock_guard lock(later_mutex);
    later.push_back(std::move(link));
  });
  EXPECT_EQ(run_client("scope-one", "vantrel://toggle-timeline"), 0);
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(later_mutex);
    return later.size() == 1;
  })) << "a swapped handler receives the links that follow";
  // Still one link: the new handler replaced the collector and was not added beside it.
  EXPECT_EQ(received().size(), 1u);

  struct stat info {};
  ASSERT_EQ(stat((runtime_.path() / "vantrel").c_str(), &info), 0);
  // The mask strips the file type from st_mode and leaves the permission bits, which must admit
  // the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(DeepLinkTest, RawMessagesAreCutDecodedAndTrimmed) {
  const IpcScope scope = ipc_scope_of("raw");
  auto first = acquire_single_instance(scope, "", system_clock());
  ASSERT_TRUE(first);
  auto server = DeepLinkServer::start(scope, first->lock, collector());
  ASSERT_TRUE(server);

  send_raw(scope, std::string(9000, 'a'));
  // Dropped because the cut halves its last character, so four messages give three links. The
  // valid ones after it show that a bad message does not stop the server.
  send_raw(scope, std::string(8191, 'b') + "\xc3\xa9");
  send_raw(scope, " \n\t ");
  send_raw(scope, "vantrel://show-timeline");
  ASSERT_TRUE(eventually([&] { return received().size() == 3; }));
  EXPECT_EQ(received(), (std::vector<std::string>{std::string(8192, 'a'), "", "vantrel://show-timeline"}));
}

TEST_F(DeepLinkTest, AHeldLockWithNoServerIsAFailedHandOffAfterTheDeadline) {
  const IpcScope scope = ipc_scope_of("silent");
  auto first = acquire_single_instance(scope, "", system_clock());
  ASSERT_TRUE(first);
  // Time moves only as the code under test waits on this clock, so the deadline can be compared
  // exactly: 2.5 s in steps of 50 ms is 50 waits.
  ManualClock clock;
  const std::int64_t start = clock.monotonic_ns();
  auto second = acquire_single_instance(scope, "vantrel://quick-note", clock);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->outcome, SingleInstanceClaim::Outcome::HandOffFailed);
  // A failed hand-off must not look like ownership; the lock is still with the first claim.
  EXPECT_FALSE(second->lock.held());
  EXPECT_EQ(second->failure.message.rfind("IPC transport error: the running instance took no link within 2.5 s", 0), 0u)
      << second->failure.message;
  EXPECT_EQ(clock.monotonic_ns() - start, 2'500'000'000) << "retries every 50 ms up to the deadline";
}

TEST_F(DeepLinkTest, AnInstanceThatStoppedReadingFailsTheHandOffAtTheDeadline) {
  const IpcScope scope = ipc_scope_of("wedged");
  auto first = acquire_single_instance(scope, "", system_clock());
  ASSERT_TRUE(first);
  // A listener that never accepts: the connection is made, and the write fills its buffer.
  const std::string path = (runtime_.path() / "vantrel" / scope.socket_name()).string();
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  // The claim above has already made the vantrel folder, without which this bind would fail. The
  // bare socket takes the place of a server.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
  // The kernel completes connections into this backlog without an accept, so the sender gets past
  // connect and stalls in its write.
  ASSERT_EQ(listen(listener, 4), 0);

  const auto start = std::chrono::steady_clock::now();
  // 16 << 20 is 16 MiB, far more than a socket buffer usually takes, so the write cannot finish
  // unread. The real clock is used because the sender waits on a real socket.
  auto second = acquire_single_instance(scope, "vantrel://" + std::string(16 << 20, 'a'), system_clock());
  const auto waited = std::chrono::steady_clock::now() - start;
  close(listener);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->outcome, SingleInstanceClaim::Outcome::HandOffFailed);
  EXPECT_EQ(second->failure.message,
            "IPC transport error: the running instance took no link within 2.5 s (it stopped reading)");
  // The nominal wait is 2.5 s; the wide margin keeps a slow machine from failing the test.
  EXPECT_LT(waited, std::chrono::seconds(10)) << "bounded by the hand-off deadline";
}

TEST_F(DeepLinkTest, AStartThatReplacesAProcessWaitsForItsEndForAtMostFiveSeconds) {
  const IpcScope scope = ipc_scope_of("replacing");
  auto first = acquire_single_instance(scope, "", system_clock());  // holds the lock, serves nothing
  ASSERT_TRUE(first);
  pid_t ended = 0;
  std::string program = "/bin/true";
  char* argv[] = {program.data(), nullptr};
  ASSERT_EQ(posix_spawn(&ended, argv[0], nullptr, nullptr, argv, environ), 0);
  // Reaping matters: until then the ended child stays a zombie and its process id still exists.
  waitpid(ended, nullptr, 0);

  // The two waits add up. An ended process costs nothing, leaving the 2.5 s of offering the link;
  // this test's own process outlives the bound, so 5 s are spent on it first and the total is 7.5
  // s.
  const struct {
    const char* what;
    pid_t replaced;
    std::int64_t waited_ns;
  } cases[] = {
      {"a replaced process that has ended leaves the lock to an instance that is to take the link", ended,
       2'500'000'000},
      {"a replaced process still there at the bound is offered the link as any other", getpid(), 7'500'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ManualClock clock;
    const std::int64_t start = clock.monotonic_ns();
    auto second = acquire_single_instance(scope, "vantrel://show-timeline", clock, c.replaced);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->outcome, SingleInstanceClaim::Outcome::HandOffFailed);
    EXPECT_EQ(clock.monotonic_ns() - start, c.waited_ns);
  }
}

TEST_F(DeepLinkTest, AKilledFirstInstanceLeavesNothingThatBlocksTheNext) {
  pid_t pid = 0;
  std::string program = VANTREL_DEEP_LINK_CLIENT, scope_text = "killed", link = "x", serve = "--serve";
  char* argv[] = {program.data(), scope_text.data(), link.data(), serve.data(), nullptr};
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end open, the read below would block for good if the client died
  // without printing.
  close(out[1]);
  char line[16] = {};
  // Blocks until the client prints its line, which it does only once its server has started, so
  // the kill hits a serving instance.
  ASSERT_GT(read(out[0], line, sizeof(line) - 1), 0);
  close(out[0]);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);

  const IpcScope scope = ipc_scope_of("killed");
  // SIGKILL leaves no chance to clean up. The claim below must still succeed, so the socket file
  // alone may not count as a running instance.
  ASSERT_TRUE(std::filesystem::exists(runtime_.path() / "vantrel" / scope.socket_name())) << "a stale socket stays";
  auto claim = acquire_single_instance(scope, "", system_clock());
  ASSERT_TRUE(claim);
  ASSERT_EQ(claim->outcome, SingleInstanceClaim::Outcome::FirstInstance);
  auto server = DeepLinkServer::start(scope, claim->lock, collector());
  ASSERT_TRUE(server) << server.error().message;
  EXPECT_EQ(run_client("killed", "vantrel://show-timeline"), 0);
  EXPECT_TRUE(eventually([&] { return received().size() == 1; }));
}

TEST_F(DeepLinkTest, ConnectionsOfAnotherUserAreClosedUnread) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  const IpcScope scope = ipc_scope_of("other-user");
  auto claim = acquire_single_instance(scope, "", system_clock());
  ASSERT_TRUE(claim);
  auto server = DeepLinkServer::start(scope, claim->lock, collector());
  ASSERT_TRUE(server);
  // Open the way for the other user on purpose, so only the peer check stands between.
  const auto folder = runtime_.path() / "vantrel";
  // The other user needs search permission on both folders and write permission on the socket to
  // connect.
  chmod(runtime_.path().c_str(), 0711);
  chmod(folder.c_str(), 0711);
  chmod((folder / scope.socket_name()).c_str(), 0777);
  const pid_t child = fork();
  // The child leaves through _exit so that it does not run the parent's exit handlers or flush its
  // copied buffers. Codes 2 and 3 tell a failed setuid from a failed connect.
  if (child == 0) {
    if (setuid(65534) != 0) _exit(2);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (folder / scope.socket_name()).c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) _exit(3);
    const char link[] = "vantrel://quick-note";
    if (send(fd, link, sizeof(link) - 1, MSG_NOSIGNAL) < 0) _exit(0);  // closed before we wrote
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // Zero shows that the connection was made, so the file modes did not keep the link out.
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // A link from our own user follows as a marker: once it has arrived alone, the earlier
  // connection is known to have delivered nothing.
  send_raw(scope, "vantrel://show-timeline");
  ASSERT_TRUE(eventually([&] { return !received().empty(); }));
  EXPECT_EQ(received(), std::vector<std::string>{"vantrel://show-timeline"});
  chmod(folder.c_str(), 0700);
}

TEST_F(DeepLinkTest, AFolderOpenToOthersIsRefused) {
  const auto folder = runtime_.path() / "vantrel";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  // The umask can take bits away from mkdir's mode; chmod sets exactly 0755.
  chmod(folder.c_str(), 0755);
  auto claim = acquire_single_instance(ipc_scope_of("open"), "", system_clock());
  ASSERT_FALSE(claim);
  EXPECT_EQ(claim.error().message, "IPC transport error: " + folder.string() + " is open to other users");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(ipc_folder().error().message, "IPC transport error: XDG_RUNTIME_DIR is not set to an absolute folder");
}

}  // namespace
}  // namespace vantrel::platform
