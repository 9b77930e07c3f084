// vantrel-desktop: the program on this machine's window system, pool and commands.
#include <string>
#include <vector>

#include "vantrel/commands/bindings.hpp"
#include "vantrel/host/web_host.hpp"
#include "vantrel/platform/file_dialogs.hpp"
#include "vantrel/platform/icons.hpp"
#include "vantrel/shell/program.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  vantrel::host::HostOptions options;
#ifdef VANTREL_TEST_HOOKS
  for (const std::string& argument : arguments) options.automation = options.automation || argument == "--automation";
#endif
  vantrel::commands::BlockingPool pool;
  vantrel::shell::ProgramServices services;
  services.open_display = vantrel::host::open_display;
  services.create_host = [options](const vantrel::context::AppContext& context)
      -> vantrel::Result<std::unique_ptr<vantrel::shell::ProgramHost>, std::string> {
    auto host = vantrel::host::WebHost::create(context, options);
    if (!host) return vantrel::fail(std::move(host.error()));
    return std::unique_ptr<vantrel::shell::ProgramHost>(std::move(*host));
  };
  services.command_bridge = [&pool](std::shared_ptr<vantrel::shell::ShellApp> app) {
    return vantrel::commands::program_bridge(std::move(app), pool);
  };
  services.run_blocking = vantrel::commands::pool_runner(pool);
  services.create_dialogs = vantrel::platform::make_native_file_dialogs;
  services.icon_for_app = vantrel::platform::icon_for_app;
  return vantrel::shell::desktop_main(std::move(arguments), std::move(services));
}
