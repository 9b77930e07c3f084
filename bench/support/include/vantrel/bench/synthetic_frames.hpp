/*
 * Generates frames one at a time, so a long history needs no memory beyond the current frame.
 * SyntheticFrames::next draws the picture, application, time and text from a single Lcg, and
 * ocr_text fills the frame's regions while it builds the text. Because the draws share one state,
 * adding, removing or reordering one alters everything after it.
 */
#pragma once
// The benchmarks' synthetic history: a deterministic stream of frames over four weeks, each
// with an application and desktop-like recognised text (common words Zipf-like, a rare word now
// and then), so every run builds the same archive.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vantrel/ocr/text_region.hpp"

namespace vantrel::bench {

// A 64-bit linear congruential generator that relies on unsigned wraparound. The shift keeps the
// top 31 bits, as the low bits of such a generator repeat quickly; dividing by 2^31 then gives
// unit() a range from 0 up to but not including 1.
struct Lcg {
  std::uint64_t state;
  std::uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
  double unit() { return next() / 2147483648.0; }
};

// Order matters: words near the front are drawn far more often.
inline const char* const kCommonWords[] = {
    "the", "and", "for", "with", "file", "edit", "view", "window", "help", "open", "save", "search", "settings",
    "project", "report", "meeting", "email", "inbox", "message", "reply", "forward", "calendar", "today", "tomorrow",
    "monday", "tuesday", "friday", "document", "review", "draft", "final", "version", "update", "status", "team",
    "budget", "quarter", "revenue", "sales", "customer", "account", "invoice", "payment", "order", "product",
    "release", "build", "test", "error", "warning", "function", "class", "return", "value", "string", "number",
    "table", "chart", "slide", "presentation", "notes", "agenda", "minutes", "action", "items", "deadline",
    "schedule", "call", "video", "share", "screen", "download", "upload", "folder", "desktop", "browser", "tab",
    "page", "link", "home", "news", "weather", "music", "playlist", "photo", "image", "design", "layout", "font",
    "color", "size", "width", "height", "total", "amount", "price", "date", "time", "name", "address", "phone",
    "contact", "company", "office", "remote", "plan", "goal", "task", "issue", "ticket", "priority", "done",
};
inline const char* const kRareWords[] = {"zanzibar", "quixotic", "marzipan", "obsidian", "kilimanjaro", "xylophone",
                                         "juxtapose", "fjord", "pneumatic", "zeppelin"};
inline const char* const kApps[][2] = {
    {"exe:code", "Code Editor"}, {"exe:firefox", "Firefox"},   {"exe:thunderbird", "Mail"}, {"exe:terminal", "Terminal"},
    {"exe:slack", "Chat"},       {"exe:libreoffice", "Office"}, {"exe:gimp", "Image Editor"}, {"exe:zoom", "Video Call"},
    {"exe:spotify", "Music"},    {"exe:files", "Files"},        {"exe:calendar", "Calendar"}, {"exe:notes", "Notes"},
};
inline constexpr std::size_t kAppCount = sizeof(kApps) / sizeof(kApps[0]);

struct SyntheticFrame {
  std::string filename;
  double start_time = 0.0;
  int image_variant = 0;  // one of 16 small pictures
  const char* bundle_id = nullptr;
  const char* app_name = nullptr;
  std::string text;
  std::vector<ocr::TextRegion> regions;
};

inline constexpr double kSyntheticStart = 1765000000.0;
inline constexpr double kSyntheticSpan = 28.0 * 86400.0;  // four weeks

// `frames` frames spread evenly over the four weeks, in time order.
class SyntheticFrames {
 public:
  // frames must not be zero. 40320 frames, for example, give a step of 60 seconds.
  explicit SyntheticFrames(std::uint64_t frames) : step_(kSyntheticSpan / static_cast<double>(frames)) {}

  SyntheticFrame next() {
    SyntheticFrame frame;
    frame.image_variant = static_cast<int>(rng_.next() % 16);
    // The base application advances every 40 frames and the draw adds 0 to 2: frames 0 to 39 use
    // entries 0 to 2, frames 40 to 79 entries 1 to 3.
    const auto& app = kApps[(index_ / 40 + rng_.next() % 3) % kAppCount];
    frame.filename = "frame-" + std::to_string(index_) + ".webp";
    // The jitter stays below half a step, so start times keep rising with the index.
    frame.start_time = kSyntheticStart + step_ * static_cast<double>(index_) + rng_.unit() * step_ * 0.5;
    frame.bundle_id = app[0];
    frame.app_name = app[1];
    frame.text = ocr_text(frame.regions);
    ++index_;
    return frame;
  }

 private:
  std::string ocr_text(std::vector<ocr::TextRegion>& regions) {
    const int words = 120 + static_cast<int>(rng_.next() % 140);
    std::string text;
    constexpr std::size_t kCommon = sizeof(kCommonWords) / sizeof(kCommonWords[0]);
    for (int i = 0; i < words; ++i) {
      const double u = rng_.unit();
      // Cubing favours small indices: u below 0.5 gives less than 0.125, so half the draws fall in
      // the first eighth of the list.
      const char* word = kCommonWords[static_cast<std::size_t>(u * u * u * kCommon) % kCommon];
      // The 10 must match the length of kRareWords.
      if (rng_.next() % 2000 == 0) word = kRareWords[rng_.next() % 10];
      if (!text.empty()) text += (i % 12 == 0) ? '\n' : ' ';
      text += word;
      // Only the first word of each 12-word line gets a region, up to 20; the lowest sits at 0.19.
      if (i % 12 == 0 && regions.size() < 20) {
        const double y = 0.95 - 0.04 * static_cast<double>(regions.size());
        regions.push_back({word, 0.05, y, 0.3, 0.03});
      }
    }
    return text;
  }

  Lcg rng_{20261218};
  double step_;
  std::uint64_t index_ = 0;
};

}  // namespace vantrel::bench
