// PNG and JPEG encoding into memory.

#include <png.h>
#include <turbojpeg.h>

#include <csetjmp>
#include <cstdio>

#include "buffer.hpp"
#include "png_errors.hpp"

namespace vantrel::image {
namespace {

struct PngWriter {
  std::vector<std::uint8_t>* output = nullptr;
  PngErrorText error{};
};

void png_append(png_structp png, png_bytep data, png_size_t length) {
  auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
  writer->output->insert(writer->output->end(), data, data + length);
}

void png_flush_nothing(png_structp) {}

struct PngWriteGuard {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriteGuard() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// Only trivially destructible locals below setjmp; the output belongs to the caller.
bool png_write_rows(PngWriter& writer, PngWriteGuard& guard, std::span<const std::uint8_t> rgba,
                    std::uint32_t width, std::uint32_t height) {
  if (setjmp(png_jmpbuf(guard.png))) {
    return false;
  }
  png_set_write_fn(guard.png, &writer, png_append, png_flush_nothing);
  png_set_IHDR(guard.png, guard.info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(guard.png, guard.info);
  for (std::uint32_t y = 0; y < height; ++y) {
    png_write_row(guard.png, rgba.data() + std::size_t{y} * width * 4);
  }
  png_write_end(guard.png, nullptr);
  return true;
}

struct TurboJpegCompressor {
  tjhandle handle = tjInitCompress();
  unsigned char* output = nullptr;
  ~TurboJpegCompressor() {
    tjFree(output);
    if (handle) tjDestroy(handle);
  }
};

}  // namespace

Result<std::vector<std::uint8_t>, ImageError> encode_png(std::span<const std::uint8_t> rgba,
                                                         std::uint32_t width, std::uint32_t height,
                                                         std::size_t reserve_bytes) {
  if (auto valid = check_rgba_buffer(rgba, width, height); !valid) return fail(valid.error());
  std::vector<std::uint8_t> output;
  output.reserve(reserve_bytes);
  PngWriter writer{&output};
  PngWriteGuard guard;
  guard.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer.error, png_keep_error_and_jump, png_ignore_warning);
  if (guard.png) guard.info = png_create_info_struct(guard.png);
  if (!guard.png || !guard.info) return fail(ImageError{"out of memory creating the PNG encoder"});
  if (!png_write_rows(writer, guard, rgba, width, height)) {
    return fail(ImageError{writer.error.text});
  }
  return output;
}

Result<std::vector<std::uint8_t>, ImageError> encode_jpeg(std::span<const std::uint8_t> rgba,
                                                          std::uint32_t width, std::uint32_t height,
                                                          int quality) {
  if (auto valid = check_rgba_buffer(rgba, width, height); !valid) return fail(valid.error());
  if (quality < 1 || quality > 100) {
    return fail(ImageError{"JPEG quality must be between 1 and 100"});
  }
  TurboJpegCompressor compressor;
  if (!compressor.handle) return fail(ImageError{tjGetErrorStr2(nullptr)});
  unsigned long size = 0;
  // RGBX reads the fourth byte as padding, so the alpha bytes are dropped without a copy.
  if (tjCompress2(compressor.handle, rgba.data(), static_cast<int>(width), 0, static_cast<int>(height),
                  TJPF_RGBX, &compressor.output, &size, TJSAMP_444, quality, 0) != 0) {
    return fail(ImageError{tjGetErrorStr2(compressor.handle)});
  }
  return std::vector<std::uint8_t>(compressor.output, compressor.output + size);
}

}  // namespace vantrel::image
