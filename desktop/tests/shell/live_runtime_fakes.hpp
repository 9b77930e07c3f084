#pragma once
// What a live runtime in the shell's tests runs on: a capture backend that only notes whether
// it streams, a foreground the test sets, a power read the test sets, and no events.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vantrel/platform/attribution.hpp"
#include "vantrel/platform/capture.hpp"
#include "vantrel/platform/power.hpp"
#include "vantrel/runtime/capture_runtime.hpp"
#include "vantrel/runtime/ui_event_sink.hpp"

namespace vantrel::shell::testing {

class NotingCaptureBackend final : public platform::ScreenCaptureBackend {
 public:
  bool is_input_desktop_accessible() override { return true; }
  Result<std::vector<platform::CaptureMonitor>, platform::CaptureError> list_capture_monitors() override {
    return std::vector<platform::CaptureMonitor>{{1, 1920, 1080, 1000, true}};
  }
  Result<void, platform::CaptureError> start_screen_capture(std::uint64_t, std::uint32_t fps,
                                                            platform::FrameCallback) override {
    started_fps.store(fps);
    running.store(true);
    return {};
  }
  Result<void, platform::CaptureError> stop_screen_capture() override {
    running.store(false);
    return {};
  }
  platform::CaptureSessionStatus capture_session_status() override {
    return {running.load() ? platform::CaptureSessionState::Running : platform::CaptureSessionState::Idle, {}};
  }
  std::atomic<bool> running{false};
  std::atomic<std::uint32_t> started_fps{0};
};

// The application in front, on monitor 1; nothing in front until the test sets one.
class ScriptedForeground final : public platform::ForegroundAttributor {
 public:
  platform::AttributionSnapshot attribution_snapshot(std::optional<std::uint64_t>) override {
    std::lock_guard guard(mutex_);
    platform::AttributionSnapshot snapshot;
    if (app_id_) {
      snapshot.monitor = 1;
      snapshot.foreground = platform::AttributedApp{*app_id_, *app_id_, std::nullopt, 4242};
      snapshot.visible_apps = {*snapshot.foreground};
    }
    return snapshot;
  }
  void put_in_front(std::optional<std::string> app_id) {
    std::lock_guard guard(mutex_);
    app_id_ = std::move(app_id);
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> app_id_;
};

// The machine's power source; nothing when it cannot be read.
class ScriptedPower {
 public:
  std::optional<platform::SystemPowerStatus> read() {
    std::lock_guard guard(mutex_);
    return status_;
  }
  void set(std::optional<platform::SystemPowerStatus> status) {
    std::lock_guard guard(mutex_);
    status_ = status;
  }

 private:
  std::mutex mutex_;
  std::optional<platform::SystemPowerStatus> status_ = platform::SystemPowerStatus{true, false, false};
};

class NoEvents final : public runtime::UiEventSink {
 public:
  void emit_event(std::string_view, std::string) override {}
};

// A machine of the fakes above with nothing in front, on mains power, whose program folder has
// no OCR worker.
inline runtime::RuntimePlatform quiet_runtime_platform(std::shared_ptr<NotingCaptureBackend> backend,
                                                      std::filesystem::path executable) {
  runtime::RuntimePlatform machine;
  machine.make_capture_backend = [backend] { return backend; };
  machine.attributor = std::make_shared<ScriptedForeground>();
  machine.read_power_status = [] { return platform::SystemPowerStatus{true, false, false}; };
  machine.executable = std::move(executable);
  return machine;
}

}  // namespace vantrel::shell::testing
