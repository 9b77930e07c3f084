#pragma once
// Pictures of text for OCR tests: drawn by ImageMagick's `convert` straight into memory.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vantrel::testing {

// One line of text drawn at a pixel position (the baseline's left end).
struct TextLine {
  int x = 0;
  int baseline = 0;
  std::string text;  // letters, digits and spaces only: it goes through a shell
  int point_size = 28;
};

// A white picture with black DejaVu Sans text at 8 bits per channel, in `format`: "png",
// "webp", "jpeg", or "rgba" for raw pixels. Empty when `convert` fails.
inline std::vector<std::uint8_t> render_text_image(int width, int height, const std::vector<TextLine>& lines,
                                                   const std::string& format = "png") {
  std::string command = "convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                        " xc:white -font DejaVu-Sans -fill black";
  for (const TextLine& line : lines) {
    command += " -pointsize " + std::to_string(line.point_size) + " -annotate +" + std::to_string(line.x) + "+" +
               std::to_string(line.baseline) + " '" + line.text + "'";
  }
  command += " -depth 8 " + format + ":- 2>/dev/null";
  std::vector<std::uint8_t> bytes;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    ::pclose(pipe);
  }
  return bytes;
}

}  // namespace vantrel::testing
