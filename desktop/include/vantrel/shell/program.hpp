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
#include "vantrel/shell/app_state.hpp"
#include "vantrel/shell/host.hpp"
#include "vantrel/shell/shell_app.hpp"
#include "vantrel/shell/uri_schemes.hpp"

namespace vantrel::shell {

// What start-up is built on: this machine's host, pool and commands, or a test's.
struct ProgramServices {
  // Hands the start's link to a running instance: true when one took it. Empty: none runs.
  std::function<Result<bool, std::string>(std::span<const std::string> arguments)> forward_to_running_instance;
  // Opens the display; fails, having created nothing, without one.
  std::function<Result<void, std::string>()> open_display;
  std::function<Result<std::shared_ptr<DesktopAppState>, std::string>()> bootstrap_state = bootstrap_desktop_state;
  // The window and its web view, built from the context.
  std::function<Result<std::unique_ptr<ProgramHost>, std::string>(const context::AppContext& context)> create_host;
  // The command bridge over the running program.
  std::function<BridgeHandler(std::shared_ptr<ShellApp> app)> command_bridge;
  BlockingRunner run_blocking;
  IconLookup icon_for_app;
  LiveRuntimeOperations live_runtime;
  PauseOperations pause;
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
