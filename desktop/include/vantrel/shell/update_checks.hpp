#pragma once
// The update check as the shell runs it: one check whose outcome the state keeps for the UI,
// and the automatic check's loop over the state.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vantrel/runtime/background_loops.hpp"
#include "vantrel/runtime/ui_event_sink.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/updater/records.hpp"
#include "vantrel/updater/update_install.hpp"

namespace vantrel::shell {

// One update check for `running_version`; its outcome and its time (whole Unix seconds) become
// the state's cached update check. Never fails: a failed check is an outcome.
updater::UpdateCheckResult refresh_update_check_cache(DesktopAppState& state, std::string_view running_version);

// The automatic check's loop over the state: autoCheckUpdates read each tick, the cache
// refreshed, and for a verified new version `refresh_tray`, then "vantrel://runtime-state-changed"
// to the UI. Run it with `runtime::start_auto_update_check_loop` (its ticks on the state's clock).
// The installation the user asked for: the newest signed version downloaded, verified and
// installed by this installation's channel, installers started through `launcher`.
Result<updater::UpdateInstallResult, std::string> install_verified_update(const DesktopAppState& state,
                                                                          std::string_view running_version,
                                                                          updater::UpdateInstallerLauncher& launcher);

runtime::UpdateCheckLoop update_check_loop(std::shared_ptr<DesktopAppState> state, std::string running_version,
                                           std::function<void()> refresh_tray,
                                           std::shared_ptr<runtime::UiEventSink> events);

}  // namespace vantrel::shell
