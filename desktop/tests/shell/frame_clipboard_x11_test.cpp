// A stored frame copied to the clipboard under Xvfb, from a pool thread while GTK's loop runs
// on the UI thread, and read back by another program (xclip) as the frame's own pixels.
#include <gtest/gtest.h>

#include <future>

#include "command_fixture.hpp"
#include "vantrel/image/image.hpp"
#include "vantrel/recording/frame_codec.hpp"
#include "vantrel/shell/frame_image.hpp"
#include "vantrel/testing/gtk_desktop.hpp"

namespace vantrel::shell {
namespace {

[[maybe_unused]] auto* const desktop = ::testing::AddGlobalTestEnvironment(new vantrel::testing::GtkDesktop);

class FrameClipboard : public testing::ArchiveCommandTest {};

TEST_F(FrameClipboard, ACopiedFrameReadsBackAsItsPixels) {
  const auto stored = store_frame("frame-a.webp");
  auto copied = std::async(std::launch::async, [&] { return handle_copy_frame_image(*state_, "frame-a.webp"); }).get();
  ASSERT_TRUE(copied.has_value()) << copied.error();

  const auto expected = recording::decode_frame_to_rgba(stored);
  ASSERT_TRUE(expected.has_value());
  const auto image = image::decode_image(vantrel::testing::clipboard_as("image/png"));
  ASSERT_TRUE(image.has_value()) << image.error().message;
  EXPECT_EQ(image->width, expected->width);
  EXPECT_EQ(image->height, expected->height);
  EXPECT_EQ(image->pixels, expected->pixels);
}

}  // namespace
}  // namespace vantrel::shell
