// The X11 capture display against a real Xvfb server with RandR, MIT-SHM and DAMAGE.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <thread>

#include "vantrel/platform/capture_display.hpp"
#include "vantrel/testing/x11_test_server.hpp"

namespace vantrel::platform {
namespace {

using namespace std::chrono_literals;
using vantrel::testing::PaintedWindow;
using vantrel::testing::XvfbServer;

constexpr std::uint32_t kRed = 0xff0000;
constexpr std::uint32_t kBlue = 0x0000ff;

bool black_frame(std::span<const std::uint8_t> rgba, std::uint32_t, std::uint32_t) {
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    if (rgba[i] != 0 || rgba[i + 1] != 0 || rgba[i + 2] != 0) return false;
  }
  return true;
}

std::array<std::uint8_t, 4> pixel_at(const CapturedFrame& frame, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * frame.width + x) * 4;
  return {frame.pixels[i], frame.pixels[i + 1], frame.pixels[i + 2], frame.pixels[i + 3]};
}

// Collects frames delivered on the capture thread; waits for one that passes a test.
class FrameSink {
 public:
  FrameCallback callback = std::make_shared<std::function<void(CapturedFrame)>>([this](CapturedFrame f) {
    std::lock_guard guard(mutex_);
    frames_.push_back(std::move(f));
    cv_.notify_all();
  });

  std::optional<CapturedFrame> wait_for(const std::function<bool(const CapturedFrame&)>& wanted) {
    std::unique_lock lock(mutex_);
    std::optional<CapturedFrame> found;
    cv_.wait_for(lock, 10s, [&] {
      for (const CapturedFrame& f : frames_) {
        if (wanted(f)) {
          found = f;
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<CapturedFrame> frames_;
};

class X11Capture : public ::testing::Test {
 protected:
  XvfbServer server_;
};

TEST_F(X11Capture, MonitorsComeFromRandrWithScaleFromXftDpiAndAnAddedMonitorIsListed) {
  auto backend = make_screen_capture_backend(black_frame);
  auto monitors = backend->list_capture_monitors();
  ASSERT_TRUE(monitors.has_value()) << format_capture_error(monitors.error());
  ASSERT_EQ(monitors->size(), 1u);
  EXPECT_EQ((*monitors)[0].width, 1920u);
  EXPECT_EQ((*monitors)[0].height, 1080u);
  EXPECT_EQ((*monitors)[0].scale, 1000u);
  EXPECT_TRUE((*monitors)[0].is_primary);  // no primary output is set: the first one counts
  const std::uint64_t first_id = (*monitors)[0].id;

  ASSERT_EQ(vantrel::testing::run_program({"xrandr", "--setmonitor", "SIDE", "960/254x1080/286+960+0", "none"}), 0);
  // Xft.dpi 144 means 150 %.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const std::string resources = "Xft.antialias:\t1\nXft.dpi:\t144\n";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(resources.size()), resources.data());
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);

  monitors = backend->list_capture_monitors();
  ASSERT_TRUE(monitors.has_value());
  ASSERT_EQ(monitors->size(), 2u);
  const auto side = std::ranges::find_if(*monitors, [](const CaptureMonitor& m) { return m.width == 960; });
  ASSERT_NE(side, monitors->end());
  EXPECT_NE(side->id, first_id);
  EXPECT_EQ(side->height, 1080u);
  EXPECT_EQ(side->scale, 1500u);
  EXPECT_FALSE(side->is_primary);
  // Ids stay the same from one listing to the next.
  auto again = backend->list_capture_monitors();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *monitors);
  EXPECT_EQ(backend->start_screen_capture(12345, 1, FrameSink().callback).error().kind,
            CaptureErrorKind::DisplayDisconnected);
}

TEST_F(X11Capture, PaintedWindowAppearsInDeliveredFramesAtItsPlaceAndChangesFollow) {
  PaintedWindow window(100, 200, 300, 150, kRed);
  auto backend = make_screen_capture_backend(black_frame);
  auto monitors = backend->list_capture_monitors();
  ASSERT_TRUE(monitors.has_value());
  FrameSink sink;
  ASSERT_TRUE(backend->start_screen_capture((*monitors)[0].id, 3, sink.callback).has_value());

  const auto red = sink.wait_for([](const CapturedFrame& f) {
    return pixel_at(f, 250, 275) == std::array<std::uint8_t, 4>{255, 0, 0, 255};
  });
  ASSERT_TRUE(red.has_value());
  EXPECT_EQ(red->width, 1920u);
  EXPECT_EQ(red->height, 1080u);
  EXPECT_EQ(red->display_id, (*monitors)[0].id);
  EXPECT_EQ(red->pixels.size(), 1920u * 1080 * 4);
  EXPECT_EQ(pixel_at(*red, 100, 200), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));  // top-left corner
  EXPECT_EQ(pixel_at(*red, 399, 349), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));  // bottom-right
  EXPECT_EQ(pixel_at(*red, 99, 200), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_EQ(pixel_at(*red, 400, 349), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t now_ns = std::uint64_t(now.tv_sec) * 1'000'000'000 + std::uint64_t(now.tv_nsec);
  EXPECT_LE(red->timestamp_ns, now_ns);
  EXPECT_GT(red->timestamp_ns, now_ns - 20'000'000'000);

  window.paint(kBlue);
  EXPECT_TRUE(sink.wait_for([](const CapturedFrame& f) {
    return pixel_at(f, 250, 275) == std::array<std::uint8_t, 4>{0, 0, 255, 255};
  }));

  ASSERT_TRUE(backend->stop_screen_capture().has_value());
  EXPECT_EQ(backend->capture_session_status().state, CaptureSessionState::Idle);
  EXPECT_EQ(sink.callback.use_count(), 1);  // the thread is gone and let go of the callback
}

TEST_F(X11Capture, AddedMonitorIsCapturedInItsOwnCoordinates) {
  ASSERT_EQ(vantrel::testing::run_program({"xrandr", "--setmonitor", "SIDE", "960/254x1080/286+960+0", "none"}), 0);
  PaintedWindow window(1000, 10, 50, 40, kRed);
  auto backend = make_screen_capture_backend(black_frame);
  auto monitors = backend->list_capture_monitors();
  ASSERT_TRUE(monitors.has_value());
  const auto side = std::ranges::find_if(*monitors, [](const CaptureMonitor& m) { return m.width == 960; });
  ASSERT_NE(side, monitors->end());
  FrameSink sink;
  ASSERT_TRUE(backend->start_screen_capture(side->id, 30, sink.callback).has_value());
  const auto frame = sink.wait_for([](const CapturedFrame& f) {
    return pixel_at(f, 40, 10) == std::array<std::uint8_t, 4>{255, 0, 0, 255};
  });
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->width, 960u);
  EXPECT_EQ(pixel_at(*frame, 39, 10), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
}

TEST_F(X11Capture, DuplicationReportsTheChangedRectangleAndReadsItThroughSharedMemory) {
  PaintedWindow window(50, 60, 30, 20, kRed);
  auto display = make_x11_capture_display(system_clock());
  auto monitors = display->list_monitors();
  ASSERT_TRUE(monitors.has_value());
  auto session = display->open_duplication((*monitors)[0].monitor.id);
  ASSERT_TRUE(session.has_value()) << format_capture_error(session.error());
  // Whatever the window's mapping left pending is taken first; then the screen is still.
  AcquireStatus still = AcquireStatus::NewImage;
  for (int i = 0; i < 50 && still != AcquireStatus::Timeout; ++i) {
    still = (*session)->acquire_next_frame(100ms).status;
    (*session)->release_frame();
  }
  ASSERT_EQ(still, AcquireStatus::Timeout);

  window.paint(kBlue);
  AcquiredFrame frame;
  for (int i = 0; i < 50 && frame.status != AcquireStatus::NewImage; ++i) frame = (*session)->acquire_next_frame(100ms);
  ASSERT_EQ(frame.status, AcquireStatus::NewImage);
  EXPECT_NE(frame.metadata_size, 0u);
  EXPECT_GT(frame.last_present_ns, 0u);
  const auto dirty = (*session)->frame_dirty_rects();
  ASSERT_TRUE(dirty.has_value());
  ASSERT_FALSE(dirty->empty());
  EXPECT_TRUE(std::ranges::any_of(*dirty, [](const ScreenRect& r) {
    return r.left <= 50 && r.top <= 60 && r.right >= 80 && r.bottom >= 80;
  }));
  const auto desc = (*session)->frame_desc();
  ASSERT_TRUE(desc.has_value());
  EXPECT_EQ(desc->format, static_cast<std::uint32_t>(SurfaceFormat::B8G8R8X8Unorm));
  const auto mapped = (*session)->map_frame();
  ASSERT_TRUE(mapped.has_value()) << mapped.error();
  const auto rgba = convert_surface(*mapped, desc->width, desc->height);
  ASSERT_TRUE(rgba.has_value());
  const std::size_t i = (std::size_t{70} * desc->width + 60) * 4;
  EXPECT_EQ((std::array<std::uint8_t, 4>{(*rgba)[i], (*rgba)[i + 1], (*rgba)[i + 2], (*rgba)[i + 3]}),
            (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  (*session)->unmap_frame();
  (*session)->release_frame();
}

TEST_F(X11Capture, ScreenResizeLosesTheDuplication) {
  auto display = make_x11_capture_display(system_clock());
  auto monitors = display->list_monitors();
  ASSERT_TRUE(monitors.has_value());
  auto session = display->open_duplication((*monitors)[0].monitor.id);
  ASSERT_TRUE(session.has_value());
  using vantrel::testing::run_program;
  ASSERT_EQ(run_program({"xrandr", "--newmode", "1280x720", "74.5", "1280", "1344", "1472", "1664", "720", "723",
                         "728", "748"}),
            0);
  ASSERT_EQ(run_program({"xrandr", "--addmode", "screen", "1280x720"}), 0);
  ASSERT_EQ(run_program({"xrandr", "--output", "screen", "--mode", "1280x720"}), 0);
  AcquiredFrame frame;
  for (int i = 0; i < 50 && frame.status != AcquireStatus::AccessLost; ++i) frame = (*session)->acquire_next_frame(100ms);
  EXPECT_EQ(frame.status, AcquireStatus::AccessLost);
}

TEST_F(X11Capture, PlainGrabTierReadsTheSameScreen) {
  PaintedWindow window(0, 0, 20, 10, kRed);
  auto display = make_x11_capture_display(system_clock());
  auto monitors = display->list_monitors();
  ASSERT_TRUE(monitors.has_value());
  const CaptureEnvironment env{*display, system_clock(), black_frame};
  auto frame = capture_gdi_frame(env, (*monitors)[0].monitor.id);
  ASSERT_TRUE(frame.has_value()) << format_capture_error(frame.error());
  EXPECT_EQ(pixel_at(*frame, 19, 9), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel_at(*frame, 20, 9), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
}

// Runs the graphics-capture tier of one monitor on a thread of its own, as the loop would.
class GraphicsTierRun {
 public:
  GraphicsTierRun(CaptureDisplay& display, std::uint64_t monitor_id, FrameSink& sink)
      : env_{display, system_clock(), black_frame},
        args_{monitor_id, 33'333'333, std::make_shared<std::atomic<bool>>(false), std::make_shared<WakeEvent>(),
              sink.callback},
        thread_([this] { outcome_ = run_graphics_capture(env_, args_); }) {}
  ~GraphicsTierRun() { stop(); }
  Result<GraphicsCaptureOutcome, std::string> stop() {
    args_.stop_requested->store(true);
    args_.wake_event->set();
    return join();
  }
  Result<GraphicsCaptureOutcome, std::string> join() {
    if (thread_.joinable()) thread_.join();
    return outcome_;
  }

 private:
  CaptureEnvironment env_;
  CaptureLoopArgs args_;
  Result<GraphicsCaptureOutcome, std::string> outcome_ = fail(std::string("not run"));
  std::thread thread_;
};

TEST_F(X11Capture, PixmapRouteDeliversChangesOnItsOwnThreadUntilWoken) {
  PaintedWindow window(300, 400, 100, 50, kRed);
  auto display = make_x11_capture_display(system_clock());
  auto monitors = display->list_monitors();
  ASSERT_TRUE(monitors.has_value());
  FrameSink sink;
  GraphicsTierRun run(*display, (*monitors)[0].monitor.id, sink);
  const auto red = sink.wait_for([](const CapturedFrame& f) {
    return pixel_at(f, 399, 449) == std::array<std::uint8_t, 4>{255, 0, 0, 255};
  });
  ASSERT_TRUE(red.has_value());
  EXPECT_EQ(red->width, 1920u);
  EXPECT_EQ(pixel_at(*red, 400, 449), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  window.paint(kBlue);
  EXPECT_TRUE(sink.wait_for([](const CapturedFrame& f) {
    return pixel_at(f, 350, 425) == std::array<std::uint8_t, 4>{0, 0, 255, 255};
  }));
  const auto outcome = run.stop();
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(*outcome, GraphicsCaptureOutcome::Ran);
}

TEST_F(X11Capture, PixmapRouteEndsAsClosedWhenItsMonitorGoesAway) {
  using vantrel::testing::run_program;
  ASSERT_EQ(run_program({"xrandr", "--setmonitor", "SIDE", "960/254x1080/286+960+0", "none"}), 0);
  PaintedWindow window(1000, 10, 50, 40, kRed);
  auto display = make_x11_capture_display(system_clock());
  auto monitors = display->list_monitors();
  ASSERT_TRUE(monitors.has_value());
  const auto side = std::ranges::find_if(*monitors, [](const MonitorEntry& m) { return m.monitor.width == 960; });
  ASSERT_NE(side, monitors->end());
  FrameSink sink;
  GraphicsTierRun run(*display, side->monitor.id, sink);
  ASSERT_TRUE(sink.wait_for([](const CapturedFrame& f) { return f.width == 960; }));
  ASSERT_EQ(run_program({"xrandr", "--delmonitor", "SIDE"}), 0);
  // Removing a monitor by hand tells clients through a screen change only with a mode change.
  ASSERT_EQ(run_program({"xrandr", "--newmode", "1280x720", "74.5", "1280", "1344", "1472", "1664", "720", "723",
                         "728", "748"}),
            0);
  ASSERT_EQ(run_program({"xrandr", "--addmode", "screen", "1280x720"}), 0);
  ASSERT_EQ(run_program({"xrandr", "--output", "screen", "--mode", "1280x720"}), 0);
  const auto outcome = run.join();
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(*outcome, GraphicsCaptureOutcome::ItemClosed);
}

}  // namespace
}  // namespace vantrel::platform
