#include "vantrel/shell/update_checks.hpp"

#include <utility>

#include "vantrel/platform/http.hpp"
#include "vantrel/platform/xdg.hpp"
#include "vantrel/records/events.hpp"
#include "vantrel/updater/update_check.hpp"

namespace vantrel::shell {

updater::UpdateCheckResult refresh_update_check_cache(DesktopAppState& state, std::string_view running_version) {
  const std::unique_ptr<HttpsClient> client = platform::make_https_client(state.http_transport);
  updater::UpdateCheckResult result = updater::check_for_update(*client, running_version);
  state.update_check.set(result);
  state.update_checked_at_unix.set(state.clock.unix_seconds_whole());
  return result;
}

Result<updater::UpdateInstallResult, std::string> install_verified_update(const DesktopAppState& state,
                                                                          std::string_view running_version,
                                                                          updater::UpdateInstallerLauncher& launcher) {
  const std::unique_ptr<HttpsClient> client = platform::make_https_client(state.http_transport);
  return updater::download_and_install_update(*client, launcher, running_version, platform::xdg::cache_home());
}

runtime::UpdateCheckLoop update_check_loop(std::shared_ptr<DesktopAppState> state, std::string running_version,
                                           std::function<void()> refresh_tray,
                                           std::shared_ptr<runtime::UiEventSink> events) {
  runtime::UpdateCheckLoop loop;
  loop.auto_check_enabled = [state] {
    return state->settings.read([](const DesktopSettings& s) { return s.auto_check_updates; });
  };
  loop.refresh_update_check_cache = [state, version = std::move(running_version)] {
    return refresh_update_check_cache(*state, version);
  };
  loop.refresh_tray = std::move(refresh_tray);
  loop.emit_runtime_state_changed = [events = std::move(events)] {
    events->emit_event(records::kRuntimeStateChangedEvent, records::empty_payload());
  };
  return loop;
}

}  // namespace vantrel::shell
