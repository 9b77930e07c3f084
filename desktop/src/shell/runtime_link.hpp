#pragma once
// What the shell's commands ask of the running capture runtime and of the machine's power
// source. Each runtime step runs under the runtime slot's read lock and does nothing without a
// runtime; callers hold no other lock of the state.

#include <optional>

#include "vantrel/platform/events.hpp"
#include "vantrel/runtime/runtime_shared_state.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/shell/settings.hpp"

namespace vantrel::shell {

// What the runtime takes from the settings: the recording policy and the two shortcut chords
// (none for a shortcut that is off or whose chord does not parse).
struct RuntimeSettings {
  runtime::CapturePolicy policy;
  std::optional<platform::HotkeyBinding> timeline_chord;
  std::optional<platform::HotkeyBinding> note_chord;
};
RuntimeSettings runtime_settings_of(const DesktopSettings& settings);

// A fresh look at the foreground window against the changed exclusions, then a reconciliation.
void refresh_runtime_after_exclusion_change(DesktopAppState& state);

// The settings' recording policy and shortcut chords handed to the running runtime.
void apply_settings_to_live_runtime(DesktopAppState& state, const DesktopSettings& settings);

// Whether the battery-saver banner applies to the running runtime; false without one.
bool live_runtime_battery_banner(DesktopAppState& state);

// Whether the power source reports a system battery; nothing when it cannot be read.
std::optional<bool> read_has_internal_battery();

}  // namespace vantrel::shell
