#pragma once
// Runs https_test_server.py for one test: a fresh CA and server certificate in a private
// temporary folder, a free port on 127.0.0.1, and the test-build transport hooks pointed at
// both. Every wait is bounded; the server is killed and reaped when the fixture goes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vantrel/testing/temp_folder.hpp"

extern char** environ;

namespace vantrel::testing {

inline constexpr const char* kServedHost = "download.vantrel.test";
inline constexpr const char* kUnservedHost = "elsewhere.vantrel.test";

class LocalHttpsServer {
 public:
  // With `served_folder`, paths that no route takes are answered from the files below it.
  explicit LocalHttpsServer(int lifetime_secs = 60, const std::filesystem::path& served_folder = {}) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string script = std::string(VANTREL_SOURCE_DIR) + "/tests/support/https_test_server.py";
    const std::string names = std::string(kServedHost) + ",updates.vantrel.test";
    const std::string lifetime = std::to_string(lifetime_secs);
    const std::string served = served_folder.string();
    const char* argv[] = {"/usr/bin/python3", script.c_str(), "--dir", folder_.path().c_str(), "--names", names.c_str(),
                          "--lifetime", lifetime.c_str(), served.empty() ? nullptr : "--serve", served.c_str(), nullptr};
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
      pid_ = -1;
      ::close(out[0]);
      return;
    }
    port_ = read_port(out[0]);
    ::close(out[0]);
    if (port_ != 0) {
      ::setenv("VANTREL_TEST_HTTPS_CA_FILE", ca_file().c_str(), 1);
      ::setenv("VANTREL_TEST_HTTPS_CONNECT_PORT", std::to_string(port_).c_str(), 1);
    }
  }

  LocalHttpsServer(const LocalHttpsServer&) = delete;
  LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;

  ~LocalHttpsServer() {
    ::unsetenv("VANTREL_TEST_HTTPS_CA_FILE");
    ::unsetenv("VANTREL_TEST_HTTPS_CONNECT_PORT");
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  [[nodiscard]] bool running() const { return port_ != 0; }
  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::filesystem::path ca_file() const { return folder_.path() / "ca.pem"; }
  // A URL on the served host name; the hooks send it to this server.
  [[nodiscard]] static std::string url(const std::string& path) { return std::string("https://") + kServedHost + path; }

 private:
  // The first line the server prints, within 20 seconds (the certificates are made first).
  static int read_port(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return 0;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return 0;
      char buffer[64];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return 0;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    return std::atoi(line.c_str());
  }

  const vantrel::testing::TempFolder folder_{"vantrel-https"};
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace vantrel::testing
