#pragma once
// The desktop program's entry and start-up: the hand-off to a running instance, the display,
// the shared state, the self-test trace, the application context on its 8 MiB thread, the
// host configured with the three media schemes, the command bridge and the window's and
// tray's handlers, the setup routine once the loop runs, and the loop until the program ends.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vantrel/common/result.hpp"
#include "vantrel/context/app_context.hpp"
#include "vantrel/runtime/background_loops.hpp"
#include "vantrel/runtime/deep_links.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/shell/host.hpp"
#include "vantrel/shell/shell_app.hpp"
#include "vantrel/shell/uri_schemes.hpp"
#include "vantrel/updater/update_check.hpp"

namespace vantrel::shell {

// The threads setup starts: the update check outside self-test mode, unless the install's
// updates are managed by the store, and the watchdog in self-test mode.
struct BackgroundLoops {
  std::function<updater::InstallChannel()> install_channel = [] { return updater::detect_install_channel(); };
  std::function<void(runtime::UpdateCheckLoop loop, Clock& clock)> start_update_check =
      runtime::start_auto_update_check_loop;
  std::function<void(Clock& clock, std::function<void(std::string_view)> append_marker, std::function<void(int)> exit)>
      start_watchdog = runtime::start_smoke_watchdog;
};

// What start-up is built on: this machine's host, pool and commands, or a test's.
struct ProgramServices {
  // Takes the single-instance lock, or hands the start's link to the instance that holds it.
  std::function<runtime::InstanceClaim(std::span<const std::string> arguments)> forward_to_running_instance =
      [](std::span<const std::string> arguments) { return runtime::forward_to_running_instance(arguments); };
  // Opens the display; fails, having created nothing, without one.
  std::function<Result<void, std::string>()> open_display;
  std::function<Result<std::shared_ptr<DesktopAppState>, std::string>()> bootstrap_state = bootstrap_desktop_state;
  // The program's fixed description, from the build's own UI files.
  std::function<Result<context::AppContext, std::string>()> build_context = [] {
    return context::build_generated_context();
  };
  // The window and its web view, built from the context.
  std::function<Result<std::unique_ptr<ProgramHost>, std::string>(const context::AppContext& context)> create_host;
  // The command bridge over the running program.
  std::function<BridgeHandler(std::shared_ptr<ShellApp> app)> command_bridge;
  BlockingRunner run_blocking;
  // The native dialogs, shown over the window `parent` answers; empty: none.
  std::function<std::shared_ptr<platform::FileDialogs>(platform::DialogParent parent)> create_dialogs;
  IconLookup icon_for_app;
  std::function<runtime::RuntimePlatform()> runtime_platform;  // empty: this machine's
  BackgroundLoops loops;
};

// A start-up that did not reach the loop: the one line for standard error and the exit code.
struct StartupFailure {
  int exit_code = 1;
  std::string line;
};

// Start-up, then the loop; the program's exit code once the loop ends. `arguments` are the
// process's, the program path first.
Result<int, StartupFailure> run_desktop_app(std::vector<std::string> arguments, ProgramServices services);

// run_desktop_app, with a failure written to standard error as one line.
int desktop_main(std::vector<std::string> arguments, ProgramServices services);

}  // namespace vantrel::shell
