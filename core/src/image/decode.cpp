// Decoding by content: the leading bytes pick the decoder, the header gives the size, and
// the size is checked against the limit before any pixel buffer exists.

#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <csetjmp>
#include <cstring>
#include <memory>

#include <fmt/core.h>

#include "png_errors.hpp"
#include "vantrel/image/image.hpp"

namespace vantrel::image {
namespace {

constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix,
                 std::size_t at = 0) {
  return bytes.size() >= at + prefix.size() &&
         std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

std::span<const std::uint8_t> ascii(const char* text) {
  return {reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)};
}

// Bytes of the RGBA output plus any full-size working buffer the decoder keeps; nothing
// when the product does not fit in 64 bits.
std::optional<std::uint64_t> buffer_bytes(std::uint64_t width, std::uint64_t height,
                                          std::uint64_t bytes_per_pixel, std::uint64_t extra = 0) {
  std::uint64_t pixels = 0;
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(width, height, &pixels) ||
      __builtin_mul_overflow(pixels, bytes_per_pixel, &bytes) ||
      __builtin_add_overflow(bytes, extra, &bytes)) {
    return std::nullopt;
  }
  return bytes;
}

Result<void, ImageError> check_limit(std::uint32_t width, std::uint32_t height,
                                     std::optional<std::uint64_t> needed, std::uint64_t limit) {
  if (width == 0 || height == 0) {
    return fail(ImageError{fmt::format("image has no pixels ({} x {})", width, height)});
  }
  if (!needed || *needed > limit) {
    return fail(ImageError{fmt::format(
        "a {} x {} image needs more than the decoding limit of {} bytes", width, height, limit)});
  }
  return {};
}

// ---- PNG ----

struct PngReader {
  std::span<const std::uint8_t> input;
  std::size_t position = 0;
  PngErrorText error{};
};

void png_read_input(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
  if (reader->input.size() - reader->position < length) {
    png_error(png, "unexpected end of PNG data");
  }
  std::memcpy(out, reader->input.data() + reader->position, length);
  reader->position += length;
}

struct PngReadGuard {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReadGuard() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Everything that may longjmp lives below setjmp here; the objects it fills (image, rows)
// belong to the caller, so no destructor is skipped.
bool png_decode_into(PngReader& reader, PngReadGuard& guard, RgbaImage& image,
                     std::vector<png_bytep>& rows, std::uint64_t limit, std::string& refusal) {
  if (setjmp(png_jmpbuf(guard.png))) {
    return false;
  }
  png_set_read_fn(guard.png, &reader, png_read_input);
  png_read_info(guard.png, guard.info);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int color_type = 0;
  png_get_IHDR(guard.png, guard.info, &width, &height, &bit_depth, &color_type, nullptr, nullptr,
               nullptr);
  {
    // Scoped so that nothing with a destructor is alive when libpng jumps back.
    const std::uint64_t row_pointers = std::uint64_t{height} * sizeof(png_bytep);
    auto allowed = check_limit(width, height, buffer_bytes(width, height, 4, row_pointers), limit);
    if (!allowed) {
      refusal = allowed.error().message;
      return false;
    }
  }
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(guard.png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(guard.png);
  if (png_get_valid(guard.png, guard.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(guard.png);
  if (bit_depth == 16) png_set_strip_16(guard.png);
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(guard.png);
  }
  png_set_filler(guard.png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(guard.png);
  png_read_update_info(guard.png, guard.info);
  if (png_get_rowbytes(guard.png, guard.info) != std::size_t{width} * 4) {
    png_error(guard.png, "unsupported PNG pixel layout");
  }
  image.width = width;
  image.height = height;
  image.pixels.resize(std::size_t{width} * height * 4);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) {
    rows[y] = image.pixels.data() + std::size_t{y} * width * 4;
  }
  png_read_image(guard.png, rows.data());
  png_read_end(guard.png, nullptr);
  return true;
}

Result<RgbaImage, ImageError> decode_png(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
  PngReader reader{bytes};
  PngReadGuard guard;
  guard.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader.error, png_keep_error_and_jump, png_ignore_warning);
  if (guard.png) guard.info = png_create_info_struct(guard.png);
  if (!guard.png || !guard.info) return fail(ImageError{"out of memory creating the PNG decoder"});
  RgbaImage image;
  std::vector<png_bytep> rows;
  std::string refusal;
  if (!png_decode_into(reader, guard, image, rows, limit, refusal)) {
    return fail(ImageError{refusal.empty() ? std::string(reader.error.text) : refusal});
  }
  return image;
}

// ---- JPEG ----

struct TurboJpegHandle {
  tjhandle handle = tjInitDecompress();
  ~TurboJpegHandle() {
    if (handle) tjDestroy(handle);
  }
};

Result<RgbaImage, ImageError> decode_jpeg(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
  TurboJpegHandle decoder;
  if (!decoder.handle) return fail(ImageError{tjGetErrorStr2(nullptr)});
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  if (tjDecompressHeader3(decoder.handle, bytes.data(), bytes.size(), &width, &height, &subsampling,
                          &colorspace) != 0) {
    return fail(ImageError{tjGetErrorStr2(decoder.handle)});
  }
  auto allowed = check_limit(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                             buffer_bytes(width, height, 4), limit);
  if (!allowed) return fail(allowed.error());
  RgbaImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  image.pixels.resize(std::size_t(width) * height * 4);
  // A warning (such as a truncated scan, filled in by the decoder) still yields a whole image.
  if (tjDecompress2(decoder.handle, bytes.data(), bytes.size(), image.pixels.data(), width, 0,
                    height, TJPF_RGBA, 0) != 0 &&
      tjGetErrorCode(decoder.handle) != TJERR_WARNING) {
    return fail(ImageError{tjGetErrorStr2(decoder.handle)});
  }
  return image;
}

// ---- WebP ----

const char* webp_status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "WebP decoding failed: out of memory";
    case VP8_STATUS_INVALID_PARAM: return "WebP decoding failed: invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "WebP decoding failed: bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "WebP decoding failed: unsupported feature";
    case VP8_STATUS_SUSPENDED: return "WebP decoding failed: suspended";
    case VP8_STATUS_USER_ABORT: return "WebP decoding failed: user abort";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "WebP decoding failed: not enough data";
    case VP8_STATUS_OK: break;
  }
  return "WebP decoding failed";
}

Result<RgbaImage, ImageError> decode_webp(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
  WebPBitstreamFeatures features;
  if (VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
      status != VP8_STATUS_OK) {
    return fail(ImageError{webp_status_text(status)});
  }
  if (features.has_animation) {
    return fail(ImageError{webp_status_text(VP8_STATUS_UNSUPPORTED_FEATURE)});
  }
  const auto width = static_cast<std::uint32_t>(features.width);
  const auto height = static_cast<std::uint32_t>(features.height);
  // The lossless decoder keeps a full-size ARGB picture besides the output.
  const std::uint64_t per_pixel = features.format == 2 ? 8 : 4;
  auto allowed = check_limit(width, height, buffer_bytes(width, height, per_pixel), limit);
  if (!allowed) return fail(allowed.error());
  RgbaImage image{width, height, {}};
  image.pixels.resize(std::size_t{width} * height * 4);
  if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.pixels.data(), image.pixels.size(),
                          static_cast<int>(width * 4))) {
    return fail(ImageError{"WebP decoding failed: bitstream error"});
  }
  return image;
}

}  // namespace

std::optional<ImageFormat> sniff_format(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
  if (starts_with(bytes, kPngSignature)) return ImageFormat::Png;
  if (starts_with(bytes, kJpeg)) return ImageFormat::Jpeg;
  if (starts_with(bytes, ascii("RIFF")) && starts_with(bytes, ascii("WEBP"), 8)) {
    return ImageFormat::WebP;
  }
  return std::nullopt;
}

Result<RgbaImage, ImageError> decode_image(std::span<const std::uint8_t> bytes,
                                           std::uint64_t limit_bytes) {
  auto format = sniff_format(bytes);
  if (!format) return fail(ImageError{"unrecognised image format"});
  switch (*format) {
    case ImageFormat::Png: return decode_png(bytes, limit_bytes);
    case ImageFormat::Jpeg: return decode_jpeg(bytes, limit_bytes);
    case ImageFormat::WebP: return decode_webp(bytes, limit_bytes);
  }
  return fail(ImageError{"unrecognised image format"});
}

}  // namespace vantrel::image
