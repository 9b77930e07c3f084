#include "vantrel/recording/frame_codec.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "vantrel/common/crypto.hpp"

namespace vantrel::recording {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Rgb {
  std::uint8_t r, g, b;
};

Bytes flat_frame(std::uint32_t width, std::uint32_t height, Rgb colour) {
  Bytes pixels(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = colour.r, pixels[i + 1] = colour.g, pixels[i + 2] = colour.b, pixels[i + 3] = 255;
  }
  return pixels;
}

void set_pixel(Bytes& frame, std::uint32_t width, std::uint32_t x, std::uint32_t y, Rgb colour) {
  std::uint8_t* p = &frame[(std::size_t{y} * width + x) * 4];
  p[0] = colour.r, p[1] = colour.g, p[2] = colour.b;
}

// Each pixel names its own position: R, G the low bytes of x and y, B their high bits.
Bytes position_frame(std::uint32_t width, std::uint32_t height) {
  Bytes frame(std::size_t{width} * height * 4, 255);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      set_pixel(frame, width, x, y,
                {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                 static_cast<std::uint8_t>((x >> 8) << 4 | (y >> 8))});
    }
  }
  return frame;
}

// ---- Sizes ----

TEST(EncodedFrameSize, FollowsTheQualityRowsAndMakesSidesEven) {
  struct Case {
    std::uint32_t width, height;
    CaptureQuality quality;
    FrameSize expected;
  };
  const Case cases[] = {
      {1920, 1080, CaptureQuality::Standard, {1920, 1080}},
      {3840, 2160, CaptureQuality::Standard, {1920, 1080}},
      {3840, 2160, CaptureQuality::High, {2560, 1440}},
      {3840, 2160, CaptureQuality::Native, {3840, 2160}},
      {5120, 2880, CaptureQuality::High, {2560, 1440}},
      {1080, 1920, CaptureQuality::Standard, {1080, 1920}},
      // Wide frames: the long edge limit follows the aspect, within the row's range.
      {5120, 1440, CaptureQuality::Standard, {3840, 1080}},
      {5120, 1440, CaptureQuality::Native, {5120, 1440}},
      {2560, 1080, CaptureQuality::Standard, {2560, 1080}},
      {10000, 1000, CaptureQuality::Standard, {3840, 384}},
      {1000, 10000, CaptureQuality::High, {512, 5120}},
      // An aspect of exactly 1.83 still uses the plain limit; just above it, the wide rule.
      {3660, 2000, CaptureQuality::Standard, {1920, 1048}},
      {3662, 2000, CaptureQuality::Standard, {1976, 1080}},
      // Odd sizes: scaled with rounding half away from zero, then evened.
      {1921, 1081, CaptureQuality::Standard, {1920, 1080}},
      {1001, 801, CaptureQuality::Standard, {1000, 800}},
      {3, 3, CaptureQuality::Standard, {2, 2}},
      {1, 1, CaptureQuality::Standard, {2, 2}},
      {1, 5, CaptureQuality::Standard, {2, 4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encoded_frame_size(c.width, c.height, c.quality), c.expected)
        << c.width << " x " << c.height << " at level " << static_cast<int>(c.quality);
  }
}

TEST(ThumbnailSize, FitsWithin320By180WithoutEnlarging) {
  struct Case {
    FrameSize encoded, expected;
  };
  const Case cases[] = {
      {{1920, 1080}, {320, 180}}, {{1080, 1920}, {101, 180}}, {{2, 2}, {2, 2}},
      {{3840, 1080}, {320, 90}},  {{100, 50}, {100, 50}},     {{2, 1000}, {1, 180}},
      {{1000, 800}, {225, 180}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(thumbnail_size(c.encoded), c.expected) << c.encoded.width << " x " << c.encoded.height;
  }
}

TEST(CaptureQualityFromSetting, KnownNamesOnly) {
  const std::pair<const char*, CaptureQuality> cases[] = {
      {"standard", CaptureQuality::Standard}, {"high", CaptureQuality::High},
      {"native", CaptureQuality::Native},     {"", CaptureQuality::Standard},
      {"High", CaptureQuality::Standard},     {"ultra", CaptureQuality::Standard},
  };
  for (auto [text, level] : cases) EXPECT_EQ(capture_quality_from_setting(text), level) << text;
}

// ---- The keyframe ----

// What a thumbnail's JPEG file says about itself, read marker by marker up to the scan.
struct JpegLayout {
  int frame_marker = 0;
  int precision = 0;
  std::vector<std::pair<int, int>> components;  // sampling byte, quantisation table
  std::map<int, std::vector<int>> quant_tables;  // in file (zig-zag) order
  std::map<int, std::pair<std::vector<int>, std::vector<int>>> huffman;  // class*16+id: counts, values
  bool jfif = false;
  int density_units = -1, x_density = 0, y_density = 0;
};

JpegLayout read_jpeg_layout(const Bytes& jpeg) {
  JpegLayout layout;
  EXPECT_TRUE(jpeg.size() > 4 && jpeg[0] == 0xFF && jpeg[1] == 0xD8);
  std::size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    EXPECT_EQ(jpeg[at], 0xFF);
    const int marker = jpeg[at + 1];
    const std::size_t length = jpeg[at + 2] << 8 | jpeg[at + 3];
    const std::uint8_t* body = &jpeg[at + 4];
    if (at + 2 + length > jpeg.size()) break;
    if (marker == 0xDA) break;
    if (marker == 0xE0 && std::memcmp(body, "JFIF\0", 5) == 0) {
      layout.jfif = true;
      layout.density_units = body[7];
      layout.x_density = body[8] << 8 | body[9];
      layout.y_density = body[10] << 8 | body[11];
    } else if (marker == 0xDB) {
      for (std::size_t i = 0; i + 65 <= length - 2; i += 65) {
        EXPECT_EQ(body[i] >> 4, 0) << "8-bit tables";
        layout.quant_tables[body[i] & 15] = std::vector<int>(body + i + 1, body + i + 65);
      }
    } else if (marker == 0xC4) {
      for (std::size_t i = 0; i < length - 2;) {
        std::vector<int> counts(body + i + 1, body + i + 17);
        int total = 0;
        for (int n : counts) total += n;
        layout.huffman[body[i]] = {counts, std::vector<int>(body + i + 17, body + i + 17 + total)};
        i += 17 + total;
      }
    } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      layout.frame_marker = marker;
      layout.precision = body[0];
      for (int c = 0; c < body[5]; ++c) layout.components.emplace_back(body[7 + c * 3], body[8 + c * 3]);
    }
    at += 2 + length;
  }
  return layout;
}

// The quantisation tables of ITU-T T.81 Annex K, row by row, and the zig-zag scan.
constexpr int kLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr int kChrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                  24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
constexpr int kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

std::vector<int> quality_70_table(const int (&table)[64]) {
  std::vector<int> scaled;
  for (int z = 0; z < 64; ++z) scaled.push_back(std::clamp((table[kZigZag[z]] * 60 + 50) / 100, 1, 255));
  return scaled;
}

TEST(EncodeFrame, ThumbnailIsBaselineJpegAtQuality70WithoutSubsampling) {
  auto frame = encode_frame(position_frame(640, 360), 640, 360, CaptureQuality::Standard);
  ASSERT_TRUE(frame) << frame.error().message;
  JpegLayout layout = read_jpeg_layout(frame->thumbnail_jpeg);
  EXPECT_EQ(layout.frame_marker, 0xC0) << "baseline sequential";
  EXPECT_EQ(layout.precision, 8);
  EXPECT_EQ(layout.components, (std::vector<std::pair<int, int>>{{0x11, 0}, {0x11, 1}, {0x11, 1}}));
  ASSERT_EQ(layout.quant_tables.size(), 2u);
  EXPECT_EQ(layout.quant_tables[0], quality_70_table(kLuminance));
  EXPECT_EQ(layout.quant_tables[1], quality_70_table(kChrominance));
  EXPECT_TRUE(layout.jfif);
  EXPECT_EQ(layout.density_units, 0);
  EXPECT_EQ(layout.x_density, 1);
  EXPECT_EQ(layout.y_density, 1);
  // The standard tables of Annex K: their code-length counts, and the symbols of the DC ones.
  std::vector<int> dc_symbols(12);
  for (int i = 0; i < 12; ++i) dc_symbols[i] = i;
  ASSERT_EQ(layout.huffman.size(), 4u);
  EXPECT_EQ(layout.huffman[0x00].first, (std::vector<int>{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(layout.huffman[0x00].second, dc_symbols);
  EXPECT_EQ(layout.huffman[0x01].first, (std::vector<int>{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(layout.huffman[0x01].second, dc_symbols);
  EXPECT_EQ(layout.huffman[0x10].first, (std::vector<int>{0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d}));
  EXPECT_EQ(layout.huffman[0x11].first, (std::vector<int>{0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}));
}

TEST(EncodeFrame, ProducesDecodableImagesOfTheStatedSizes) {
  struct Case {
    std::uint32_t width, height;
    CaptureQuality quality;
    FrameSize stored, thumbnail;
  };
  const Case cases[] = {
      {1920, 1080, CaptureQuality::Standard, {1920, 1080}, {320, 180}},
      {3840, 2160, CaptureQuality::Standard, {1920, 1080}, {320, 180}},
      {1001, 801, CaptureQuality::Standard, {1000, 800}, {225, 180}},
      {321, 181, CaptureQuality::Standard, {320, 180}, {320, 180}},  // the resized pixels as they are
      {2, 2, CaptureQuality::Native, {2, 2}, {2, 2}},
      {1, 1, CaptureQuality::Standard, {2, 2}, {2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    const Bytes input = position_frame(c.width, c.height);
    auto frame = encode_frame(input, c.width, c.height, c.quality);
    ASSERT_TRUE(frame) << frame.error().message;
    EXPECT_EQ((FrameSize{frame->width, frame->height}), c.stored);
    EXPECT_EQ(frame->digest, crypto::sha256(input));
    EXPECT_EQ(frame->signature, *frame_signature(input, c.width, c.height));

    // A bare lossy key frame: no alpha, no extended header.
    ASSERT_GT(frame->webp.size(), 16u);
    EXPECT_EQ(std::string(frame->webp.begin() + 12, frame->webp.begin() + 16), "VP8 ");
    auto webp = decode_frame_to_rgba(frame->webp);
    ASSERT_TRUE(webp) << webp.error().message;
    EXPECT_EQ((FrameSize{webp->width, webp->height}), c.stored);
    auto thumbnail = decode_frame_to_rgba(frame->thumbnail_jpeg);
    ASSERT_TRUE(thumbnail) << thumbnail.error().message;
    EXPECT_EQ((FrameSize{thumbnail->width, thumbnail->height}), c.thumbnail);
  }
}

TEST(EncodeFrame, KeepsTheColoursOfThePicture) {
  // Left half blue, right half orange: both images keep that layout after resizing.
  Bytes input = flat_frame(1200, 600, {20, 60, 200});
  for (std::uint32_t y = 0; y < 600; ++y) {
    for (std::uint32_t x = 600; x < 1200; ++x) set_pixel(input, 1200, x, y, {240, 140, 20});
  }
  auto frame = encode_frame(input, 1200, 600, CaptureQuality::Standard);
  ASSERT_TRUE(frame) << frame.error().message;
  for (const Bytes* file : {&frame->webp, &frame->thumbnail_jpeg}) {
    auto decoded = decode_frame_to_rgba(*file);
    ASSERT_TRUE(decoded);
    const std::uint32_t w = decoded->width;
    const std::uint32_t y = decoded->height / 2;
    const std::uint8_t* left = &decoded->pixels[(std::size_t{y} * w + w / 4) * 4];
    const std::uint8_t* right = &decoded->pixels[(std::size_t{y} * w + w * 3 / 4) * 4];
    EXPECT_NEAR(left[0], 20, 8);
    EXPECT_NEAR(left[2], 200, 8);
    EXPECT_NEAR(right[0], 240, 8);
    EXPECT_NEAR(right[1], 140, 8);
  }
}

TEST(EncodeFrame, CopiesAKnownSignatureAndDigest) {
  FrameSignature signature{};
  signature.fill(-5);
  FrameDigest digest{};
  digest.fill(0xAB);
  const Bytes input = flat_frame(8, 6, {1, 2, 3});
  auto frame = encode_frame(input, 8, 6, CaptureQuality::Standard, signature, digest);
  ASSERT_TRUE(frame) << frame.error().message;
  EXPECT_EQ(frame->signature, signature);
  EXPECT_EQ(frame->digest, digest);
}

TEST(FrameCodec, RefusesInvalidBuffersNamingTheirSize) {
  const Bytes short_by_one(4 * 3 * 4 - 1);
  struct Case {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width, height;
    const char* message;
  };
  const Case cases[] = {
      {short_by_one, 4, 3, "invalid RGBA frame buffer dimensions 4x3 for 47 bytes"},
      {{}, 0, 0, "invalid RGBA frame buffer dimensions 0x0 for 0 bytes"},
      {short_by_one, 0, 3, "invalid RGBA frame buffer dimensions 0x3 for 47 bytes"},
  };
  for (const Case& c : cases) {
    auto encoded = encode_frame(c.rgba, c.width, c.height, CaptureQuality::Standard);
    auto signature = frame_signature(c.rgba, c.width, c.height);
    auto sample = sample_thumbnail(c.rgba, c.width, c.height);
    for (const ImageCodecError& error : {encoded.error(), signature.error(), sample.error()}) {
      EXPECT_EQ(error.kind, ImageCodecErrorKind::InvalidDimensions);
      EXPECT_EQ(error.message, c.message);
    }
    EXPECT_TRUE(is_blank_frame(c.rgba, c.width, c.height));
  }
  auto webp = encode_webp(short_by_one, 4, 3, CaptureQuality::Standard);
  ASSERT_FALSE(webp);
  EXPECT_EQ(webp.error().kind, ImageCodecErrorKind::WebpEncoding);
  EXPECT_EQ(webp.error().message, "WebP encoding failed");
}

// ---- Stored frames ----

TEST(StoredFrames, DecodeAndConvertToPng) {
  auto frame = encode_frame(position_frame(64, 40), 64, 40, CaptureQuality::Standard);
  ASSERT_TRUE(frame);
  auto decoded = decode_frame_to_rgba(frame->webp);
  ASSERT_TRUE(decoded) << decoded.error().message;
  auto png = convert_frame_image(frame->webp);
  ASSERT_TRUE(png) << png.error().message;
  EXPECT_EQ(image::sniff_format(*png), image::ImageFormat::Png);
  auto from_png = decode_frame_to_rgba(*png);
  ASSERT_TRUE(from_png);
  EXPECT_EQ(from_png->pixels, decoded->pixels);

  // The thumbnail with its frame header claiming 60000 x 60000 pixels: over 512 MiB of RGBA.
  Bytes huge = frame->thumbnail_jpeg;
  const std::uint8_t baseline_frame[] = {0xFF, 0xC0};
  const auto header = std::search(huge.begin(), huge.end(), std::begin(baseline_frame), std::end(baseline_frame));
  ASSERT_NE(header, huge.end());
  header[5] = header[7] = 0xEA;  // 60000 = 0xEA60, height then width
  header[6] = header[8] = 0x60;
  for (auto error : {decode_frame_to_rgba(huge).error(), convert_frame_image(huge).error()}) {
    EXPECT_EQ(error.kind, ImageCodecErrorKind::Decoding);
    EXPECT_EQ(error.message,
              "image decoding failed: a 60000 x 60000 image needs more than the decoding limit of "
              "536870912 bytes");
  }

  const Bytes garbage = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  for (auto error : {decode_frame_to_rgba(garbage).error(), convert_frame_image(garbage).error()}) {
    EXPECT_EQ(error.kind, ImageCodecErrorKind::Decoding);
    EXPECT_EQ(error.message, "image decoding failed: unrecognised image format");
  }
}

// ---- The visual signature ----

struct ReferencePicture {
  const char* name;
  std::uint32_t width, height;
  Bytes pixels;
  FrameSignature signature;
};

// Three fixed pictures with signatures worked out independently of this code, step by step in
// single precision.
std::vector<ReferencePicture> reference_pictures() {
  std::vector<ReferencePicture> pictures;
  Bytes ramps = flat_frame(64, 48, {0, 0, 0});
  for (std::uint32_t y = 0; y < 48; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) {
      set_pixel(ramps, 64, x, y,
                {static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 5),
                 static_cast<std::uint8_t>((x + y) * 3)});
    }
  }
  pictures.push_back({"ramps", 64, 48, std::move(ramps),
                      {118, -23, -2, -2, 0, -1, 0, 0, -40, -4, 2, -1, 0, 0, 0, 0, -1, 2, 0, -1, 1, -1,
                       0, 0, -5, 0, -1, 1, -1, 1, 0, 0, 0, 0, 0, -1, 0, 0, -1, 1, -2, 0, 0, 0, 0, -1,
                       1, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0}});
  Bytes desktop = flat_frame(1920, 1080, {30, 30, 30});
  for (std::uint32_t y = 0; y < 1080; ++y) {
    for (std::uint32_t x = 0; x < 1920; ++x) {
      if (y < 108) {
        set_pixel(desktop, 1920, x, y, {0, 120, 215});
      } else if (x >= 960) {
        set_pixel(desktop, 1920, x, y, {220, 220, 230});
      }
    }
  }
  pictures.push_back({"desktop", 1920, 1080, std::move(desktop),
                      {103, -64, 0, 22, 0, -13, 0, 10, -4, 13, 0, -4, 0, 3, 0, -2, -4, 12, 0, -4, 0, 2,
                       0, -2, -4, 10, 0, -3, 0, 2, 0, -2, -3, 8, 0, -3, 0, 2, 0, -1, -2, 6, 0, -2, 0, 1,
                       0, -1, -1, 4, 0, -1, 0, 1, 0, -1, -1, 2, 0, -1, 0, 0, 0, 0}});
  Bytes checks = flat_frame(37, 23, {0, 0, 255});
  for (std::uint32_t y = 0; y < 23; ++y) {
    for (std::uint32_t x = 0; x < 37; ++x) {
      if ((x / 4 + y / 4) % 2) set_pixel(checks, 37, x, y, {255, 0, 0});
    }
  }
  pictures.push_back({"odd-sized checks", 37, 23, std::move(checks),
                      {124, 0, 0, 0, 0, 0, 0, 0, -2, 0, -1, -1, -2, 3, -2, 0, -3, -1, -2, -1, -3, 3,
                       -2, 0, -5, -1, -3, -2, -4, 5, -4, 1, 0, 0, 0, 0, 0, 0, 0, 0, -9, -2, -6, -3, -8,
                       10, -7, 1, 5, 1, 3, 2, 4, -5, 4, -1, 6, 1, 4, 2, 5, -6, 5, -1}});
  return pictures;
}

TEST(FrameSignature, MatchesReferencePictures) {
  for (const ReferencePicture& picture : reference_pictures()) {
    auto signature = frame_signature(picture.pixels, picture.width, picture.height);
    ASSERT_TRUE(signature) << picture.name;
    EXPECT_EQ(*signature, picture.signature) << picture.name;
  }
}

TEST(FrameSignature, BlackIsZeroAndFlatColoursAreTheMeanTermAlone) {
  auto black = frame_signature(flat_frame(50, 30, {0, 0, 0}), 50, 30);
  ASSERT_TRUE(black);
  EXPECT_EQ(*black, FrameSignature{});
  FrameSignature mean_only{};
  mean_only[0] = 127;
  for (Rgb colour : {Rgb{1, 0, 0}, Rgb{0, 0, 9}, Rgb{128, 128, 128}, Rgb{255, 255, 255}, Rgb{12, 250, 3}}) {
    auto flat = frame_signature(flat_frame(33, 17, colour), 33, 17);
    ASSERT_TRUE(flat);
    EXPECT_EQ(*flat, mean_only) << int(colour.r) << "," << int(colour.g) << "," << int(colour.b);
  }
}

TEST(SignatureDistance, RangesFromAlikeToOpposite) {
  const FrameSignature black{};
  FrameSignature grey{};
  grey[0] = 127;
  EXPECT_EQ(signature_distance(black, black), 0.0f);
  EXPECT_EQ(signature_distance(black, grey), 1.0f);
  EXPECT_EQ(signature_distance(grey, black), 1.0f);
  const auto pictures = reference_pictures();
  for (const ReferencePicture& picture : pictures) {
    FrameSignature negated;
    std::transform(picture.signature.begin(), picture.signature.end(), negated.begin(),
                   [](std::int8_t v) { return static_cast<std::int8_t>(-v); });
    EXPECT_LT(signature_distance(picture.signature, picture.signature), 1e-6f) << picture.name;
    EXPECT_NEAR(signature_distance(picture.signature, negated), 2.0f, 1e-6f) << picture.name;
  }
  // Different layouts are far apart; the admission threshold is 0.085.
  EXPECT_GT(signature_distance(pictures[0].signature, pictures[1].signature), 0.085f);
  EXPECT_GT(signature_distance(pictures[1].signature, pictures[2].signature), 0.085f);
}

// ---- The blank test ----

TEST(IsBlankFrame, AllowsAtMostTwoFaintSamples) {
  // A 64 x 64 frame samples the pixels at odd coordinates: (1, 1), (3, 1), (5, 1) ...
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> at;
    Rgb colour;
    bool blank;
  };
  const Case cases[] = {
      {"all black", {}, {0, 0, 0}, true},
      {"two faint samples", {{1, 1}, {63, 63}}, {10, 10, 10}, true},
      {"three faint samples", {{1, 1}, {3, 1}, {63, 63}}, {10, 10, 10}, false},
      {"three barely bright samples", {{1, 1}, {3, 1}, {5, 1}}, {4, 4, 4}, false},
      {"one sample of 11", {{31, 31}}, {0, 11, 0}, false},
      {"two samples of 10 in one channel", {{1, 1}, {3, 1}}, {0, 0, 10}, true},
      {"many samples of 3", {{1, 1}, {3, 1}, {5, 1}, {7, 1}, {9, 9}}, {3, 3, 3}, true},
      {"white pixels between samples", {{0, 0}, {2, 2}, {4, 4}, {62, 62}}, {255, 255, 255}, true},
  };
  for (const Case& c : cases) {
    Bytes frame = flat_frame(64, 64, {0, 0, 0});
    for (auto [x, y] : c.at) set_pixel(frame, 64, x, y, c.colour);
    EXPECT_EQ(is_blank_frame(frame, 64, 64), c.blank) << c.name;
  }
  EXPECT_FALSE(is_blank_frame(flat_frame(1920, 1080, {40, 40, 40}), 1920, 1080));
  EXPECT_TRUE(is_blank_frame(flat_frame(1920, 1080, {0, 0, 0}), 1920, 1080));
}

TEST(IsBlankFrame, TreatsBadBuffersAsBlank) {
  const Bytes lit = flat_frame(8, 8, {200, 200, 200});
  EXPECT_FALSE(is_blank_frame(lit, 8, 8));
  EXPECT_TRUE(is_blank_frame(std::span(lit).first(lit.size() - 1), 8, 8));
  EXPECT_TRUE(is_blank_frame(lit, 8, 7));
  EXPECT_TRUE(is_blank_frame(lit, 0, 8));
  EXPECT_TRUE(is_blank_frame({}, 0, 0));
  EXPECT_TRUE(is_blank_frame(lit, 1u << 31, 1u << 31));  // more pixels than 62 bits count
}

// ---- The change sample and the pixel change test ----

TEST(SampleThumbnail, PicksTheCentreOfEachCell) {
  auto sample = sample_thumbnail(position_frame(1920, 1080), 1920, 1080);
  ASSERT_TRUE(sample) << sample.error().message;
  ASSERT_EQ(sample->width, 320u);
  ASSERT_EQ(sample->height, 180u);
  ASSERT_EQ(sample->rgb.size(), 320u * 180 * 3);
  // Cells are 6 x 6 source pixels; the centre of cell (j, v) is (6j + 3, 6v + 3).
  for (auto [j, v] : {std::pair{0u, 0u}, std::pair{1u, 2u}, std::pair{319u, 179u}, std::pair{200u, 100u}}) {
    const std::uint32_t x = 6 * j + 3, y = 6 * v + 3;
    const std::uint8_t* p = &sample->rgb[(std::size_t{v} * 320 + j) * 3];
    EXPECT_EQ(p[0], x & 255);
    EXPECT_EQ(p[1], y & 255);
    EXPECT_EQ(p[2], (x >> 8) << 4 | (y >> 8));
  }
  // A small frame is taken whole, without its alpha.
  const Bytes small = position_frame(100, 50);
  auto whole = sample_thumbnail(small, 100, 50);
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->width, 100u);
  ASSERT_EQ(whole->height, 50u);
  for (std::size_t i = 0; i < 100 * 50; ++i) {
    ASSERT_EQ(0, std::memcmp(&whole->rgb[i * 3], &small[i * 4], 3)) << "pixel " << i;
  }
  auto portrait = sample_thumbnail(position_frame(1080, 1920), 1080, 1920);
  ASSERT_TRUE(portrait);
  EXPECT_EQ(portrait->width, 101u);
  EXPECT_EQ(portrait->height, 180u);
}

TEST(FrameSamplesDiffer, IgnoresTheEdgeBandsAndNeedsEnoughChangedPixels) {
  // 320 x 180 samples of a 1080-pixel frame: at scale 1000 rows 0..5 and 174..179 are ignored
  // and 17 changed pixels are needed; at scale 2000 the band is 11 rows and 16 are needed.
  const Bytes previous(320 * 180 * 3, 100);
  struct Case {
    const char* name;
    std::uint32_t row, pixels, scale;
    std::uint8_t level;
    bool differ;
  };
  const Case cases[] = {
      {"17 pixels in the first counted row", 6, 17, 1000, 121, true},
      {"16 pixels are too few", 6, 16, 1000, 121, false},
      {"the top band", 5, 40, 1000, 121, false},
      {"the last counted row", 173, 17, 1000, 121, true},
      {"the bottom band", 174, 40, 1000, 121, false},
      {"a difference of exactly 20", 90, 40, 1000, 120, false},
      {"a darker difference of 21", 90, 17, 1000, 79, true},
      {"the wider band at scale 2000", 10, 40, 2000, 121, false},
      {"below the wider band", 11, 16, 2000, 121, true},
      {"a scale under 100 % keeps the 100 % band", 5, 40, 500, 121, false},
      {"a scale over 400 % counts as 400 %", 22, 17, 8000, 121, true},
  };
  for (const Case& c : cases) {
    Bytes current = previous;
    for (std::uint32_t x = 0; x < c.pixels; ++x) current[(std::size_t{c.row} * 320 + x) * 3 + 1] = c.level;
    EXPECT_EQ(frame_samples_differ(previous, current, 320, 180, 1080, c.scale), c.differ) << c.name;
  }
}

TEST(FrameSamplesDiffer, SmallOrMismatchedSamples) {
  const Bytes a(320 * 3, 50);
  Bytes b = a;
  b[7] = 51;
  // One row leaves nothing between the bands: any differing byte counts.
  EXPECT_TRUE(frame_samples_differ(a, b, 320, 1, 1080, 1000));
  EXPECT_FALSE(frame_samples_differ(a, a, 320, 1, 1080, 1000));
  EXPECT_TRUE(frame_samples_differ(a, a, 320, 2, 1080, 1000));
  EXPECT_TRUE(frame_samples_differ(a, std::span(a).first(a.size() - 1), 320, 1, 1080, 1000));
  EXPECT_TRUE(frame_samples_differ({}, {}, 0, 0, 1080, 1000));
  EXPECT_FALSE(frame_samples_differ(a, a, 320, 1, 0, 1000));
}

}  // namespace
}  // namespace vantrel::recording
