#include "vantrel/runtime/background_loops.hpp"

#include <thread>

#include "vantrel/common/clock.hpp"

namespace vantrel::runtime {

void auto_update_check_loop(const UpdateCheckLoop& loop, Clock& clock) {
  clock.sleep_for(kFirstUpdateCheckDelay);
  while (loop.keep_running()) {
    if (loop.auto_check_enabled()) {
      const updater::UpdateCheckResult result = loop.refresh_update_check_cache();
      // Only a signed, verified offer is worth telling the user about; anything else stays in
      // the cache for the settings page.
      if (result.status == updater::UpdateStatusKind::Available && result.verified_signature) {
        loop.refresh_tray();
        loop.emit_runtime_state_changed();
      }
    }
    clock.sleep_for(kUpdateCheckInterval);
  }
}

void delayed_exit(Clock& clock, std::chrono::nanoseconds delay, const std::function<void(int)>& exit) {
  clock.sleep_for(delay);
  exit(0);
}

void smoke_watchdog(Clock& clock, const std::function<void(std::string_view)>& append_marker,
                    const std::function<void(int)>& exit) {
  clock.sleep_for(kSelfTestWatchdogDelay);
  append_marker(kWatchdogMarker);
  exit(2);
}

void start_auto_update_check_loop(UpdateCheckLoop loop, Clock& clock) {
  std::thread([loop = std::move(loop), &clock] { auto_update_check_loop(loop, clock); }).detach();
}

void start_delayed_exit(Clock& clock, std::chrono::nanoseconds delay, std::function<void(int)> exit) {
  std::thread([&clock, delay, exit = std::move(exit)] { delayed_exit(clock, delay, exit); }).detach();
}

void start_smoke_watchdog(Clock& clock, std::function<void(std::string_view)> append_marker,
                          std::function<void(int)> exit) {
  std::thread([&clock, append_marker = std::move(append_marker), exit = std::move(exit)] {
    smoke_watchdog(clock, append_marker, exit);
  }).detach();
}

}  // namespace vantrel::runtime
