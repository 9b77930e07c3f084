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

#include "vantrel/runtime/capture_runtime.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/shell/host.hpp"

namespace vantrel::shell {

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

class ShellApp : public std::enable_shared_from_this<ShellApp> {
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

  // Starts the live runtime with this program's event sink (nothing when one runs or no
  // archive is open), on this machine's sources or on those `runtime_platform` builds.
  void start_live_runtime();

  bool tray_created = false;  // UI thread only
  std::function<runtime::RuntimePlatform()> runtime_platform;  // empty: this machine's
  PauseOperations pause;
  BlockingRunner run_blocking;

 private:
  Host& host_;
  const std::shared_ptr<DesktopAppState> state_;
  std::mutex mutex_;
  bool open_ = true;
};

// The tray's quit item and the UI's quit command: the live runtime stopped, then the program
// asked to end with code 0.
void quit_program(ShellApp& app);

}  // namespace vantrel::shell
