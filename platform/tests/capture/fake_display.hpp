#pragma once
// A scripted display and a clock that jumps over every wait, so the capture loop runs in the
// test's own thread through minutes of simulated time in an instant.

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "vantrel/platform/capture_display.hpp"

namespace vantrel::platform::testing {

// Time moves only through waits: a wait whose condition does not hold jumps to its end.
class SteppingClock final : public Clock {
 public:
  std::int64_t wall_unix_ns() override { return 1'750'000'000'000'000'000 + now_; }
  std::int64_t monotonic_ns() override { return now_; }
  void sleep_for(std::chrono::nanoseconds d) override { now_ += d.count(); }
  bool wait_for(std::unique_lock<std::mutex>&, std::condition_variable&, std::chrono::nanoseconds timeout,
                const std::function<bool()>& done) override {
    if (done()) return true;
    now_ += timeout.count();
    return done();
  }
  void advance_to(std::int64_t t) { now_ = std::max(now_, t); }
  std::int64_t now_ = 1'000'000'000;
};

inline constexpr std::int64_t kMs = 1'000'000;
inline constexpr std::int64_t kStart = 1'000'000'000;

struct Delivery {
  std::int64_t at_ms;  // since kStart
  std::string source;  // "dup", "gdi" or "wgc"
  std::uint32_t width;
  std::uint32_t height;
};

// A screen change the duplication source reports at a given time.
struct ScriptedChange {
  std::int64_t at_ms;
  std::vector<ScreenRect> dirty{{0, 0, 10, 10}};
};

class FakeDisplay;

class FakeDuplication final : public DuplicationSession {
 public:
  explicit FakeDuplication(FakeDisplay& display) : display_(display) {}
  AcquiredFrame acquire_next_frame(std::chrono::milliseconds timeout) override;
  Result<std::size_t, std::string> frame_move_rect_count() override { return std::size_t{0}; }
  Result<std::vector<ScreenRect>, std::string> frame_dirty_rects() override { return current_.dirty; }
  Result<SurfaceDesc, std::string> frame_desc() override;
  Result<MappedSurface, std::string> map_frame() override;
  void unmap_frame() override {}
  void release_frame() override {}
  void release_staging() override {}

 private:
  FakeDisplay& display_;
  ScriptedChange current_;
  std::vector<std::uint8_t> surface_;
};

class FakeDisplay final : public CaptureDisplay {
 public:
  SteppingClock clock;
  std::shared_ptr<std::atomic<bool>> stop_flag = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<WakeEvent> wake = std::make_shared<WakeEvent>();
  std::vector<Delivery> deliveries;
  std::vector<std::int64_t> duplication_opens_ms;
  std::vector<std::int64_t> gdi_grabs_ms;
  int graphics_opens = 0;

  // Script.
  std::int64_t stop_at_ms = 10'000;
  std::deque<ScriptedChange> changes;
  std::deque<AcquireStatus> forced;  // returned by the next acquisitions before any change
  int failing_opens = 0;             // open_duplication fails this many times after the first
  bool duplication_available = true;
  std::uint32_t surface_format = static_cast<std::uint32_t>(SurfaceFormat::B8G8R8X8Unorm);
  ScreenRect monitor{0, 0, 640, 480};
  ScreenRect work{0, 0, 640, 440};
  bool gdi_black = false;
  bool locked = false;
  bool monitor_gone = false;  // monitor 7 is unplugged; monitor 8 stays
  bool no_monitors = false;   // the list itself fails
  std::vector<std::int64_t> input_checks_ms;
  std::function<Result<std::unique_ptr<GraphicsCaptureSession>, std::string>()> graphics;

  std::int64_t now_ms() const { return (clock.now_ - kStart) / kMs; }

  FrameCallback callback(const std::string& source_of_dup = "dup") {
    return std::make_shared<std::function<void(CapturedFrame)>>([this, source_of_dup](CapturedFrame frame) {
      deliveries.push_back({now_ms(), frame.pixels.empty() ? "?" : source_name(frame), frame.width, frame.height});
    });
  }
  // Frames carry their source in their first byte (red) so that tests can tell them apart.
  static std::string source_name(const CapturedFrame& f) {
    return f.pixels[0] == 1 ? "dup" : f.pixels[0] == 2 ? "gdi" : "wgc";
  }

  CaptureLoopArgs args(std::uint64_t period_ns) {
    return CaptureLoopArgs{7, period_ns, stop_flag, wake, callback()};
  }
  CaptureEnvironment env() {
    return CaptureEnvironment{*this, clock, [](std::span<const std::uint8_t> rgba, std::uint32_t, std::uint32_t) {
                                return std::ranges::all_of(rgba, [](std::uint8_t b) { return b == 0 || b == 255; });
                              }};
  }
  void check_stop() {
    if (now_ms() >= stop_at_ms) stop_flag->store(true);
  }

  bool is_input_desktop_accessible() override {
    check_stop();
    input_checks_ms.push_back(now_ms());
    return !locked;
  }
  Result<std::vector<MonitorEntry>, std::string> list_monitors() override {
    if (no_monitors) return fail(std::string("no active monitors detected"));
    return std::vector<MonitorEntry>{make_monitor_entry(monitor_gone ? 8 : 7, monitor, 96, true)};
  }
  Result<MonitorArea, std::string> monitor_area(std::uint64_t) override { return MonitorArea{monitor, work}; }
  Result<std::unique_ptr<DuplicationSession>, CaptureError> open_duplication(std::uint64_t) override {
    duplication_opens_ms.push_back(now_ms());
    if (monitor_gone || no_monitors) return fail(CaptureError{CaptureErrorKind::DisplayDisconnected, {}});
    if (!duplication_available || (duplication_opens_ms.size() > 1 && failing_opens-- > 0)) {
      return fail(CaptureError{CaptureErrorKind::Other, "no duplication"});
    }
    return std::unique_ptr<DuplicationSession>(new FakeDuplication(*this));
  }
  Result<std::unique_ptr<GraphicsCaptureSession>, std::string> open_graphics_capture(std::uint64_t) override {
    ++graphics_opens;
    if (graphics) return graphics();
    return fail(std::string("no graphics capture"));
  }
  Result<std::vector<std::uint8_t>, CaptureError> grab_screen(ScreenRect rect) override {
    check_stop();
    gdi_grabs_ms.push_back(now_ms());
    std::vector<std::uint8_t> bgra(std::size_t(rect.right - rect.left) * (rect.bottom - rect.top) * 4, 0);
    if (!gdi_black) bgra[2] = 2;  // red after the swap
    return bgra;
  }
};

inline AcquiredFrame FakeDuplication::acquire_next_frame(std::chrono::milliseconds timeout) {
  FakeDisplay& d = display_;
  d.check_stop();
  if (!d.forced.empty()) {
    const AcquireStatus status = d.forced.front();
    d.forced.pop_front();
    return AcquiredFrame{status, 0, 0, status == AcquireStatus::Failed ? "device removed" : ""};
  }
  const std::int64_t now = d.now_ms();
  const std::int64_t end = now + timeout.count();
  if (!d.changes.empty() && d.changes.front().at_ms < end) {
    current_ = d.changes.front();
    d.changes.pop_front();
    d.clock.advance_to(kStart + std::max(now, current_.at_ms) * kMs);
    return AcquiredFrame{AcquireStatus::NewImage, 0, current_.dirty.size() * 16, {}};
  }
  d.clock.advance_to(kStart + end * kMs);
  return AcquiredFrame{AcquireStatus::Timeout, 0, 0, {}};
}

inline Result<SurfaceDesc, std::string> FakeDuplication::frame_desc() {
  const ScreenRect& m = display_.monitor;
  return SurfaceDesc{std::uint32_t(m.right - m.left), std::uint32_t(m.bottom - m.top), display_.surface_format};
}

inline Result<MappedSurface, std::string> FakeDuplication::map_frame() {
  const ScreenRect& m = display_.monitor;
  surface_.assign(std::size_t(m.right - m.left) * (m.bottom - m.top) * 8, 0);
  surface_[2] = 1;  // BGRX: red 1 marks a duplicated frame
  return MappedSurface{surface_.data(), std::size_t(m.right - m.left) * 4, display_.surface_format};
}

}  // namespace vantrel::platform::testing
