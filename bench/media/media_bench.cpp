// The media schemes over the program's state with an archive of synthetic frames (and 200
// frames of a real capture's size): a frame answered from the media cache on the receiving
// thread, a frame read from the archive on a miss, and a prefetch of 64 thumbnails. Prints "name: value unit" lines; no figure for an
// operation that did not answer as it should.
//
//   vantrel-media-bench [--frames N]   (10,000 frames unless told)

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vantrel/bench/archive_generator.hpp"
#include "vantrel/bench/timing.hpp"
#include "vantrel/platform/audio_input.hpp"
#include "vantrel/platform/biometric.hpp"
#include "vantrel/platform/http.hpp"
#include "vantrel/platform/secrets.hpp"
#include "vantrel/recording/frame_codec.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/shell/uri_schemes.hpp"

namespace {

using namespace vantrel;
using bench::checked_median_ms;
using bench::print_figure;

constexpr std::uint64_t kDesktopFrames = 200;

std::string frame_name(std::uint64_t i) { return "frame-" + std::to_string(i) + ".webp"; }
std::string desktop_uri(std::uint64_t i) { return "vantrel-frame://localhost/1/desktop-" + std::to_string(i) + ".webp"; }

// A 1920 x 1080 desktop-like picture: window-sized blocks of colour with text-like speckle,
// encoded as the runtime encodes captures, so the frames read have a real frame's size.
std::optional<recording::EncodedFrame> desktop_frame(std::uint32_t variant) {
  constexpr std::uint32_t kWidth = 1920;
  constexpr std::uint32_t kHeight = 1080;
  // Sixteen 7 x 11 glyphs, set in lines of words over window-sized blocks of colour.
  bench::Lcg rng{variant + 1};
  std::vector<std::uint32_t> glyphs(16);
  for (std::uint32_t& glyph : glyphs) glyph = rng.next();
  std::vector<std::uint8_t> rgba(kWidth * kHeight * 4);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &rgba[(y * kWidth + x) * 4];
      const std::uint32_t block = (x / 240 + y / 135 * 8 + variant) % 7;
      const std::uint32_t cell = x / 8 + (y / 18) * 240;
      const std::uint32_t glyph = glyphs[(cell * 2654435761u >> 7) % glyphs.size()];
      const bool in_word = (y % 18) < 11 && (x % 8) < 7 && (cell * 7 + variant) % 6 != 0;
      const bool ink = in_word && ((glyph >> (((y % 18) * 7 + x % 8) % 32)) & 1) != 0;
      const std::uint8_t base = static_cast<std::uint8_t>(200 + block * 7);
      p[0] = ink ? 30 : base;
      p[1] = ink ? 30 : static_cast<std::uint8_t>(base - block * 9);
      p[2] = ink ? 40 : static_cast<std::uint8_t>(base - block * 4);
      p[3] = 255;
    }
  }
  auto encoded = recording::encode_frame(rgba, kWidth, kHeight, recording::CaptureQuality::Standard);
  if (!encoded) return std::nullopt;
  return std::move(*encoded);
}

// Adds kDesktopFrames frames of real size beside the synthetic history; their mean size in
// KiB, or nothing when a write failed.
std::optional<double> add_desktop_frames(const archive::ArchiveStore& archive) {
  std::vector<recording::EncodedFrame> pictures;
  for (std::uint32_t v = 0; v < 4; ++v) {
    auto picture = desktop_frame(v);
    if (!picture) return std::nullopt;
    pictures.push_back(std::move(*picture));
  }
  double bytes = 0;
  for (std::uint64_t i = 0; i < kDesktopFrames; ++i) {
    const recording::EncodedFrame& picture = pictures[i % pictures.size()];
    const std::string name = "desktop-" + std::to_string(i) + ".webp";
    archive::NewSnapshot frame;
    frame.filename = name;
    frame.data = picture.webp;
    frame.thumbnail = picture.thumbnail_jpeg;
    frame.start_time = bench::kHistoryStart + bench::kHistorySpan + static_cast<double>(i);
    if (!archive::insert_snapshot(archive, frame)) return std::nullopt;
    bytes += static_cast<double>(picture.webp.size());
  }
  return bytes / static_cast<double>(kDesktopFrames) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t frames = 10'000;
  if (argc == 3 && std::string(argv[1]) == "--frames") frames = std::strtoull(argv[2], nullptr, 10);
  if (frames < 1000) {
    std::fprintf(stderr, "usage: vantrel-media-bench [--frames N], N at least 1000\n");
    return 2;
  }
  std::string folder = (std::filesystem::temp_directory_path() / "vantrel-media-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  shell::ShellServices services;
  services.secret_store = platform::make_ephemeral_secret_store();
  services.biometric_verifier = platform::make_system_biometric_verifier();
  services.http_transport = std::make_shared<platform::CurlHttpTransport>();
  services.audio_input = platform::make_portaudio_input_source();
  const auto state = shell::DesktopAppState::create(std::filesystem::path(folder) / "root", std::move(services));
  const auto archive = state->archive.get();
  bench::GeneratedHistory history;
  const auto desktop_kib = archive && bench::generate_history(*archive, frames, history)
                               ? add_desktop_frames(*archive)
                               : std::nullopt;
  if (!desktop_kib) {
    std::fprintf(stderr, "the archive could not be built\n");
    std::filesystem::remove_all(folder);
    return 1;
  }

  std::printf("media_frame_size_kib: %.1f KiB\n", *desktop_kib);

  // A cached frame, asked for again and again on the receiving thread.
  const bool cached = shell::serve_media_from_archive(*state, desktop_uri(0)).status == 200;
  const auto hit_ms = checked_median_ms(5000, [&] {
    const auto response = shell::serve_media_from_cache(*state, desktop_uri(0));
    return cached && response && response->status == 200;
  });
  print_figure("media_cache_hit_us", hit_ms ? std::optional<double>(*hit_ms * 1000.0) : std::nullopt, "us", 2);

  // Frames each read once: the frame cache holds only two.
  std::uint64_t next = 1;
  const auto miss_ms = checked_median_ms(static_cast<int>(kDesktopFrames - 1), [&] {
    return shell::serve_media_from_archive(*state, desktop_uri(next++)).status == 200;
  });
  print_figure("media_archive_miss_ms", miss_ms, "ms", 3);

  // The UI's prefetch of a filmstrip page: 64 names, none of them cached.
  std::uint64_t page = 0;
  const auto prefetch_ms = checked_median_ms(50, [&] {
    std::vector<std::string> names;
    for (std::uint64_t i = 0; i < 64; ++i) names.push_back(frame_name((page * 64 + i) % frames));
    ++page;
    shell::clear_media_caches(*state->media_cache);
    return shell::handle_prefetch_thumbnails(*state, names) == 64;
  });
  print_figure("thumbnail_prefetch_64_ms", prefetch_ms, "ms", 2);

  std::filesystem::remove_all(folder);
  return hit_ms && miss_ms && prefetch_ms ? 0 : 1;
}
