// Resampling on stb_image_resize, channel values taken as they are (no colour-space curve).

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include "stb_image_resize.h"

#include "buffer.hpp"

namespace vantrel::image {

Result<RgbaImage, ImageError> resize_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t new_width,
                                          std::uint32_t new_height, ResizeFilter filter) {
  if (auto valid = check_rgba_buffer(rgba, width, height); !valid) return fail(valid.error());
  std::size_t bytes = 0;
  if (new_width == 0 || new_height == 0 || new_width > INT_MAX || new_height > INT_MAX ||
      __builtin_mul_overflow(std::size_t{new_width} * new_height, std::size_t{4}, &bytes)) {
    return fail(ImageError{fmt::format("invalid resize target {} x {}", new_width, new_height)});
  }
  RgbaImage resized{new_width, new_height, std::vector<std::uint8_t>(bytes)};
  const stbir_filter kind = filter == ResizeFilter::Triangle ? STBIR_FILTER_TRIANGLE : STBIR_FILTER_CATMULLROM;
  if (!stbir_resize_uint8_generic(rgba.data(), static_cast<int>(width), static_cast<int>(height), 0,
                                  resized.pixels.data(), static_cast<int>(new_width),
                                  static_cast<int>(new_height), 0, 4, STBIR_ALPHA_CHANNEL_NONE, 0,
                                  STBIR_EDGE_CLAMP, kind, STBIR_COLORSPACE_LINEAR, nullptr)) {
    return fail(ImageError{"out of memory resizing an image"});
  }
  return resized;
}

}  // namespace vantrel::image
