#pragma once
// A private X server for tests and benchmarks: Xvfb on a display number it picks itself
// (-displayfd), so programs running in parallel never share one. Also small helpers to run
// the X tools the tests drive and to put plain windows on the screen.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vantrel::testing {

// A child process, killed and reaped on destruction.
class ChildProcess {
 public:
  ChildProcess() = default;
  explicit ChildProcess(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ChildProcess(ChildProcess&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }
  ChildProcess& operator=(ChildProcess&& o) noexcept {
    std::swap(pid_, o.pid_);
    return *this;
  }
  ~ChildProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  [[nodiscard]] pid_t pid() const { return pid_; }
  // Waits up to `timeout` for the exit; the exit status, or -1 when it did not end in time.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

// Runs a program to its end (bounded); its exit status.
inline int run_program(const std::vector<std::string>& argv) { return ChildProcess(argv).wait(); }

class XvfbServer {
 public:
  // Starts Xvfb with RandR, MIT-SHM, DAMAGE, Composite, XTEST and X-Resource and sets $DISPLAY
  // to it; `extra` goes on the server's command line (for example "-extension X-Resource").
  explicit XvfbServer(const std::string& screen = "1920x1080x24", const std::vector<std::string>& extra = {}) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // The write end must survive exec in the server.
    const int server_fd = fcntl(fds[1], F_DUPFD, 20);
    close(fds[1]);
    std::vector<std::string> argv{"Xvfb", "-displayfd", std::to_string(server_fd), "-screen", "0", screen,
                                  "+extension", "RANDR", "-nolisten", "tcp", "-noreset", "-br"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    server_ = ChildProcess(argv);
    close(server_fd);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[32];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not start");
    display_ = ":" + number.substr(0, number.find('\n'));
    setenv("DISPLAY", display_.c_str(), 1);
    // Keep one connection open, so that what tests set up on the server stays while their
    // own short-lived clients come and go.
    keeper_ = xcb_connect(display_.c_str(), nullptr);
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  ~XvfbServer() {
    if (keeper_ != nullptr) xcb_disconnect(keeper_);
  }
  [[nodiscard]] const std::string& display() const { return display_; }

 private:
  ChildProcess server_;
  std::string display_;
  xcb_connection_t* keeper_ = nullptr;
};

// A plain window filled with one colour (0xRRGGBB), placed where asked without a window
// manager's say (override-redirect), on its own connection.
class PaintedWindow {
 public:
  PaintedWindow(int x, int y, int width, int height, std::uint32_t rgb) : width_(width), height_(height) {
    connection_ = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    const std::uint32_t values[] = {rgb, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, window_);
    paint(rgb);
  }
  PaintedWindow(const PaintedWindow&) = delete;
  PaintedWindow& operator=(const PaintedWindow&) = delete;
  ~PaintedWindow() { xcb_disconnect(connection_); }

  void paint(std::uint32_t rgb) {
    const xcb_gcontext_t gc = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc, window_, XCB_GC_FOREGROUND, &rgb);
    const xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(width_), static_cast<std::uint16_t>(height_)};
    xcb_poly_fill_rectangle(connection_, window_, gc, 1, &all);
    xcb_free_gc(connection_, gc);
    xcb_aux_sync();
  }

 private:
  void xcb_aux_sync() {
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t window_ = 0;
  int width_;
  int height_;
};

// Openbox on the current display, ready to manage windows: it announces itself before it
// manages new ones, so a probe window is mapped (again) until it shows in the client list.
class WindowManager {
 public:
  WindowManager() : process_({"openbox", "--sm-disable"}) {
    connection_ = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_atom_t client_list = atom("_NET_CLIENT_LIST");
    const xcb_window_t probe = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    for (int attempt = 0; attempt < 100 && !ready_; ++attempt) {
      xcb_map_window(connection_, probe);
      for (int i = 0; i < 20 && !ready_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, screen->root, client_list, XCB_ATOM_WINDOW, 0, 4096), nullptr);
        if (reply != nullptr) {
          const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
          const int count = xcb_get_property_value_length(reply) / 4;
          for (int w = 0; w < count; ++w) ready_ = ready_ || windows[w] == probe;
          free(reply);
        }
      }
      if (!ready_) xcb_unmap_window(connection_, probe);
    }
    xcb_destroy_window(connection_, probe);
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  ~WindowManager() { xcb_disconnect(connection_); }
  [[nodiscard]] bool ready() const { return ready_; }

 private:
  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply != nullptr ? reply->atom : 0;
    free(reply);
    return a;
  }
  ChildProcess process_;
  xcb_connection_t* connection_ = nullptr;
  bool ready_ = false;
};

}  // namespace vantrel::testing
