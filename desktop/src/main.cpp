// vantrel-desktop: builds the application context, opens the window with the embedded UI and
// serves its commands until the program is asked to end.
#include <cstdio>
#include <string>
#include <vector>

#include "vantrel/commands/catalogue.hpp"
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
  // The catalogue of every command; a command whose body is not bound yet answers that it is
  // not available in this build.
  vantrel::commands::BlockingPool pool;
  vantrel::shell::Host* app = host->get();
  auto catalogue = vantrel::commands::build_command_catalogue(vantrel::commands::CatalogueServices{
      {}, [] { return false; }, &pool, [app](std::function<void()> task) { app->post_to_ui(std::move(task)); }});
  (*host)->set_bridge(vantrel::commands::bridge_handler(
      std::make_shared<const vantrel::commands::CommandTable>(std::move(catalogue.table)), {app}));
  (*host)->set_close_handler([] { return false; });
  (*host)->load_ui();
  (*host)->show_main_window();
  return (*host)->run();
}
