// The clipboard under Xvfb: GTK's main loop runs on its own UI thread, the image is copied
// from the test's thread, and another program (xclip) reads it back.

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "vantrel/common/process.hpp"
#include "vantrel/image/image.hpp"
#include "vantrel/platform/icons.hpp"
#include "vantrel/testing/x11_test_server.hpp"

namespace vantrel::platform {
namespace {

// An X server and a GTK UI thread running the default main context, for the whole program.
class GtkDesktop : public ::testing::Environment {
 public:
  void SetUp() override {
    server_.emplace();
    ui_ = std::thread([this] {
      const bool ok = gtk_init_check(nullptr, nullptr) != FALSE;
      loop_ = g_main_loop_new(nullptr, FALSE);
      g_idle_add(
          [](gpointer self) {
            static_cast<GtkDesktop*>(self)->announce(true);
            return G_SOURCE_REMOVE;
          },
          this);
      if (ok) {
        g_main_loop_run(loop_);
      } else {
        announce(false);
      }
    });
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return started_; });
    ASSERT_TRUE(running_) << "GTK cannot open the display";
  }
  void TearDown() override {
    if (loop_ != nullptr) g_main_loop_quit(loop_);
    ui_.join();
    g_main_loop_unref(loop_);
  }

 private:
  void announce(bool running) {
    std::lock_guard lock(mutex_);
    started_ = true;
    running_ = running;
    cv_.notify_all();
  }

  std::optional<vantrel::testing::XvfbServer> server_;
  std::thread ui_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool started_ = false;
  bool running_ = false;
};

[[maybe_unused]] auto* const desktop = ::testing::AddGlobalTestEnvironment(new GtkDesktop);

// What xclip prints for one target of the clipboard; bounded, so a clipboard that never
// answers fails the test instead of hanging it.
std::vector<std::uint8_t> clipboard_as(const std::string& target) {
  const std::vector<std::string> args{"-selection", "clipboard", "-t", target, "-o"};
  auto child = ChildProcess::spawn({.program = "/usr/bin/xclip", .args = args, .input = ChildStream::Null});
  if (!child) return {};
  std::vector<std::uint8_t> out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::uint8_t buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{child->output.get(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    auto n = read_some(child->output.get(), buffer);
    if (!n || *n == 0) break;
    out.insert(out.end(), buffer, buffer + *n);
  }
  child->process.wait();
  return out;
}

TEST(X11Clipboard, ACopiedImageReadsBackInAnotherProgramWithItsRowsInOrderAndOpaque) {
  // Top row red, bottom row blue, both with alpha that must not survive.
  const std::vector<std::uint8_t> rgba{255, 0, 0, 10, 0, 0, 255, 0};
  const auto copied = set_clipboard_rgba_image(1, 2, rgba);
  ASSERT_TRUE(copied.has_value()) << copied.error().message;

  const std::vector<std::uint8_t> targets = clipboard_as("TARGETS");
  EXPECT_NE(std::string(targets.begin(), targets.end()).find("image/png"), std::string::npos);

  const std::vector<std::uint8_t> png = clipboard_as("image/png");
  auto image = image::decode_image(png);
  ASSERT_TRUE(image.has_value()) << image.error().message;
  EXPECT_EQ(image->width, 1u);
  EXPECT_EQ(image->height, 2u);
  EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
}

TEST(X11Clipboard, ARefusedImageLeavesTheClipboardAsItWas) {
  const std::vector<std::uint8_t> first{1, 2, 3, 4};
  ASSERT_TRUE(set_clipboard_rgba_image(1, 1, first).has_value());
  const std::vector<std::uint8_t> empty;
  const auto refused = set_clipboard_rgba_image(0, 1, empty);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "Invalid RGBA buffer dimensions");
  auto image = image::decode_image(clipboard_as("image/png"));
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{1, 2, 3, 255}));
}

}  // namespace
}  // namespace vantrel::platform
