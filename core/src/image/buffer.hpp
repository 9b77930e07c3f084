#pragma once
// The buffer check every encoder and the resizer make before touching pixels.

#include <climits>
#include <cstdint>
#include <span>

#include <fmt/core.h>

#include "vantrel/image/image.hpp"

namespace vantrel::image {

// Sides up to INT_MAX (what the libraries take) and exactly width x height x 4 bytes.
inline Result<void, ImageError> check_rgba_buffer(std::span<const std::uint8_t> rgba,
                                                  std::uint32_t width, std::uint32_t height) {
  std::uint64_t bytes = 0;
  if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX ||
      __builtin_mul_overflow(std::uint64_t{width} * height, std::uint64_t{4}, &bytes) ||
      bytes != rgba.size()) {
    return fail(ImageError{fmt::format("invalid RGBA buffer of {} bytes for {} x {} pixels",
                                       rgba.size(), width, height)});
  }
  return {};
}

}  // namespace vantrel::image
