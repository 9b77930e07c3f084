// The clipboard under Xvfb: GTK's main loop runs on its own UI thread, the image is copied
// from the test's thread, and another program (xclip) reads it back.

#include <gtest/gtest.h>

#include "vantrel/image/image.hpp"
#include "vantrel/platform/icons.hpp"
#include "vantrel/testing/gtk_desktop.hpp"

namespace vantrel::platform {
namespace {

[[maybe_unused]] auto* const desktop = ::testing::AddGlobalTestEnvironment(new vantrel::testing::GtkDesktop);
using vantrel::testing::clipboard_as;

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
