#pragma once
// A desktop for tests of GTK code: a private X server and GTK's main loop on a UI thread of its
// own for the whole test program, work handed to that thread and waited for, and the clipboard
// read back by another program (xclip). The test program links GTK.

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "vantrel/common/process.hpp"
#include "vantrel/testing/x11_test_server.hpp"

namespace vantrel::testing {

// Register once per program: ::testing::AddGlobalTestEnvironment(new GtkDesktop).
class GtkDesktop : public ::testing::Environment {
 public:
  void SetUp() override {
    server_.emplace();
    ui_ = std::thread([this] {
      const bool ok = gtk_init_check(nullptr, nullptr) != FALSE;
      loop_ = g_main_loop_new(nullptr, FALSE);
      g_idle_add(
          [](gpointer self) {
            static_cast<GtkDesktop*>(self)->announce(true);
            return G_SOURCE_REMOVE;
          },
          this);
      if (ok) {
        g_main_loop_run(loop_);
      } else {
        announce(false);
      }
    });
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return started_; });
    ASSERT_TRUE(running_) << "GTK cannot open the display";
  }
  void TearDown() override {
    if (loop_ != nullptr) g_main_loop_quit(loop_);
    ui_.join();
    g_main_loop_unref(loop_);
  }

 private:
  void announce(bool running) {
    std::lock_guard lock(mutex_);
    started_ = true;
    running_ = running;
    cv_.notify_all();
  }

  std::optional<XvfbServer> server_;
  std::thread ui_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool started_ = false;
  bool running_ = false;
};

// Hands `task` to the UI thread (the default main context) without waiting.
inline void post_to_gtk(std::function<void()> task) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs `task` on the UI thread and waits for its value.
template <class Task>
auto on_ui_thread(Task task) -> std::invoke_result_t<Task> {
  using Value = std::invoke_result_t<Task>;
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::conditional_t<std::is_void_v<Value>, bool, std::optional<Value>> value{};
  post_to_gtk([&] {
    if constexpr (std::is_void_v<Value>) {
      task();
    } else {
      value.emplace(task());
    }
    std::lock_guard lock(mutex);
    done = true;
    cv.notify_all();
  });
  std::unique_lock lock(mutex);
  cv.wait(lock, [&] { return done; });
  if constexpr (!std::is_void_v<Value>) return std::move(*value);
}

// What xclip prints for one target of the clipboard; bounded, so a clipboard that never
// answers fails the test instead of hanging it.
inline std::vector<std::uint8_t> clipboard_as(const std::string& target) {
  const std::vector<std::string> args{"-selection", "clipboard", "-t", target, "-o"};
  auto child = vantrel::ChildProcess::spawn({.program = "/usr/bin/xclip", .args = args, .input = vantrel::ChildStream::Null});
  if (!child) return {};
  std::vector<std::uint8_t> out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::uint8_t buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{child->output.get(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    auto n = vantrel::read_some(child->output.get(), buffer);
    if (!n || *n == 0) break;
    out.insert(out.end(), buffer, buffer + *n);
  }
  child->process.wait();
  return out;
}

}  // namespace vantrel::testing
