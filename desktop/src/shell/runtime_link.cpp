#include "runtime_link.hpp"

#include "vantrel/platform/hotkey_chord.hpp"
#include "vantrel/platform/power.hpp"
#include "vantrel/runtime/capture_reconcile.hpp"
#include "vantrel/runtime/capture_runtime.hpp"
#include "vantrel/shell/recording_pause.hpp"

namespace vantrel::shell {

namespace {

// Runs `step` on the live runtime under the slot's read lock; nothing without one.
template <class Step>
void with_live_runtime(DesktopAppState& state, Step step) {
  state.runtime.read([&](const std::shared_ptr<runtime::CaptureRuntime>& live) {
    if (live) step(*live);
  });
}

}  // namespace

RuntimeSettings runtime_settings_of(const DesktopSettings& s) {
  auto chord = [](bool enabled, std::string_view text) -> std::optional<platform::HotkeyBinding> {
    if (!enabled) return std::nullopt;
    return platform::parse_hotkey_chord(text, true);
  };
  return RuntimeSettings{
      runtime::capture_policy_from_settings(s.recording_mode, s.recording_quality, s.battery_saver_policy),
      chord(s.timeline_shortcut_enabled, s.timeline_shortcut_chord),
      chord(s.note_shortcut_enabled, s.note_shortcut_chord),
  };
}

void reconcile_capture_after_change(DesktopAppState& state) {
  with_live_runtime(
      state, [](const runtime::CaptureRuntime& live) { runtime::reconcile_capture_stream(live.stream(), false); });
}

void refresh_runtime_after_exclusion_change(DesktopAppState& state) {
  with_live_runtime(state, [](const runtime::CaptureRuntime& live) { live.refresh_and_reconcile(); });
}

void apply_settings_to_live_runtime(DesktopAppState& state, const DesktopSettings& settings) {
  const RuntimeSettings wanted = runtime_settings_of(settings);
  with_live_runtime(state, [&](const runtime::CaptureRuntime& live) {
    runtime::apply_recording_settings(live.stream(), wanted.policy);
    live.set_hotkeys(wanted.timeline_chord, wanted.note_chord);
  });
}

bool live_runtime_battery_banner(DesktopAppState& state) {
  bool applies = false;
  with_live_runtime(state, [&](const runtime::CaptureRuntime& live) { applies = live.battery_policy_pauses(); });
  return applies;
}

std::optional<bool> read_has_internal_battery() {
  const auto status = platform::read_system_power_status();
  if (!status) return std::nullopt;
  return status->has_battery;
}

}  // namespace vantrel::shell
