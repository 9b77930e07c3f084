#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "vantrel/platform/capture_display.hpp"
#include "vantrel/testing/eventually.hpp"

namespace vantrel::platform {
namespace {

using namespace std::chrono_literals;

// A display on real time whose duplication reports one change, then nothing; it counts
// the capture sessions that are open at once.
class CountingDisplay final : public CaptureDisplay {
 public:
  std::atomic<int> open_sessions{0};
  std::atomic<int> most_open_at_once{0};
  std::atomic<bool> close_item_at_once{false};
  // Each listing waits a while for a second one to join it, so that two starts which are not
  // kept apart overlap there every time.
  bool listing_waits_for_company = false;
  int listing_now = 0;
  int most_listing_at_once = 0;

  class Session final : public DuplicationSession {
   public:
    explicit Session(CountingDisplay& d) : d_(d) {
      const int open = ++d_.open_sessions;
      d_.most_open_at_once = std::max(d_.most_open_at_once.load(), open);
    }
    ~Session() override { --d_.open_sessions; }
    AcquiredFrame acquire_next_frame(std::chrono::milliseconds) override {
      std::this_thread::sleep_for(2ms);
      if (!changed_) {
        changed_ = true;
        return AcquiredFrame{AcquireStatus::NewImage, 0, 0, {}};
      }
      return AcquiredFrame{AcquireStatus::Timeout, 0, 0, {}};
    }
    Result<std::size_t, std::string> frame_move_rect_count() override { return std::size_t{0}; }
    Result<std::vector<ScreenRect>, std::string> frame_dirty_rects() override { return std::vector<ScreenRect>{}; }
    Result<SurfaceDesc, std::string> frame_desc() override { return SurfaceDesc{4, 4, 87}; }
    Result<MappedSurface, std::string> map_frame() override { return MappedSurface{pixels_.data(), 16, 87}; }
    void unmap_frame() override {}
    void release_frame() override {}
    void release_staging() override {}

   private:
    CountingDisplay& d_;
    bool changed_ = false;
    std::vector<std::uint8_t> pixels_ = std::vector<std::uint8_t>(64, 200);
  };

  class ClosingSession final : public GraphicsCaptureSession {
   public:
    std::pair<std::int32_t, std::int32_t> item_size() override { return {4, 4}; }
    bool is_border_toggle_available() override { return true; }
    bool request_borderless_access() override { return true; }
    Result<void, std::string> set_border_required(bool) override { return {}; }
    Result<void, std::string> set_frame_arrived(FrameArrived) override { return {}; }
    Result<void, std::string> set_item_closed(ItemClosed handler) override {
      closed_ = std::move(handler);
      return {};
    }
    Result<void, std::string> start_capture() override {
      closed_();  // the monitor goes away as soon as capture starts
      return {};
    }

   private:
    ItemClosed closed_;
  };

  bool is_input_desktop_accessible() override { return true; }
  Result<std::vector<MonitorEntry>, std::string> list_monitors() override {
    if (listing_waits_for_company) {
      std::unique_lock lock(listing_mutex_);
      most_listing_at_once = std::max(most_listing_at_once, ++listing_now);
      listing_cv_.notify_all();
      listing_cv_.wait_for(lock, 500ms, [&] { return listing_now >= 2; });
      --listing_now;
    }
    return std::vector<MonitorEntry>{make_monitor_entry(11, ScreenRect{0, 0, 4, 4}, 96, true)};
  }
  Result<MonitorArea, std::string> monitor_area(std::uint64_t) override {
    return MonitorArea{ScreenRect{0, 0, 4, 4}, ScreenRect{0, 0, 4, 4}};
  }
  Result<std::unique_ptr<DuplicationSession>, CaptureError> open_duplication(std::uint64_t) override {
    if (close_item_at_once) return fail(CaptureError{CaptureErrorKind::Other, "none"});
    return std::unique_ptr<DuplicationSession>(new Session(*this));
  }
  Result<std::unique_ptr<GraphicsCaptureSession>, std::string> open_graphics_capture(std::uint64_t) override {
    return std::unique_ptr<GraphicsCaptureSession>(new ClosingSession());
  }
  Result<std::vector<std::uint8_t>, CaptureError> grab_screen(ScreenRect) override {
    return std::vector<std::uint8_t>(64, 100);
  }

 private:
  std::mutex listing_mutex_;
  std::condition_variable listing_cv_;
};

bool never_blank(std::span<const std::uint8_t>, std::uint32_t, std::uint32_t) { return false; }

using vantrel::testing::eventually;

struct Counter {
  std::atomic<int> frames{0};
  FrameCallback callback = std::make_shared<std::function<void(CapturedFrame)>>([this](CapturedFrame) { ++frames; });
};

TEST(ScreenCapturer, StartDeliversFramesAndStopJoinsTheThreadAndDropsTheCallback) {
  auto display = std::make_shared<CountingDisplay>();
  auto backend = make_screen_capturer(display, system_clock(), never_blank);
  Counter counter;
  ASSERT_TRUE(backend->start_screen_capture(11, 1, counter.callback).has_value());
  EXPECT_EQ(backend->capture_session_status().state, CaptureSessionState::Running);
  EXPECT_TRUE(eventually([&] { return counter.frames >= 1; }));
  ASSERT_TRUE(backend->stop_screen_capture().has_value());
  EXPECT_EQ(display->open_sessions, 0);
  EXPECT_EQ(counter.callback.use_count(), 1);
  EXPECT_EQ(backend->capture_session_status().state, CaptureSessionState::Idle);
  EXPECT_TRUE(backend->stop_screen_capture().has_value());  // a second stop does nothing
}

TEST(ScreenCapturer, RestartStopsTheOldCaptureFirstAndAnUnknownMonitorLeavesItIdle) {
  auto display = std::make_shared<CountingDisplay>();
  auto backend = make_screen_capturer(display, system_clock(), never_blank);
  Counter counter;
  ASSERT_TRUE(backend->start_screen_capture(11, 3, counter.callback).has_value());
  ASSERT_TRUE(eventually([&] { return display->open_sessions == 1; }));
  ASSERT_TRUE(backend->start_screen_capture(11, 3, counter.callback).has_value());
  ASSERT_TRUE(eventually([&] { return display->open_sessions == 1; }));
  EXPECT_EQ(display->most_open_at_once, 1);

  const auto unknown = backend->start_screen_capture(12, 3, counter.callback);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().kind, CaptureErrorKind::DisplayDisconnected);
  EXPECT_EQ(display->open_sessions, 0);
  EXPECT_EQ(backend->capture_session_status().state, CaptureSessionState::Idle);
}

TEST(ScreenCapturer, StartsFromTwoThreadsTakeTurnsAndLeaveOneCapture) {
  auto display = std::make_shared<CountingDisplay>();
  display->listing_waits_for_company = true;
  auto backend = make_screen_capturer(display, system_clock(), never_blank);
  Counter counter;
  std::thread other([&] { EXPECT_TRUE(backend->start_screen_capture(11, 1, counter.callback).has_value()); });
  EXPECT_TRUE(backend->start_screen_capture(11, 1, counter.callback).has_value());
  other.join();
  EXPECT_EQ(display->most_listing_at_once, 1);
  ASSERT_TRUE(eventually([&] { return display->open_sessions == 1; }));
  EXPECT_EQ(display->most_open_at_once, 1);
  EXPECT_EQ(backend->capture_session_status().state, CaptureSessionState::Running);
  ASSERT_TRUE(backend->stop_screen_capture().has_value());
  EXPECT_EQ(display->open_sessions, 0);
}

TEST(ScreenCapturer, DroppingTheBackendEndsItsThreadFirst) {
  auto display = std::make_shared<CountingDisplay>();
  Counter counter;
  {
    auto backend = make_screen_capturer(display, system_clock(), never_blank);
    ASSERT_TRUE(backend->start_screen_capture(11, 30, counter.callback).has_value());
    ASSERT_TRUE(eventually([&] { return display->open_sessions == 1; }));
  }
  EXPECT_EQ(display->open_sessions, 0);
  EXPECT_EQ(counter.callback.use_count(), 1);
}

TEST(ScreenCapturer, ThreadThatEndsOnItsOwnIsReportedAsAnEndedSession) {
  struct Case {
    const char* name;
    bool close_item;
    bool throw_in_callback;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"captured monitor closed", true, false, "capture stream unavailable: the captured monitor was closed"},
      {"frame handler threw", false, true, "capture stream unavailable: capture thread failed: handler failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto display = std::make_shared<CountingDisplay>();
    display->close_item_at_once = c.close_item;
    auto backend = make_screen_capturer(display, system_clock(), never_blank);
    auto callback = std::make_shared<std::function<void(CapturedFrame)>>([&](CapturedFrame) {
      if (c.throw_in_callback) throw std::runtime_error("handler failed");
    });
    ASSERT_TRUE(backend->start_screen_capture(11, 1, callback).has_value());
    ASSERT_TRUE(eventually([&] { return backend->capture_session_status().state == CaptureSessionState::Ended; }));
    const CaptureSessionStatus status = backend->capture_session_status();
    ASSERT_TRUE(status.end_reason.has_value());
    EXPECT_EQ(format_capture_error(*status.end_reason), c.reason);
    EXPECT_TRUE(backend->stop_screen_capture().has_value());
    EXPECT_EQ(backend->capture_session_status().state, CaptureSessionState::Idle);
  }
}

}  // namespace
}  // namespace vantrel::platform
