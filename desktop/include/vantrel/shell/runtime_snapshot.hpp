#pragma once
// The one record through which the UI learns the program's state: versions, whether recording
// runs and why not, the app lock, archive recovery, battery, updates, attribution and the
// self-test flag. Computed afresh at every call; nothing is cached but the battery answer.

#include <optional>
#include <string_view>

#include "vantrel/records/state.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/updater/records.hpp"

namespace vantrel::shell {

inline constexpr std::string_view kPlatformName = "linux/x86_64";

// Never fails: a source that is missing or fails gives its fallback. Rewrites the state's
// app-lock configuration-error field. Takes no lock the caller holds.
records::RuntimeContractSnapshot build_runtime_contract_snapshot(DesktopAppState& state);

// Whether this machine has a system battery: asked once per process and kept; a power source
// that cannot be read counts as a battery.
bool has_internal_battery();

// The newer version the UI may offer: only a cached check that found one ("available") with a
// verified signature and a version named.
std::optional<std::string> offered_update_version(const std::optional<updater::UpdateCheckResult>& cached);

}  // namespace vantrel::shell
