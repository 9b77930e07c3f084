#pragma once
// The running program as the shell's handlers and the commands reach it: the window system
// behind a gate, the shared state, and the live runtime started with the program's event sink.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vantrel/platform/file_dialogs.hpp"
#include "vantrel/runtime/capture_runtime.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/shell/host.hpp"

namespace vantrel::shell {

// Work for the blocking pool: run `work` off the UI thread; the name describes a task that
// could not run.
using BlockingRunner = std::function<void(std::string name, std::function<void()> work)>;

// The window system as the program's logic uses it: every request goes to the host while its
// loop runs, and none once the loop has ended (close), so that no thread reaches a host that
// is gone. Posts, events, exits and cache purges may come from any thread; the window and tray
// requests stay the UI thread's, as the host says.
class ShellApp final : public Host, public std::enable_shared_from_this<ShellApp> {
 public:
  // Hands the state's media cache the way to empty the web view's cache too.
  ShellApp(Host& host, std::shared_ptr<DesktopAppState> state);
  ~ShellApp() override;
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  [[nodiscard]] DesktopAppState& state() const { return *state_; }
  [[nodiscard]] const std::shared_ptr<DesktopAppState>& shared_state() const { return state_; }

  void post_to_ui(std::function<void()> task) override;
  bool emit(std::string_view event, std::string payload_json) override;
  void show_main_window() override;
  void hide_main_window() override;
  void unminimise_main_window() override;
  void focus_main_window() override;
  void center_main_window() override;
  void set_main_window_size(int logical_width, int logical_height) override;
  [[nodiscard]] bool is_main_window_visible() const override;
  [[nodiscard]] bool is_main_window_minimised() const override;
  void bring_main_window_to_front() override;
  [[nodiscard]] std::optional<MonitorGeometry> main_window_monitor() const override;
  void set_tray_menu(const TrayMenu& menu) override;
  void clear_web_view_caches() override;
  void exit_with_code(int code) override;

  // The loop has ended: nothing reaches the host any more.
  void close();

  // Starts the live runtime with this program's event sink (nothing when one runs or no
  // archive is open), on this machine's sources or on those `runtime_platform` builds.
  void start_live_runtime();

  bool tray_created = false;  // UI thread only
  std::function<runtime::RuntimePlatform()> runtime_platform;  // empty: this machine's
  BlockingRunner run_blocking;
  // The native dialogs over the main window; none: the commands that show one stay unbound.
  std::shared_ptr<platform::FileDialogs> dialogs;

 private:
  // The host while the loop runs; UI-thread requests need no lock, since the loop and its end
  // are the UI thread's own.
  Host* open_host() const { return open_ ? &host_ : nullptr; }

  Host& host_;
  const std::shared_ptr<DesktopAppState> state_;
  mutable std::mutex mutex_;  // held by requests from other threads, and by close()
  bool open_ = true;
};

// The tray's quit item and the UI's quit command: the live runtime stopped, then the program
// asked to end with code 0.
void quit_program(ShellApp& app);

}  // namespace vantrel::shell
