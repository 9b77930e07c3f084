/*
 * Checks the PNG and JPEG encoders and the RGBA resizer against pixel buffers built in memory. The
 * encoder tests pass the encoded bytes back through decode_image, so encoder and decoder are
 * judged together. The resizer tests use flat colours and single-row grey patterns, whose results
 * can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "vantrel/image/image.hpp"

namespace vantrel::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes flat_rgba(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> colour) {
  Bytes pixels(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) std::copy(colour.begin(), colour.end(), &pixels[i]);
  return pixels;
}

// One row whose grey level follows `levels`, alpha opaque.
Bytes row_of(std::initializer_list<std::uint8_t> levels) {
  Bytes pixels;
  for (std::uint8_t level : levels) pixels.insert(pixels.end(), {level, level, level, 255});
  return pixels;
}

TEST(EncodePng, RoundTripsThroughTheDecoder) {
  Bytes rgba(13 * 7 * 4);
  // The 13 * 7 * 4 = 364 bytes run past 256, and the i / 5 term keeps the pattern from simply
  // repeating there. Alpha varies as well, so a round trip that premultiplied or dropped it would
  // fail the exact comparison.
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 37 + i / 5);
  auto png = encode_png(rgba, 13, 7, 4096);
  ASSERT_TRUE(png) << png.error().message;
  EXPECT_EQ(sniff_format(*png), ImageFormat::Png);
  auto decoded = decode_image(*png);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded->width, 13u);
  EXPECT_EQ(decoded->height, 7u);
  EXPECT_EQ(decoded->pixels, rgba);
}

TEST(EncodeJpeg, DecodesToTheColourWithoutAlpha) {
  // Alpha 0 must not darken or blend the colour. JPEG is lossy, so the colour channels may be off
  // by 3, while alpha has to come back as exactly 255.
  auto jpeg = encode_jpeg(flat_rgba(24, 10, {30, 140, 220, 0}), 24, 10, 90);
  ASSERT_TRUE(jpeg) << jpeg.error().message;
  auto decoded = decode_image(*jpeg);
  ASSERT_TRUE(decoded) << decoded.error().message;
  ASSERT_EQ(decoded->pixels.size(), 24u * 10 * 4);
  for (std::size_t i = 0; i < decoded->pixels.size(); i += 4) {
    EXPECT_NEAR(decoded->pixels[i], 30, 3);
    EXPECT_NEAR(decoded->pixels[i + 1], 140, 3);
    EXPECT_NEAR(decoded->pixels[i + 2], 220, 3);
    EXPECT_EQ(decoded->pixels[i + 3], 255);  // the transparent input alpha is not carried
  }
}

TEST(Encoders, RefuseBadInput) {
  const Bytes four = flat_rgba(2, 2, {1, 2, 3, 4});
  // A 2 x 2 image needs 2 * 2 * 4 = 16 bytes, so 15 misses by the smallest margin.
  const Bytes short_by_one(four.begin(), four.end() - 1);
  EXPECT_FALSE(encode_png(short_by_one, 2, 2));
  EXPECT_FALSE(encode_png({}, 0, 0));
  EXPECT_FALSE(encode_jpeg(short_by_one, 2, 2, 70));
  for (int quality : {0, 101}) {
    auto refused = encode_jpeg(four, 2, 2, quality);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "JPEG quality must be between 1 and 100");
  }
  auto no_target = resize_rgba(four, 2, 2, 0, 3, ResizeFilter::Triangle);
  ASSERT_FALSE(no_target);
  EXPECT_EQ(no_target.error().message, "invalid resize target 0 x 3");
  auto bad_source = resize_rgba(short_by_one, 2, 2, 1, 1, ResizeFilter::Triangle);
  ASSERT_FALSE(bad_source);
  EXPECT_EQ(bad_source.error().message, "invalid RGBA buffer of 15 bytes for 2 x 2 pixels");
}

TEST(ResizeRgba, KeepsAFlatColourInEveryChannel) {
  const Bytes source = flat_rgba(10, 6, {12, 200, 77, 140});
  for (ResizeFilter filter : {ResizeFilter::Triangle, ResizeFilter::CatmullRom}) {
    // One size shrinks both sides, one enlarges both and one keeps them. Exact equality needs
    // filter weights that add up to one for each output pixel; otherwise a level such as 200 would
    // drift.
    for (auto [w, h] : {std::pair{3u, 5u}, std::pair{25u, 17u}, std::pair{10u, 6u}}) {
      auto resized = resize_rgba(source, 10, 6, w, h, filter);
      ASSERT_TRUE(resized) << resized.error().message;
      EXPECT_EQ(resized->width, w);
      EXPECT_EQ(resized->height, h);
      EXPECT_EQ(resized->pixels, flat_rgba(w, h, {12, 200, 77, 140})) << w << " x " << h;
    }
  }
}

TEST(ResizeRgba, FiltersHaveTheirOwnShape) {
  // Enlarging a step: the cubic overshoots on both sides of the edge, the linear one never
  // leaves the range of its inputs.
  const Bytes step = row_of({50, 50, 50, 50, 200, 200, 200, 200});
  // The levels 50 and 200 leave room below and above, so an overshoot shows up instead of being
  // lost to clamping at 0 or 255.
  auto cubic = resize_rgba(step, 8, 1, 32, 1, ResizeFilter::CatmullRom);
  auto linear = resize_rgba(step, 8, 1, 32, 1, ResizeFilter::Triangle);
  ASSERT_TRUE(cubic && linear);
  std::vector<std::uint8_t> cubic_levels, linear_levels;
  for (std::size_t i = 0; i < 32; ++i) {
    cubic_levels.push_back(cubic->pixels[i * 4]);
    linear_levels.push_back(linear->pixels[i * 4]);
  }
  EXPECT_LT(*std::min_element(cubic_levels.begin(), cubic_levels.end()), 50);
  EXPECT_GT(*std::max_element(cubic_levels.begin(), cubic_levels.end()), 200);
  EXPECT_TRUE(std::is_sorted(linear_levels.begin(), linear_levels.end()));
  EXPECT_EQ(linear_levels.front(), 50);
  EXPECT_EQ(linear_levels.back(), 200);

  // Shrinking by three widens the filter over three source pixels: the bright middle column
  // of each cell is averaged with its dark neighbours instead of being picked.
  const Bytes stripes = row_of({0, 255, 0, 0, 255, 0, 0, 255, 0});
  auto shrunk = resize_rgba(stripes, 9, 1, 3, 1, ResizeFilter::Triangle);
  ASSERT_TRUE(shrunk);
  // Byte 4 is the red of the second output pixel, centred on source column 4. Triangle weights
  // 1/3, 2/3, 1, 2/3, 1/3 add up to 3 and only the centre is bright, so the level is about 255 / 3
  // = 85; picking the column would give 255.
  EXPECT_GT(shrunk->pixels[4], 60);
  EXPECT_LT(shrunk->pixels[4], 140);
}

}  // namespace
}  // namespace vantrel::image
