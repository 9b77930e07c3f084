#include "vantrel/shell/update_cache.hpp"

#include "vantrel/context/app_context.hpp"
#include "vantrel/platform/http.hpp"
#include "vantrel/updater/update_check.hpp"

namespace vantrel::shell {

updater::UpdateCheckResult refresh_update_check_cache(DesktopAppState& state) {
  const auto client = platform::make_https_client(state.http_transport);
  updater::UpdateCheckResult result = updater::check_for_update(*client, context::kVersion);
  state.update_check.set(result);
  state.update_checked_at_unix.set(state.clock.unix_seconds_whole());
  return result;
}

std::optional<updater::UpdateCheckResult> get_cached_update_check(const DesktopAppState& state) {
  return state.update_check.get();
}

}  // namespace vantrel::shell
