/*
 * Checks telling image formats apart and decoding PNG, JPEG and WebP into 8-bit RGBA, including
 * the refusal of damaged and oversized files. The helpers encode small pictures in memory with
 * libpng, TurboJPEG and libwebp, so no picture files are needed. The claiming helpers then patch
 * the sides in a finished file's header, which lets a small file claim a huge picture. The tests
 * decode these bytes and compare pixels, exactly for lossless formats and within a tolerance for
 * lossy ones, or look at the error.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <cstdlib>
#include <cstring>

#include "vantrel/image/image.hpp"

namespace vantrel::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A small picture with distinct values in every channel, alpha included.
Bytes gradient_rgba(std::uint32_t width, std::uint32_t height) {
  // The width is widened first so that the product is not worked out in 32 bits.
  Bytes pixels(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &pixels[(std::size_t{y} * width + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 16);
      p[1] = static_cast<std::uint8_t>(y * 16);
      p[2] = static_cast<std::uint8_t>(x * 7 + y * 3);
      // Up to 16 x 16 the alpha stays above zero, with 255 - 15 * 15 = 30 as the lowest. By
      // default libwebp may change the colour under fully transparent pixels, which would break a
      // byte-exact comparison.
      p[3] = static_cast<std::uint8_t>(255 - x * y);
    }
  }
  return pixels;
}

// PNG through libpng's own writer, in any of its simple formats.
Bytes write_png(const void* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t format,
                const void* colormap = nullptr, std::uint32_t colormap_entries = 0) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  image.colormap_entries = colormap_entries;
  png_alloc_size_t size = 0;
  // Without a buffer this call only sets size, and the second one writes. The 0 before pixels
  // keeps 16-bit samples from being reduced to 8 bits, and the 0 after it means rows without
  // padding.
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, colormap));
  Bytes out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, colormap));
  out.resize(size);
  return out;
}

Bytes write_jpeg(const Bytes& rgba, std::uint32_t width, std::uint32_t height) {
  tjhandle handle = tjInitCompress();
  // A null buffer makes TurboJPEG allocate one, which tjFree has to release after the copy.
  unsigned char* data = nullptr;
  unsigned long size = 0;
  // Full-resolution colour and quality 95 keep the loss within the tolerance of the lossy test.
  // JPEG has no alpha, so the fourth byte of each pixel is ignored.
  EXPECT_EQ(tjCompress2(handle, rgba.data(), static_cast<int>(width), 0, static_cast<int>(height),
                        TJPF_RGBA, &data, &size, TJSAMP_444, 95, 0),
            0);
  Bytes out(data, data + size);
  tjFree(data);
  tjDestroy(handle);
  return out;
}

Bytes write_webp(const Bytes& rgba, std::uint32_t width, std::uint32_t height, bool lossless) {
  std::uint8_t* data = nullptr;
  const int stride = static_cast<int>(width * 4);
  const std::size_t size =
      lossless ? WebPEncodeLosslessRGBA(rgba.data(), static_cast<int>(width), static_cast<int>(height),
                                        stride, &data)
               : WebPEncodeRGBA(rgba.data(), static_cast<int>(width), static_cast<int>(height), stride,
                                95, &data);
  Bytes out(data, data + size);
  // The buffer was allocated by libwebp, so its own function releases it once the bytes are
  // copied.
  WebPFree(data);
  return out;
}

// The CRC that PNG chunks carry, worked out bit by bit. 0u - (crc & 1) is all ones when the low
// bit is set and zero otherwise, so the polynomial is applied without a branch.
std::uint32_t crc32(const std::uint8_t* data, std::size_t length) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// PNG stores numbers high byte first: 20000 is 0x4E20 and becomes 00 00 4E 20.
void put_be32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// The same file with a header claiming another size (and a valid checksum).
Bytes png_claiming(Bytes png, std::uint32_t width, std::uint32_t height) {
  // Signature (8), IHDR length (4), "IHDR" (4), then width and height.
  put_be32(&png[16], width);
  put_be32(&png[20], height);
  // The checksum covers the chunk type and 13 data bytes, 12 to 28, so it must come after both
  // sides are written. With a stale one the file could fail for its checksum instead of its size.
  put_be32(&png[29], crc32(&png[12], 17));
  return png;
}

Bytes jpeg_claiming(Bytes jpeg, std::uint16_t width, std::uint16_t height) {
  // The search starts behind the two-byte start marker, and the bound keeps i + 8, the last byte
  // written, inside the file.
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // baseline frame header
      // Behind the marker come a two-byte length and one byte of precision, then the height before
      // the width, each high byte first.
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      return jpeg;
    }
  }
  // This records a failure without stopping the test, and the caller gets the file unchanged.
  ADD_FAILURE() << "no baseline frame header";
  return jpeg;
}

// A lossy WebP keeps its 14-bit sides right after the key-frame start code.
Bytes webp_claiming(Bytes webp, std::uint16_t width, std::uint16_t height) {
  EXPECT_EQ(std::memcmp(&webp[12], "VP8 ", 4), 0);
  EXPECT_EQ(webp[23], 0x9D);
  // Sides are stored low byte first, unlike in PNG and JPEG. 16383 is 0x3FFF, the largest 14-bit
  // value, and leaves the two scaling bits above it at zero.
  webp[26] = static_cast<std::uint8_t>(width);
  webp[27] = static_cast<std::uint8_t>(width >> 8);
  webp[28] = static_cast<std::uint8_t>(height);
  webp[29] = static_cast<std::uint8_t>(height >> 8);
  return webp;
}

TEST(SniffFormat, TellsFormatsByTheirLeadingBytes) {
  const Bytes rgba = gradient_rgba(4, 4);
  EXPECT_EQ(sniff_format(write_png(rgba.data(), 4, 4, PNG_FORMAT_RGBA)), ImageFormat::Png);
  EXPECT_EQ(sniff_format(write_jpeg(rgba, 4, 4)), ImageFormat::Jpeg);
  EXPECT_EQ(sniff_format(write_webp(rgba, 4, 4, true)), ImageFormat::WebP);

  // Several of these are near misses: 0xFF 0xD8 alone is too short for a JPEG, and RIFF counts
  // only with the full WEBP behind its size field.
  const std::vector<Bytes> unknown = {
      {},
      {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A},  // PNG signature cut short
      {0xFF, 0xD8},
      {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'},
      {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B'},
      {'G', 'I', 'F', '8', '9', 'a'},
  };
  for (const Bytes& bytes : unknown) {
    EXPECT_EQ(sniff_format(bytes), std::nullopt) << bytes.size() << " bytes";
    auto decoded = decode_image(bytes);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message, "unrecognised image format");
  }
}

TEST(DecodeImage, LosslessFormatsRoundTripEveryByte) {
  // Unequal, odd sides make swapped dimensions or a wrong row length show up in the comparison.
  const Bytes rgba = gradient_rgba(13, 7);
  for (const Bytes& file : {write_png(rgba.data(), 13, 7, PNG_FORMAT_RGBA), write_webp(rgba, 13, 7, true)}) {
    auto decoded = decode_image(file);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->width, 13u);
    EXPECT_EQ(decoded->height, 7u);
    EXPECT_EQ(decoded->pixels, rgba);
  }
}

TEST(DecodeImage, PngLayoutsBecomeRgba) {
  // Gray, 16-bit and palette files all come out as 8-bit RGBA with opaque alpha where the
  // file has none.
  const std::uint8_t gray[] = {0, 90, 180, 255};
  auto from_gray = decode_image(write_png(gray, 2, 2, PNG_FORMAT_GRAY));
  ASSERT_TRUE(from_gray) << from_gray.error().message;
  EXPECT_EQ(from_gray->pixels, (Bytes{0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255, 255, 255, 255, 255}));

  // 16-bit samples keep their high byte; no gamma curve is applied on the way.
  const std::uint16_t wide[] = {0xAB00, 0x1200, 0xFF00};
  auto from_wide = decode_image(write_png(wide, 1, 1, PNG_FORMAT_LINEAR_RGB));
  ASSERT_TRUE(from_wide) << from_wide.error().message;
  EXPECT_EQ(from_wide->pixels, (Bytes{0xAB, 0x12, 0xFF, 255}));

  const std::uint8_t palette[] = {10, 20, 30, 255, 200, 100, 50, 128};
  // Both palette entries are used twice, and the alpha of 128 in the second has to come through,
  // so the palette's transparency must be applied too.
  const std::uint8_t indices[] = {0, 1, 1, 0};
  auto from_palette = decode_image(write_png(indices, 2, 2, PNG_FORMAT_RGBA_COLORMAP, palette, 2));
  ASSERT_TRUE(from_palette) << from_palette.error().message;
  EXPECT_EQ(from_palette->pixels,
            (Bytes{10, 20, 30, 255, 200, 100, 50, 128, 200, 100, 50, 128, 10, 20, 30, 255}));
}

TEST(DecodeImage, LossyFormatsKeepSizeAndColour) {
  // A flat colour loses little more than rounding in the lossy formats, so a tolerance of 4 is
  // enough. Alpha is 255 because a decoded JPEG comes out opaque.
  Bytes flat(16 * 8 * 4);
  for (std::size_t i = 0; i < flat.size(); i += 4) {
    flat[i] = 200, flat[i + 1] = 100, flat[i + 2] = 50, flat[i + 3] = 255;
  }
  for (const Bytes& file : {write_jpeg(flat, 16, 8), write_webp(flat, 16, 8, false)}) {
    auto decoded = decode_image(file);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->width, 16u);
    EXPECT_EQ(decoded->height, 8u);
    ASSERT_EQ(decoded->pixels.size(), flat.size());
    for (std::size_t i = 0; i < flat.size(); ++i) {
      EXPECT_NEAR(decoded->pixels[i], flat[i], 4) << "byte " << i;
    }
  }
}

TEST(DecodeImage, DamagedFilesFailWithTheDecodersText) {
  const Bytes rgba = gradient_rgba(16, 16);
  const Bytes png = write_png(rgba.data(), 16, 16, PNG_FORMAT_RGBA);
  const Bytes webp = write_webp(rgba, 16, 16, true);
  Bytes bad_png_crc = png;
  // Byte 30 lies in the header's checksum, bytes 29 to 32, so the sides stay right and only the
  // check fails.
  bad_png_crc[30] ^= 0xFF;
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // The signature and the header chunk take 8 + 25 = 33 bytes, so the cut at 40 falls inside the
  // head of the next chunk.
  const Case cases[] = {
      {"PNG cut after its header", Bytes(png.begin(), png.begin() + 40)},
      {"PNG with a broken header checksum", bad_png_crc},
      {"JPEG marker then garbage", {0xFF, 0xD8, 0xFF, 0x00, 0x13, 0x37}},
      {"WebP cut after its header", Bytes(webp.begin(), webp.begin() + 24)},
      {"PNG header claiming zero sides", png_claiming(png, 0, 0)},
  };
  for (const Case& c : cases) {
    auto decoded = decode_image(c.bytes);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_FALSE(decoded.error().message.empty()) << c.name;
  }
}

TEST(DecodeImage, RefusesOversizedImagesBeforeDecoding) {
  const Bytes rgba = gradient_rgba(16, 16);
  Bytes opaque = rgba;  // without alpha, a lossy WebP is a bare key frame
  for (std::size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
  const std::string refusal_tail = "image needs more than the decoding limit of 536870912 bytes";
  // Each header claims a picture whose RGBA buffer alone is over 512 MiB; the body is far too
  // short for it, so only the refusal can produce this message.
  struct Case {
    const char* name;
    Bytes bytes;
    const char* size;
  };
  // 20000 * 20000 * 4 is 1600000000 bytes and 16383 * 16383 * 4 is 1073610756, both well over the
  // limit.
  const Case cases[] = {
      {"PNG", png_claiming(write_png(rgba.data(), 16, 16, PNG_FORMAT_RGBA), 20000, 20000), "20000 x 20000"},
      {"JPEG", jpeg_claiming(write_jpeg(rgba, 16, 16), 60000, 60000), "60000 x 60000"},
      {"WebP", webp_claiming(write_webp(opaque, 16, 16, false), 16383, 16383), "16383 x 16383"},
  };
  for (const Case& c : cases) {
    auto decoded = decode_image(c.bytes);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_EQ(decoded.error().message, std::string("a ") + c.size + " " + refusal_tail) << c.name;
  }
}

TEST(DecodeImage, LimitCountsTheDecodedBuffers) {
  // A 16 x 16 picture: 1024 bytes of RGBA; PNG also needs a row pointer per row, and
  // lossless WebP a second full-size picture.
  const Bytes rgba = gradient_rgba(16, 16);
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint64_t needed;
  };
  // With 8-byte pointers the PNG case comes to 1024 + 16 * 8 = 1152 bytes.
  const Case cases[] = {
      {"PNG", write_png(rgba.data(), 16, 16, PNG_FORMAT_RGBA), 1024 + 16 * sizeof(void*)},
      {"JPEG", write_jpeg(rgba, 16, 16), 1024},
      {"lossy WebP", write_webp(rgba, 16, 16, false), 1024},
      {"lossless WebP", write_webp(rgba, 16, 16, true), 2048},
  };
  for (const Case& c : cases) {
    // The limit is inclusive: exactly the needed number passes and one byte less is refused, which
    // pins the decoder's count from both sides.
    EXPECT_TRUE(decode_image(c.bytes, c.needed)) << c.name;
    auto refused = decode_image(c.bytes, c.needed - 1);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().message,
              "a 16 x 16 image needs more than the decoding limit of " + std::to_string(c.needed - 1) +
                  " bytes")
        << c.name;
  }
}

}  // namespace
}  // namespace vantrel::image
