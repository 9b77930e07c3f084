// What set_clipboard_rgba_image refuses before it reaches the UI thread, and its answer when
// no UI thread can take the image.

#include <glib.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "vantrel/platform/icons.hpp"

namespace vantrel::platform {
namespace {

TEST(ClipboardImage, SizesAreCheckedBeforeAnythingElse) {
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
    std::size_t length;
    const char* error;
  };
  const std::vector<Case> cases = {
      {0, 1, 0, "Invalid RGBA buffer dimensions"},
      {0, 2, 8, "Invalid RGBA buffer dimensions"},
      {1, 0, 4, "Invalid RGBA buffer dimensions"},
      {2, 2, 15, "Invalid RGBA buffer dimensions"},
      {2, 2, 17, "Invalid RGBA buffer dimensions"},
      {2147483648u, 2147483648u, 0, "Image dimensions overflow"},
      {4294967295u, 4294967295u, 4, "Image dimensions overflow"},
      // Sizes a 64-bit length holds but a row or the row count of a toolkit image does not.
      {536870912u, 1, 0, "Image dimensions overflow"},
      {1, 2147483648u, 0, "Image dimensions overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.length << " bytes");
    const std::vector<std::uint8_t> rgba(c.length, 7);
    const auto result = set_clipboard_rgba_image(c.width, c.height, rgba);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.error);
  }
}

TEST(ClipboardImage, WithoutADisplayTheClipboardCannotBeOpened) {
  // Nothing here opened a display, so the clipboard work, run at once on this thread, has none.
  const std::vector<std::uint8_t> rgba(4, 200);
  const auto result = set_clipboard_rgba_image(1, 1, rgba);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "Unable to open clipboard");
}

TEST(ClipboardImage, AUiThreadThatNeverAnswersIsGivenUpOn) {
  // Another thread holds the main context without running it, as a stuck UI thread would.
  std::mutex mutex;
  std::condition_variable cv;
  bool tried = false;
  bool held = false;
  bool done = false;
  std::thread ui([&] {
    std::unique_lock lock(mutex);
    held = g_main_context_acquire(nullptr) != FALSE;
    tried = true;
    cv.notify_all();
    cv.wait(lock, [&] { return done; });
    if (held) g_main_context_release(nullptr);
  });
  {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return tried; });
  }
  const std::vector<std::uint8_t> rgba(4, 200);
  const auto result = set_clipboard_rgba_image(1, 1, rgba);
  {
    std::lock_guard lock(mutex);
    done = true;
    cv.notify_all();
  }
  ui.join();
  ASSERT_TRUE(held);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "Unable to open clipboard");
  // The late request finds its caller gone and leaves the clipboard alone.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace
}  // namespace vantrel::platform
