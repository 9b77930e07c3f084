#pragma once
// State of the capture runtime that several of its threads share: the capture settings, the
// power record, the monitor the stream should follow, the scheduler's wake-up and what the
// shell decided about foreground attribution. Each sits behind its own lock; code that holds
// two takes the capture policy before the power record, and the power record before the
// recording gate's input.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "vantrel/recording/capture_cadence.hpp"
#include "vantrel/recording/frame_codec.hpp"

namespace vantrel::runtime {

// The recording settings as the runtime uses them.
struct CapturePolicy {
  recording::CaptureQuality quality = recording::CaptureQuality::Standard;
  recording::CaptureMode mode = recording::CaptureMode::Active;
  std::uint8_t battery_saver_policy = recording::kBatteryPolicyThrottle;
  friend bool operator==(const CapturePolicy&, const CapturePolicy&) = default;
};

// The settings texts recordingMode, recordingQuality and batterySaverPolicy, compared exactly;
// an unknown text takes the default ("active", "standard", "throttleOnBattery").
CapturePolicy capture_policy_from_settings(std::string_view recording_mode, std::string_view recording_quality,
                                           std::string_view battery_saver_policy);

// Read for every frame, replaced when the settings change.
struct SharedCapturePolicy {
  mutable std::shared_mutex lock;
  CapturePolicy policy;
};

struct SharedBatteryState {
  mutable std::mutex mutex;
  recording::BatteryState state;
};

// The monitor of the foreground window, which the capture stream follows.
class TargetMonitor {
 public:
  [[nodiscard]] std::optional<std::uint64_t> get() const {
    std::lock_guard guard(mutex_);
    return id_;
  }
  void set(std::uint64_t id) {
    std::lock_guard guard(mutex_);
    id_ = id;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::uint64_t> id_;
};

// The scheduler thread waits on `wake`; anyone who changed runtime state notifies it. Signals
// are not counted: any number of them while the scheduler works leads to one early turn.
struct SchedulerSignal {
  std::mutex mutex;
  std::condition_variable wake;
  bool shutdown = false;
  bool signalled = false;  // since the scheduler last began to wait

  void notify() {
    {
      std::lock_guard guard(mutex);
      signalled = true;
    }
    wake.notify_all();
  }
  // The runtime stop's part: the scheduler ends at its next look at the flag.
  void request_shutdown() {
    {
      std::lock_guard guard(mutex);
      shutdown = true;
    }
    wake.notify_all();
  }
};

// Frame admission revoked because the archive's disk or database was full is tried again by
// the scheduler, so that recording resumes by itself once space is back: first after
// kStorageRetryFirstWaitSecs, then after a wait that doubles with every try that fails again, up
// to kStorageRetryLongestWaitSecs. A stored frame ends the run.
inline constexpr std::int64_t kStorageRetryFirstWaitSecs = 5;
inline constexpr std::int64_t kStorageRetryLongestWaitSecs = 30;

class StorageFullRetry {
 public:
  // A revocation by a full disk at `now`; `failure` is what the gate shows for it. True for the
  // first of a run, which alone is worth a log line.
  bool note_revocation(std::int64_t now, std::string failure);
  // When a try is due at `now` (or the clock went back since the revocation): the failure to
  // lift, and the try is taken. None otherwise.
  std::optional<std::string> take_due_retry(std::int64_t now);
  // A frame was stored: true when that ended a run.
  bool note_saved();

 private:
  std::mutex mutex_;
  bool in_run_ = false;
  std::optional<std::int64_t> revoked_at_;  // set while a try is pending
  std::int64_t wait_secs_ = kStorageRetryFirstWaitSecs;
  std::string failure_;
};

// Decided by the shell at start-up and copied into the runtime.
struct AttributionCapability {
  enum class Kind { FullForegroundAndVisible, ForegroundOnly, Unavailable };
  Kind kind = Kind::FullForegroundAndVisible;
  std::string reason;  // Unavailable
  friend bool operator==(const AttributionCapability&, const AttributionCapability&) = default;
};

}  // namespace vantrel::runtime
