#pragma once
// The scheduler loop ("vantrel-runtime-scheduler"): wakes when signalled, 5 s after it began
// to wait or when the stream's deferred frame is due, then looks at the event monitor's
// status, applies a pending state change, follows the power state, tries recording again
// after a full disk revoked frame admission, hands in the deferred
// frame when due, ends an expired timed pause and expired timed exclusions, unloads an idle
// speech model, and every 300 s runs the storage maintenance. At its start it finishes a
// retention clean-up left unfinished.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "vantrel/runtime/runtime_shared_state.hpp"
#include "vantrel/runtime/scheduler_services.hpp"
#include "vantrel/runtime/ui_event_sink.hpp"
#include "vantrel/common/clock.hpp"
#include "vantrel/common/logging.hpp"
#include "vantrel/platform/power.hpp"
#include "vantrel/recording/exclusions.hpp"
#include "vantrel/recording/recording_gate.hpp"
#include "vantrel/recording/timed_pause.hpp"

namespace vantrel::runtime {

struct RuntimeContext;

inline constexpr auto kSchedulerWait = std::chrono::seconds(5);
// Maintenance runs once more than this many seconds have passed since the last run.
inline constexpr std::int64_t kMaintenanceAfterSecs = 299;
inline constexpr double kSecondsPerDay = 86400.0;
inline constexpr std::uint64_t kBytesPerGb = std::uint64_t{1} << 30;

struct SchedulerInputs {
  std::shared_ptr<SchedulerSignal> signal;
  std::shared_ptr<std::atomic<bool>> stop_flag;
  std::weak_ptr<RuntimeContext> runtime;
  recording::RecordingGate gate;
  std::shared_ptr<recording::TimedPauseStore> timed_pause;
  std::shared_ptr<recording::ExclusionRegistry> exclusions;
  std::function<MaintenanceLimits()> maintenance_limits;  // may be empty
  std::shared_ptr<SchedulerRetention> retention;          // may be empty
  std::shared_ptr<IdleSpeechModel> speech;                // may be empty
  std::function<std::optional<platform::SystemPowerStatus>()> read_power_status;
  std::shared_ptr<FileLogger> logger;  // may be empty
  std::shared_ptr<UiEventSink> events;
  Clock* clock = &system_clock();
};

// The thread body; returns once the shutdown flag or the runtime stop flag is seen.
void run_scheduler_loop(const SchedulerInputs& inputs);

// The loop on its own thread, named for the system "rt-scheduler".
std::thread start_scheduler_thread(SchedulerInputs inputs);

}  // namespace vantrel::runtime
