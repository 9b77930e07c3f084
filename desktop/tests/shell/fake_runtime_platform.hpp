/*
 * Builds a machine description whose parts give fixed answers, so a capture runtime can start and
 * stop without a real screen. The test shares the backend with the runtime: starting capture
 * records the frame rate and sets a flag, stopping clears it, and the session status is read from
 * that same flag.
 */
#pragma once
// The machine under a live runtime in the shell's tests: one monitor whose capture only notes
// that it runs, nothing in front, mains power, and a program folder without the OCR worker.

#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

#include "vantrel/platform/attribution.hpp"
#include "vantrel/platform/capture.hpp"
#include "vantrel/runtime/capture_runtime.hpp"

namespace vantrel::shell::testing {

class NotingCaptureBackend final : public platform::ScreenCaptureBackend {
 public:
  bool is_input_desktop_accessible() override { return true; }
  Result<std::vector<platform::CaptureMonitor>, platform::CaptureError> list_capture_monitors() override {
    return std::vector<platform::CaptureMonitor>{{1, 1920, 1080, 1000, true}};
  }
  // The callback is dropped, so no frame is ever delivered. The rate is stored before the flag, so
  // a thread that sees running as true also sees the rate.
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

class NothingInFront final : public platform::ForegroundAttributor {
 public:
  platform::AttributionSnapshot attribution_snapshot(std::optional<std::uint64_t>) override { return {}; }
};

inline runtime::RuntimePlatform fake_runtime_platform(std::shared_ptr<NotingCaptureBackend> backend,
                                                     std::filesystem::path executable) {
  runtime::RuntimePlatform machine;
  // Every call hands out the caller's one backend, so the test can watch it even if the runtime
  // asks again.
  machine.make_capture_backend = [backend] { return backend; };
  machine.attributor = std::make_shared<NothingInFront>();
  machine.read_power_status = [] { return platform::SystemPowerStatus{true, false, false}; };
  machine.executable = std::move(executable);
  return machine;
}

}  // namespace vantrel::shell::testing
