// Puts one frame of a known picture into the archive of the session's data root before the
// program starts; the program then opens the same archive with the same key from the keyring.
// Prints the frame's file name, width and height.

#include <cstdio>
#include <string>
#include <vector>

#include "vantrel/archive/writes.hpp"
#include "vantrel/recording/frame_codec.hpp"
#include "vantrel/shell/app_state.hpp"

int main() {
  auto state = vantrel::shell::bootstrap_desktop_state();
  if (!state) {
    std::fprintf(stderr, "seed: %s\n", state.error().c_str());
    return 1;
  }
  const auto archive = (*state)->archive.get();
  if (!archive) {
    std::fprintf(stderr, "seed: the archive did not open\n");
    return 1;
  }
  constexpr std::uint32_t kWidth = 320;
  constexpr std::uint32_t kHeight = 180;
  std::vector<std::uint8_t> rgba(kWidth * kHeight * 4);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* pixel = &rgba[(y * kWidth + x) * 4];
      pixel[0] = static_cast<std::uint8_t>(x * 255 / kWidth);
      pixel[1] = static_cast<std::uint8_t>(y * 255 / kHeight);
      pixel[2] = 153;
      pixel[3] = 255;
    }
  }
  auto encoded = vantrel::recording::encode_frame(rgba, kWidth, kHeight, vantrel::recording::CaptureQuality::Standard);
  if (!encoded) {
    std::fprintf(stderr, "seed: encoding failed\n");
    return 1;
  }
  const std::string name = "1700000000_e2e.webp";
  vantrel::archive::NewSnapshot frame;
  frame.filename = name;
  frame.data = encoded->webp;
  frame.thumbnail = encoded->thumbnail_jpeg;
  frame.start_time = 1'700'000'000.0;
  frame.duration = 5.0;
  frame.bundle_id = "exe:e2e";
  if (auto saved = vantrel::archive::insert_snapshot(*archive, frame); !saved) {
    std::fprintf(stderr, "seed: %s\n", saved.error().display().c_str());
    return 1;
  }
  std::printf("%s %u %u\n", name.c_str(), encoded->width, encoded->height);
  return 0;
}
