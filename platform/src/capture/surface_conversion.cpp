#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "vantrel/platform/capture_display.hpp"

namespace vantrel::platform {
namespace {

float half_to_float(std::uint16_t bits) {
  const std::uint32_t sign = (bits >> 15) & 1;
  const std::uint32_t exponent = (bits >> 10) & 31;
  const std::uint32_t fraction = bits & 1023;
  float magnitude = 0;
  if (exponent == 0) {
    magnitude = std::ldexp(static_cast<float>(fraction), -24);
  } else if (exponent == 31) {
    magnitude = fraction == 0 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
  } else {
    magnitude = std::ldexp(static_cast<float>(fraction + 1024), static_cast<int>(exponent) - 25);
  }
  return sign != 0 ? -magnitude : magnitude;
}

std::uint8_t srgb_byte(float v) {
  if (!(v > 0) || std::isinf(v)) return 0;
  const float c = std::min(v, 1.0f);
  float s = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 0.41666666f) - 0.055f;
  s = std::clamp(s, 0.0f, 1.0f);
  const float scaled = std::round(s * 255.0f);
  return static_cast<std::uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}

std::uint16_t read_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t read_u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

std::size_t source_bytes_per_pixel(std::uint32_t format) {
  switch (static_cast<SurfaceFormat>(format)) {
    case SurfaceFormat::R16G16B16A16Float:
      return 8;
    case SurfaceFormat::R10G10B10A2Unorm:
    case SurfaceFormat::R8G8B8A8Unorm:
    case SurfaceFormat::R8G8B8A8UnormSrgb:
    case SurfaceFormat::B8G8R8A8Unorm:
    case SurfaceFormat::B8G8R8X8Unorm:
    case SurfaceFormat::B8G8R8A8UnormSrgb:
    case SurfaceFormat::B8G8R8X8UnormSrgb:
      return 4;
  }
  return 0;
}

}  // namespace

const std::array<std::uint8_t, 65536>& fp16_to_srgb8_table() {
  static const std::array<std::uint8_t, 65536> table = [] {
    std::array<std::uint8_t, 65536> t{};
    for (std::uint32_t i = 0; i < t.size(); ++i) t[i] = srgb_byte(half_to_float(static_cast<std::uint16_t>(i)));
    return t;
  }();
  return table;
}

std::optional<std::vector<std::uint8_t>> convert_surface(const MappedSurface& surface, std::uint32_t width,
                                                         std::uint32_t height) {
  const std::size_t bytes_per_pixel = source_bytes_per_pixel(surface.format);
  if (surface.data == nullptr || bytes_per_pixel == 0) return std::nullopt;
  const std::size_t out_row = std::size_t{width} * 4;
  if (height != 0 && out_row > std::numeric_limits<std::size_t>::max() / height) return std::nullopt;
  if (surface.row_pitch < std::size_t{width} * bytes_per_pixel) return std::nullopt;
  std::vector<std::uint8_t> out(out_row * height, 0);
  const auto format = static_cast<SurfaceFormat>(surface.format);
  const std::array<std::uint8_t, 65536>* half_table =
      format == SurfaceFormat::R16G16B16A16Float ? &fp16_to_srgb8_table() : nullptr;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* src = surface.data + std::size_t{y} * surface.row_pitch;
    std::uint8_t* dst = out.data() + std::size_t{y} * out_row;
    for (std::uint32_t x = 0; x < width; ++x, src += bytes_per_pixel, dst += 4) {
      switch (format) {
        case SurfaceFormat::R16G16B16A16Float:
          dst[0] = (*half_table)[read_u16(src)];
          dst[1] = (*half_table)[read_u16(src + 2)];
          dst[2] = (*half_table)[read_u16(src + 4)];
          break;
        case SurfaceFormat::R10G10B10A2Unorm: {
          const std::uint32_t word = read_u32(src);
          dst[0] = static_cast<std::uint8_t>((word >> 2) & 255);
          dst[1] = static_cast<std::uint8_t>((word >> 12) & 255);
          dst[2] = static_cast<std::uint8_t>((word >> 22) & 255);
          break;
        }
        case SurfaceFormat::R8G8B8A8Unorm:
        case SurfaceFormat::R8G8B8A8UnormSrgb:
          dst[0] = src[0];
          dst[1] = src[1];
          dst[2] = src[2];
          break;
        default:  // the four BGRA and BGRX layouts
          dst[0] = src[2];
          dst[1] = src[1];
          dst[2] = src[0];
          break;
      }
      dst[3] = 255;
    }
  }
  return out;
}

}  // namespace vantrel::platform
