// vantrel-desktop: builds the application context, opens the window with the embedded UI and
// serves its commands until the program is asked to end.
#include <cstdio>
#include <string>
#include <vector>

#include "vantrel/commands/dispatch.hpp"
#include "vantrel/context/app_context.hpp"
#include "vantrel/host/web_host.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  vantrel::host::HostOptions options;
#ifdef VANTREL_TEST_HOOKS
  for (const std::string& argument : arguments) options.automation = options.automation || argument == "--automation";
#endif
  auto context = vantrel::context::build_generated_context();
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return 101;
  }
  auto host = vantrel::host::WebHost::create(*context, options);
  if (!host) {
    std::fprintf(stderr, "Vantrel failed to start: %s\n", host.error().c_str());
    return 1;
  }
  vantrel::commands::CommandTable commands;
  vantrel::shell::Host* app = host->get();
  (*host)->set_bridge([&commands, app](std::string message, std::function<void(std::string)> reply) {
    vantrel::commands::dispatch_bridge_message(commands, message, app,
                                               [reply = std::move(reply)](vantrel::commands::CommandAnswer answer) {
                                                 reply(vantrel::commands::encode_bridge_reply(answer));
                                               });
  });
  (*host)->set_close_handler([] { return false; });
  (*host)->load_ui();
  (*host)->show_main_window();
  return (*host)->run();
}
