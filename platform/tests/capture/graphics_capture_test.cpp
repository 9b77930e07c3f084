#include <gtest/gtest.h>

#include <thread>

#include "fake_display.hpp"

namespace vantrel::platform {
namespace {

using testing::FakeDisplay;

// A frame whose content is `content` and whose surface is `texture`, B8G8R8A8 rows with the
// red byte set to `red` (0 makes it blank).
class FakeFrame final : public GraphicsCaptureFrame {
 public:
  FakeFrame(std::pair<std::int32_t, std::int32_t> content, std::pair<std::uint32_t, std::uint32_t> texture,
            std::uint8_t red)
      : content_(content), texture_(texture), pixels_(std::size_t(texture.first) * texture.second * 4, 0) {
    for (std::size_t i = 0; i < pixels_.size(); i += 4) pixels_[i + 2] = red;
  }
  std::optional<std::pair<std::int32_t, std::int32_t>> content_size() override { return content_; }
  Result<SurfaceDesc, std::string> texture_desc() override { return SurfaceDesc{texture_.first, texture_.second, 87}; }
  Result<MappedSurface, std::string> map() override {
    return MappedSurface{pixels_.data(), std::size_t(texture_.first) * 4, 87};
  }
  void unmap() override {}

 private:
  std::pair<std::int32_t, std::int32_t> content_;
  std::pair<std::uint32_t, std::uint32_t> texture_;
  std::vector<std::uint8_t> pixels_;
};

class FakePool final : public GraphicsFramePool {
 public:
  std::unique_ptr<GraphicsCaptureFrame> next;
  std::vector<std::pair<std::int32_t, std::int32_t>> recreated;
  std::unique_ptr<GraphicsCaptureFrame> try_get_next_frame() override { return std::move(next); }
  void recreate(std::int32_t w, std::int32_t h) override { recreated.emplace_back(w, h); }
};

struct SessionScript {
  bool border_toggle = true;
  bool access_allowed = true;
  bool border_settable = true;
  std::atomic<bool> started{false};
  std::atomic<bool> torn_down{false};
  GraphicsCaptureSession::FrameArrived on_frame;
  GraphicsCaptureSession::ItemClosed on_closed;
};

class FakeSession final : public GraphicsCaptureSession {
 public:
  explicit FakeSession(SessionScript& script) : script_(script) {}
  ~FakeSession() override { script_.torn_down = true; }
  std::pair<std::int32_t, std::int32_t> item_size() override { return {640, 480}; }
  bool is_border_toggle_available() override { return script_.border_toggle; }
  bool request_borderless_access() override { return script_.access_allowed; }
  Result<void, std::string> set_border_required(bool) override {
    if (!script_.border_settable) return fail(std::string("refused"));
    return {};
  }
  Result<void, std::string> set_frame_arrived(FrameArrived handler) override {
    script_.on_frame = std::move(handler);
    return {};
  }
  Result<void, std::string> set_item_closed(ItemClosed handler) override {
    script_.on_closed = std::move(handler);
    return {};
  }
  Result<void, std::string> start_capture() override {
    script_.started = true;
    return {};
  }

 private:
  SessionScript& script_;
};

// Runs the graphics tier on its own thread, as the capture thread would, with a clock the
// test moves; frames are raised from the test thread, as the system's threads would.
class GraphicsTier {
 public:
  GraphicsTier() {
    display_.duplication_available = false;
    display_.graphics = [this]() -> Result<std::unique_ptr<GraphicsCaptureSession>, std::string> {
      return std::unique_ptr<GraphicsCaptureSession>(new FakeSession(script));
    };
    args_ = CaptureLoopArgs{7, 1'000'000'000, std::make_shared<std::atomic<bool>>(false),
                            std::make_shared<WakeEvent>(),
                            std::make_shared<std::function<void(CapturedFrame)>>([this](CapturedFrame f) {
                              std::lock_guard guard(mutex_);
                              frames.push_back(std::move(f));
                            })};
  }
  ~GraphicsTier() { finish(); }

  void start() {
    thread_ = std::thread([this] {
      env_.emplace(CaptureEnvironment{display_, clock, display_.env().is_blank_frame});
      result_ = run_capture_loop(*env_, args_);
    });
    for (int i = 0; i < 5000 && !script.started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(script.started);
  }
  Result<GraphicsCaptureOutcome, std::string> run_setup_only() {
    const CaptureEnvironment env{display_, clock, display_.env().is_blank_frame};
    return run_graphics_capture(env, args_);
  }
  void raise(std::pair<std::int32_t, std::int32_t> content, std::pair<std::uint32_t, std::uint32_t> texture,
             std::uint8_t red = 9) {
    pool.next = std::make_unique<FakeFrame>(content, texture, red);
    script.on_frame(pool);
  }
  std::optional<CaptureError> finish() {
    if (thread_.joinable()) {
      args_.stop_requested->store(true);
      args_.wake_event->set();
      thread_.join();
    }
    return result_;
  }
  std::optional<CaptureError> join() {
    thread_.join();
    return result_;
  }
  std::size_t frame_count() {
    std::lock_guard guard(mutex_);
    return frames.size();
  }

  ManualClock clock;
  SessionScript script;
  FakePool pool;
  std::vector<CapturedFrame> frames;

 private:
  FakeDisplay display_{};
  CaptureLoopArgs args_;
  std::optional<CaptureEnvironment> env_;
  std::mutex mutex_;
  std::thread thread_;
  std::optional<CaptureError> result_;
};

TEST(GraphicsCapture, SetUpFailsBeforeCapturingWhenBorderlessCaptureIsUnavailable) {
  struct Case {
    const char* name;
    void (*setup)(SessionScript&);
  };
  const std::vector<Case> cases{
      {"no border toggle", [](SessionScript& s) { s.border_toggle = false; }},
      {"borderless access refused", [](SessionScript& s) { s.access_allowed = false; }},
      {"border cannot be switched off", [](SessionScript& s) { s.border_settable = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphicsTier tier;
    c.setup(tier.script);
    EXPECT_FALSE(tier.run_setup_only().has_value());
    EXPECT_FALSE(tier.script.started);
    EXPECT_TRUE(tier.script.torn_down);
  }
}

TEST(GraphicsCapture, FramesArePacedToThePeriodAndBlankFramesDoNotCount) {
  GraphicsTier tier;
  tier.start();
  tier.raise({640, 480}, {640, 480});
  EXPECT_EQ(tier.frame_count(), 1u);  // the first frame always goes through
  tier.clock.advance(std::chrono::milliseconds(500));
  tier.raise({640, 480}, {640, 480});
  EXPECT_EQ(tier.frame_count(), 1u);  // sooner than the period
  tier.clock.advance(std::chrono::milliseconds(500));
  tier.raise({640, 480}, {640, 480}, 0);
  EXPECT_EQ(tier.frame_count(), 1u);  // blank
  tier.clock.advance(std::chrono::milliseconds(1));
  tier.raise({640, 480}, {640, 480});
  EXPECT_EQ(tier.frame_count(), 2u);  // the blank frame did not restart the period
  EXPECT_EQ(tier.finish(), std::nullopt);
  EXPECT_TRUE(tier.script.torn_down);
  EXPECT_EQ(tier.frames[0].pixels[0], 9);
  EXPECT_EQ(tier.frames[0].pixels[3], 255);
}

TEST(GraphicsCapture, ResizeRecreatesThePoolAndDropsThatFrameAndLargerTexturesAreCropped) {
  GraphicsTier tier;
  tier.start();
  tier.raise({800, 600}, {800, 600});
  EXPECT_EQ(tier.pool.recreated, (std::vector<std::pair<std::int32_t, std::int32_t>>{{800, 600}}));
  EXPECT_EQ(tier.frame_count(), 0u);
  tier.raise({300, 200}, {800, 600});  // recreated again for the content size
  tier.raise({300, 200}, {800, 600});
  ASSERT_EQ(tier.frame_count(), 1u);
  EXPECT_EQ(tier.frames[0].width, 300u);
  EXPECT_EQ(tier.frames[0].height, 200u);
  EXPECT_EQ(tier.frames[0].pixels.size(), 300u * 200 * 4);
}

TEST(GraphicsCapture, ClosedItemEndsTheCaptureForGoodWithAReason) {
  GraphicsTier tier;
  tier.start();
  tier.script.on_closed();
  const std::optional<CaptureError> reason = tier.join();
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(format_capture_error(*reason), "capture stream unavailable: the captured monitor was closed");
  tier.raise({640, 480}, {640, 480});  // a late frame event delivers nothing
  EXPECT_EQ(tier.frame_count(), 0u);
}

}  // namespace
}  // namespace vantrel::platform
