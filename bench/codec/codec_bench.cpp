// Keyframe encoding cost on a synthetic desktop, against libwebp alone with the same
// configuration (the floor), plus the per-frame admission tests. Prints "name: value unit".

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "vantrel/bench/timing.hpp"
#include "vantrel/recording/frame_codec.hpp"

namespace {

using vantrel::recording::CaptureQuality;
using vantrel::bench::median;
using vantrel::bench::median_ms;

struct Frame {
  std::uint32_t width, height;
  std::vector<std::uint8_t> rgba;

  void fill(std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h, std::uint8_t r,
            std::uint8_t g, std::uint8_t b) {
    for (std::uint32_t y = y0; y < std::min(y0 + h, height); ++y) {
      for (std::uint32_t x = x0; x < std::min(x0 + w, width); ++x) {
        std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
        p[0] = r, p[1] = g, p[2] = b;
      }
    }
  }
};

// Wallpaper, a taskbar, an editor full of text, a browser with a photo and text, a dialog.
Frame synthetic_desktop(std::uint32_t width, std::uint32_t height) {
  Frame f{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 255)};
  std::mt19937 random(20261218);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &f.rgba[(std::size_t{y} * width + x) * 4];
      p[0] = static_cast<std::uint8_t>(20 + 40 * x / width);
      p[1] = static_cast<std::uint8_t>(60 + 80 * y / height);
      p[2] = static_cast<std::uint8_t>(120 + 60 * std::sin(x * 0.004 + y * 0.003));
    }
  }
  const auto sx = [&](double v) { return static_cast<std::uint32_t>(v * width); };
  const auto sy = [&](double v) { return static_cast<std::uint32_t>(v * height); };
  auto text_block = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h,
                        std::uint8_t ink) {
    const std::uint32_t line = std::max(12u, height / 60);
    for (std::uint32_t y = y0 + 4; y + line < y0 + h; y += line + line / 2) {
      std::uint32_t x = x0 + 6;
      const std::uint32_t end = x0 + w - 6 - (random() % (w / 3 + 1));
      while (x < end) {
        const std::uint32_t word = 3 + random() % 9;
        for (std::uint32_t c = 0; c < word && x < end; ++c, x += line * 6 / 10) {
          // A glyph: a few strokes of varying grey, like anti-aliased text.
          for (int stroke = 0; stroke < 3; ++stroke) {
            const std::uint32_t gx = x + random() % (line / 2);
            const std::uint32_t gy = y + random() % (line / 2);
            const bool vertical = random() % 2;
            const std::uint8_t level = static_cast<std::uint8_t>(ink + random() % 90);
            f.fill(gx, gy, vertical ? 1 + line / 12 : line / 3, vertical ? line * 2 / 3 : 1 + line / 12,
                   level, level, level);
          }
        }
        x += line / 2;
      }
    }
  };
  // Taskbar with icons.
  f.fill(0, height - sy(0.045), width, sy(0.045), 32, 32, 36);
  for (std::uint32_t i = 0; i < 12; ++i) {
    f.fill(sx(0.02) + i * sx(0.025), height - sy(0.038), sx(0.018), sy(0.03),
           static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
           static_cast<std::uint8_t>(random()));
  }
  // Editor window.
  f.fill(sx(0.02), sy(0.03), sx(0.5), sy(0.85), 250, 250, 250);
  f.fill(sx(0.02), sy(0.03), sx(0.5), sy(0.03), 45, 90, 160);
  f.fill(sx(0.02), sy(0.06), sx(0.06), sy(0.82), 235, 236, 240);
  text_block(sx(0.085), sy(0.07), sx(0.43), sy(0.8), 20);
  text_block(sx(0.022), sy(0.07), sx(0.055), sy(0.8), 90);
  // Browser window with a photo.
  f.fill(sx(0.45), sy(0.12), sx(0.52), sy(0.8), 255, 255, 255);
  f.fill(sx(0.45), sy(0.12), sx(0.52), sy(0.05), 222, 225, 230);
  for (std::uint32_t y = sy(0.2); y < sy(0.5); ++y) {
    for (std::uint32_t x = sx(0.47); x < sx(0.7); ++x) {
      std::uint8_t* p = &f.rgba[(std::size_t{y} * width + x) * 4];
      const double shade = 0.5 + 0.25 * std::sin(x * 0.02) * std::cos(y * 0.03) + 0.1 * std::sin(x * y * 1e-4);
      p[0] = static_cast<std::uint8_t>(std::clamp(shade * 200 + random() % 24, 0.0, 255.0));
      p[1] = static_cast<std::uint8_t>(std::clamp(shade * 160 + random() % 24, 0.0, 255.0));
      p[2] = static_cast<std::uint8_t>(std::clamp(shade * 110 + random() % 24, 0.0, 255.0));
    }
  }
  text_block(sx(0.72), sy(0.2), sx(0.24), sy(0.7), 30);
  text_block(sx(0.47), sy(0.52), sx(0.23), sy(0.38), 30);
  // A dialog on top.
  f.fill(sx(0.3), sy(0.35), sx(0.25), sy(0.2), 245, 245, 245);
  f.fill(sx(0.3), sy(0.35), sx(0.25), sy(0.025), 60, 60, 70);
  text_block(sx(0.31), sy(0.38), sx(0.23), sy(0.1), 10);
  f.fill(sx(0.46), sy(0.5), sx(0.07), sy(0.035), 0, 120, 215);
  return f;
}

template <class T>
void keep(const T& value) {
  asm volatile("" : : "g"(&value) : "memory");
}

}  // namespace

int main() {
  namespace rec = vantrel::recording;
  const Frame hd = synthetic_desktop(1920, 1080);
  const Frame uhd = synthetic_desktop(3840, 2160);

  std::size_t webp_bytes = 0;
  std::size_t thumbnail_bytes = 0;
  const int runs = 7;
  // Interleaved so that both see the same machine load.
  std::vector<double> whole, webp_only;
  for (int i = 0; i < runs; ++i) {
    whole.push_back(median_ms(1, [&] {
      auto frame = rec::encode_frame(hd.rgba, hd.width, hd.height, CaptureQuality::Standard);
      if (!frame) std::abort();
      webp_bytes = frame->webp.size();
      thumbnail_bytes = frame->thumbnail_jpeg.size();
    }));
    webp_only.push_back(median_ms(1, [&] {
      auto webp = rec::encode_webp(hd.rgba, hd.width, hd.height, CaptureQuality::Standard);
      if (!webp) std::abort();
      keep(webp);
    }));
  }
  const double whole_ms = median(whole);
  const double webp_ms = median(webp_only);

  const double uhd_ms = median_ms(3, [&] {
    auto frame = rec::encode_frame(uhd.rgba, uhd.width, uhd.height, CaptureQuality::Standard);
    if (!frame) std::abort();
  });
  const double digest_ms = median_ms(7, [&] { keep(rec::frame_digest_sha256(hd.rgba)); });
  const int repeat = 1000;
  const double signature_us = median_ms(5, [&] {
    for (int i = 0; i < repeat; ++i) keep(rec::frame_signature(hd.rgba, hd.width, hd.height));
  });
  // A black frame is the blank test's worst case: every one of its 1024 samples is read.
  const std::vector<std::uint8_t> black(hd.rgba.size(), 0);
  const double blank_us = median_ms(5, [&] {
    for (int i = 0; i < repeat; ++i) keep(rec::is_blank_frame(black, hd.width, hd.height));
  });
  const double thumbnail_resize_ms = median_ms(5, [&] {
    auto resized = vantrel::image::resize_rgba(hd.rgba, hd.width, hd.height, 320, 180,
                                               vantrel::image::ResizeFilter::Triangle);
    keep(resized);
  });
  const double resize_ms = median_ms(3, [&] {
    auto resized = vantrel::image::resize_rgba(uhd.rgba, uhd.width, uhd.height, 1920, 1080,
                                               vantrel::image::ResizeFilter::CatmullRom);
    keep(resized);
  });
  auto sample = rec::sample_thumbnail(hd.rgba, hd.width, hd.height);
  const double sample_us = median_ms(5, [&] {
    for (int i = 0; i < 100; ++i) keep(rec::sample_thumbnail(hd.rgba, hd.width, hd.height));
  });
  const double differ_us = median_ms(5, [&] {
    for (int i = 0; i < 100; ++i) {
      keep(rec::frame_samples_differ(sample->rgb, sample->rgb, sample->width, sample->height, 1080, 1000));
    }
  });

  std::printf("encode_frame_1080p_ms: %.1f ms\n", whole_ms);
  std::printf("webp_only_1080p_ms: %.1f ms\n", webp_ms);
  std::printf("encode_over_webp_ratio: %.3f ratio\n", whole_ms / webp_ms);
  std::printf("encode_frame_2160p_standard_ms: %.1f ms\n", uhd_ms);
  std::printf("thumbnail_resize_1080p_ms: %.1f ms\n", thumbnail_resize_ms);
  std::printf("resize_2160p_to_1080p_ms: %.1f ms\n", resize_ms);
  std::printf("digest_1080p_ms: %.2f ms\n", digest_ms);
  std::printf("webp_1080p_bytes: %zu bytes\n", webp_bytes);
  std::printf("thumbnail_1080p_bytes: %zu bytes\n", thumbnail_bytes);
  std::printf("frame_signature_us: %.2f us\n", signature_us * 1000.0 / repeat);
  std::printf("is_blank_frame_black_1080p_us: %.2f us\n", blank_us * 1000.0 / repeat);
  std::printf("sample_thumbnail_us: %.1f us\n", sample_us * 1000.0 / 100);
  std::printf("frame_samples_differ_us: %.1f us\n", differ_us * 1000.0 / 100);
  return 0;
}
