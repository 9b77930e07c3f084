// vantrel-desktop: builds the application context, opens the window with the embedded UI and
// serves its commands until the program is asked to end.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vantrel/commands/bindings.hpp"
#include "vantrel/context/app_context.hpp"
#include "vantrel/host/web_host.hpp"
#include "vantrel/runtime/deep_links.hpp"

namespace {

// Posts to the UI thread while its loop runs; afterwards posts are dropped.
class UiGate {
 public:
  explicit UiGate(vantrel::shell::Host* host) : host_(host) {}
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (host_ != nullptr) host_->post_to_ui(std::move(task));
  }
  void close() {
    std::lock_guard lock(mutex_);
    host_ = nullptr;
  }

 private:
  std::mutex mutex_;
  vantrel::shell::Host* host_;
};

}  // namespace

int main(int argc, char** argv) {
  // A start in a scope that already runs hands its link over and ends before building anything.
  const std::vector<std::string> command_line(argv, argv + argc);
  const vantrel::runtime::InstanceClaim claim = vantrel::runtime::forward_to_running_instance(command_line);
  if (const std::optional<int> code = claim.exit_code()) {
    if (!claim.failure.empty()) std::fprintf(stderr, "Vantrel failed to start: %s\n", claim.failure.c_str());
    return *code;
  }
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
  auto state = vantrel::shell::bootstrap_desktop_state();
  if (!state) {
    std::fprintf(stderr, "Vantrel failed to start: %s\n", state.error().c_str());
    return 1;
  }
  (*state)->deep_links.set(claim.deep_links);
  // A task still running when the loop has ended posts its answer nowhere: the window is gone.
  auto ui = std::make_shared<UiGate>(host->get());
  // The catalogue of every command; a command whose body is not bound yet answers that it is
  // not available in this build.
  vantrel::commands::BlockingPool pool;
  auto catalogue = vantrel::commands::build_command_catalogue(vantrel::commands::program_catalogue_services(
      *state, pool, [ui](std::function<void()> task) { ui->post(std::move(task)); }));
  (*host)->set_bridge(vantrel::commands::bridge_handler(
      std::make_shared<const vantrel::commands::CommandTable>(std::move(catalogue.table)), {host->get()}));
  (*host)->set_close_handler([] { return false; });
  (*host)->load_ui();
  (*host)->show_main_window();
  const int code = (*host)->run();
  ui->close();
  return code;
}
