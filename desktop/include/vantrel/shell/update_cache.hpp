#pragma once
// The last update check and when it ran, as the state keeps them for the runtime snapshot and
// the UI. One function writes them; the automatic check and check_for_updates both use it.

#include <optional>

#include "vantrel/shell/app_state.hpp"
#include "vantrel/updater/records.hpp"

namespace vantrel::shell {

// One check for this program's version through the state's transport, with no lock held; then
// the cached result is replaced, then the time of the check is stored (whole seconds), each
// under its own lock. A check always yields a result: failures are its "error" or "offline".
updater::UpdateCheckResult refresh_update_check_cache(DesktopAppState& state);

// get_cached_update_check: a copy of the cached result; none before the first check. Never
// starts one.
std::optional<updater::UpdateCheckResult> get_cached_update_check(const DesktopAppState& state);

}  // namespace vantrel::shell
