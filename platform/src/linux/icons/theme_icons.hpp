#pragma once
// Icons from this process's own icon theme, as PNG.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vantrel::platform {

// The icon looked up at 64 px: `icon` is a theme icon's name or an absolute image file. A
// raster file larger than 512 px either way is not decoded; what is decoded must measure 1 to
// 512 px. The theme is private to these lookups, which take turns on one lock.
std::optional<std::vector<std::uint8_t>> theme_icon_png(std::string_view icon);

}  // namespace vantrel::platform
