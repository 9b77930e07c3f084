#include "runtime_link.hpp"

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

void reconcile_capture_after_change(DesktopAppState& state) {
  with_live_runtime(state, [](runtime::CaptureRuntime&) {});
}

void refresh_runtime_after_exclusion_change(DesktopAppState& state) {
  with_live_runtime(state, [](runtime::CaptureRuntime&) {});
}

void apply_settings_to_live_runtime(DesktopAppState& state, const DesktopSettings&) {
  with_live_runtime(state, [](runtime::CaptureRuntime&) {});
}

bool live_runtime_battery_banner(DesktopAppState& state) {
  bool applies = false;
  with_live_runtime(state, [&](runtime::CaptureRuntime&) { applies = false; });
  return applies;
}

std::optional<bool> read_has_internal_battery() { return std::nullopt; }

}  // namespace vantrel::shell
