#pragma once
// The cached result of the last update check, which the snapshot, the tray and the UI read.

#include "vantrel/shell/app_state.hpp"
#include "vantrel/updater/records.hpp"

namespace vantrel::shell {

// One update check of the running version over the state's HTTPS transport; its result and
// the time of the check (whole Unix seconds) stored in the cache. Never fails: a failed check
// is a result.
updater::UpdateCheckResult refresh_update_check_cache(DesktopAppState& state);

}  // namespace vantrel::shell
