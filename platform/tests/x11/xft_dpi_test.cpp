#include <gtest/gtest.h>

#include "vantrel/platform/x11/connection.hpp"

namespace vantrel::platform::x11 {
namespace {

TEST(XftDpi, ReadFromTheResourceText) {
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases{
      {"Xft.dpi:\t96\n", 96},
      {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144},
      {"Xft.dpi:  120.4", 120},
      {"Xft.dpi:\t96.5\n", 97},
      {"Xcursor.size:\t24\n", std::nullopt},
      {"Xft.dpi:\tlarge\n", std::nullopt},
      {"Xft.dpi:\t-96\n", std::nullopt},
      {"Xft.dpi:\t\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, dpi] : cases) EXPECT_EQ(parse_xft_dpi(text), dpi) << text;
}

}  // namespace
}  // namespace vantrel::platform::x11
