#pragma once
// The running program as the shell's handlers reach it: the host, the shared state, the way
// to the UI thread from any other thread, and the operations of other rooms that the window,
// the tray and the event sink call.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "vantrel/runtime/ui_event_sink.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/shell/host.hpp"

namespace vantrel::shell {

// The live runtime as the shell starts and stops it. Empty members do nothing.
struct LiveRuntimeOperations {
  std::function<void(DesktopAppState& state, std::shared_ptr<runtime::UiEventSink> sink)> start;
  std::function<void(DesktopAppState& state)> stop;
};

// What the tray's pause items call, results discarded. Empty members do nothing.
struct PauseOperations {
  std::function<void()> flip_recording_pause;
  std::function<void(std::uint32_t minutes)> start_timed_pause_now;
  std::function<void(std::uint32_t minutes)> extend_timed_pause_now;
  std::function<void()> cancel_timed_pause_now;
};

// Work for the blocking pool: run `work` off the UI thread; the name describes a task that
// could not run.
using BlockingRunner = std::function<void(std::string name, std::function<void()> work)>;

class ShellApp {
 public:
  // Hands the state's media cache the way to empty the web view's cache too.
  ShellApp(Host& host, std::shared_ptr<DesktopAppState> state);
  ~ShellApp();
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  // The host's window, tray and exit; on the UI thread only (posted tasks, the host's own
  // callbacks), which runs only while the loop does.
  [[nodiscard]] Host& host() const { return host_; }
  [[nodiscard]] DesktopAppState& state() const { return *state_; }
  [[nodiscard]] const std::shared_ptr<DesktopAppState>& shared_state() const { return state_; }

  // From any thread, never waiting: `task` runs on the UI thread, or not at all once the loop
  // has ended.
  void post(std::function<void()> task);
  // From any thread: the event to the page, dropped once the loop has ended.
  void emit(std::string_view event, std::string payload_json);
  // From any thread: the program ends with `code` (the host's rule); nothing once the loop
  // has ended.
  void exit_with_code(int code);
  // The loop has ended: later posts, emits, exits and purges are dropped, so no thread
  // reaches the host.
  void close();

  bool tray_created = false;  // UI thread only
  LiveRuntimeOperations live_runtime;
  PauseOperations pause;
  BlockingRunner run_blocking;

 private:
  Host& host_;
  const std::shared_ptr<DesktopAppState> state_;
  std::mutex mutex_;
  bool open_ = true;
};

// Body of `quit_app` and of the tray's quit item: the live runtime stopped, then the program
// asked to end with code 0.
void quit_program(ShellApp& app);

}  // namespace vantrel::shell
