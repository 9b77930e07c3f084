#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "fake_display.hpp"

namespace vantrel::platform {
namespace {

TEST(CaptureRecords, ErrorTexts) {
  const std::vector<std::pair<CaptureError, std::string>> cases{
      {{CaptureErrorKind::PermissionRequired, {}}, "screen capture permission required"},
      {{CaptureErrorKind::Other, "no active X11 monitors detected"},
       "capture stream unavailable: no active X11 monitors detected"},
      {{CaptureErrorKind::Other, ""}, "capture stream unavailable: "},
      {{CaptureErrorKind::SecureDesktop, {}}, "secure desktop or lock screen active"},
      {{CaptureErrorKind::DisplayDisconnected, {}}, "display disconnected"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(format_capture_error(error), text);
}

TEST(CaptureRecords, FramePeriodAndScale) {
  const std::vector<std::pair<std::uint32_t, std::uint64_t>> periods{
      {0, 1'000'000'000}, {1, 1'000'000'000}, {3, 333'333'333}, {30, 33'333'333}, {31, 33'333'333}, {60, 33'333'333}};
  for (const auto& [fps, period] : periods) EXPECT_EQ(frame_period_ns(fps), period) << fps;
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> scales{{96, 1000}, {120, 1250}, {144, 1500}, {72, 1000}};
  for (const auto& [dpi, scale] : scales) EXPECT_EQ(scale_from_dpi(dpi), scale) << dpi;
}

TEST(CaptureRecords, EmptyOrInvertedMonitorRectangleReportsOnePixel) {
  const MonitorEntry inverted = make_monitor_entry(3, ScreenRect{100, 100, 50, 100}, 96, false);
  EXPECT_EQ(inverted.monitor.width, 1u);
  EXPECT_EQ(inverted.monitor.height, 1u);
  const MonitorEntry normal = make_monitor_entry(4, ScreenRect{-1920, 0, 0, 1080}, 144, true);
  EXPECT_EQ(normal.monitor, (CaptureMonitor{4, 1920, 1080, 1500, true}));
}

TEST(CaptureRecords, ClockThatDoesNotReadPositiveGivesZero) {
  testing::SteppingClock clock;
  clock.now_ = -5;
  EXPECT_EQ(capture_clock_ns(clock), 0u);
  clock.now_ = 42;
  EXPECT_EQ(capture_clock_ns(clock), 42u);
}

std::uint16_t half_bits(float value) {
  // Exact for the values used here (powers of two and their halves, specials).
  if (std::isnan(value)) return 0x7e00;
  if (std::isinf(value)) return value > 0 ? 0x7c00 : 0xfc00;
  if (value == 0.5f) return 0x3800;
  if (value == 1.0f) return 0x3c00;
  if (value == 2.0f) return 0x4000;
  if (value == -1.0f) return 0xbc00;
  return 0;
}

TEST(SurfaceConversion, HalfFloatDesktopIsEncodedAsSrgbAndClipped) {
  const std::vector<std::pair<float, int>> cases{{0.5f, 188},  {1.0f, 255}, {2.0f, 255},   {-1.0f, 0},
                                                 {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 0}, {-std::numeric_limits<float>::infinity(), 0}, {0.0f, 0}};
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    std::uint8_t pixel[8] = {};
    const std::uint16_t bits = half_bits(value);
    for (int c = 0; c < 3; ++c) std::memcpy(pixel + 2 * c, &bits, 2);
    auto out = convert_surface(MappedSurface{pixel, 8, 10}, 1, 1);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ((*out)[0], expected);
    EXPECT_EQ((*out)[2], expected);
    EXPECT_EQ((*out)[3], 255);
  }
  EXPECT_EQ(fp16_to_srgb8_table()[0x3800], 188);
}

TEST(SurfaceConversion, EachFormatMapsItsChannelsAndHonoursTheRowPitch) {
  struct Case {
    std::uint32_t format;
    std::array<std::uint8_t, 4> source;
    std::array<std::uint8_t, 4> rgba;
  };
  // R = 1023, G = 512, B = 0 in a 10-bit word.
  const std::uint32_t ten_bit = 1023u | (512u << 10);
  std::array<std::uint8_t, 4> ten{};
  std::memcpy(ten.data(), &ten_bit, 4);
  const std::vector<Case> cases{
      {24, ten, {255, 128, 0, 255}},
      {28, {10, 20, 30, 0}, {10, 20, 30, 255}},
      {29, {10, 20, 30, 0}, {10, 20, 30, 255}},
      {87, {10, 20, 30, 0}, {30, 20, 10, 255}},
      {88, {10, 20, 30, 7}, {30, 20, 10, 255}},
      {91, {10, 20, 30, 0}, {30, 20, 10, 255}},
      {93, {10, 20, 30, 0}, {30, 20, 10, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // Two rows of one pixel, with 4 bytes of padding after each row.
    std::vector<std::uint8_t> surface(16, 0xee);
    std::memcpy(surface.data() + 8, c.source.data(), 4);
    auto out = convert_surface(MappedSurface{surface.data(), 8, c.format}, 1, 2);
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), 8u);
    EXPECT_EQ((std::array<std::uint8_t, 4>{(*out)[4], (*out)[5], (*out)[6], (*out)[7]}), c.rgba);
  }
}

TEST(SurfaceConversion, UnreadableSurfacesAreRefused) {
  std::vector<std::uint8_t> surface(64, 1);
  EXPECT_FALSE(convert_surface(MappedSurface{surface.data(), 8, 11}, 2, 2));  // R16G16B16A16_UNORM
  EXPECT_FALSE(convert_surface(MappedSurface{surface.data(), 7, 87}, 2, 2));  // pitch below 2 * 4
  EXPECT_FALSE(convert_surface(MappedSurface{surface.data(), 15, 10}, 2, 2));
  EXPECT_FALSE(convert_surface(MappedSurface{nullptr, 8, 87}, 2, 2));
}

}  // namespace
}  // namespace vantrel::platform
