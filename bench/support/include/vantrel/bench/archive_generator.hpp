/*
 * Builds a synthetic archive frame by frame and times the snapshot writes apart from the text
 * writes. generate_history encodes the pictures once, creates the labels, then inserts each
 * snapshot and saves its text under the id that the insert returned. One random generator is
 * passed by reference through the whole run, so adding, dropping or reordering a draw changes the
 * content that follows. Timings and the text size are added to a struct the caller owns.
 */
#pragma once
// Synthetic history for the benchmarks: frames spread over four weeks, each with a small WebP
// image, a JPEG thumbnail and recognised text drawn from a Zipf-like vocabulary, with a note
// every 500 frames and a label every 300, written through the archive's own write paths.
// Deterministic: every run builds the same archive.

#include <turbojpeg.h>
#include <webp/encode.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "vantrel/archive/labels.hpp"
#include "vantrel/archive/notes.hpp"
#include "vantrel/archive/store.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/bench/timing.hpp"

namespace vantrel::bench {

inline constexpr double kHistoryStart = 1765000000.0;
inline constexpr double kHistorySpan = 28.0 * 86400.0;  // four weeks

// A small deterministic generator.
struct Lcg {
  std::uint64_t state;
  std::uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Keeps the top 31 bits, because the low bits of a generator modulo 2^64 repeat after short
    // periods and callers reduce the result with a small %.
    return static_cast<std::uint32_t>(state >> 33);
  }
  // The divisor is 2^31, matching the 31 bits from next(), so the result is at least 0 and stays
  // below 1.
  double unit() { return next() / 2147483648.0; }
};

// Order matters: ocr_text favours the front of this table, so moving a word changes how often it
// occurs.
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
// ocr_text picks from this table with a literal 10, which has to follow its length.
inline const char* const kRareWords[] = {"zanzibar", "quixotic", "marzipan", "obsidian", "kilimanjaro", "xylophone",
                                         "juxtapose", "fjord", "pneumatic", "zeppelin"};
inline const char* const kApps[][2] = {
    {"exe:code", "Code Editor"}, {"exe:firefox", "Firefox"},   {"exe:thunderbird", "Mail"}, {"exe:terminal", "Terminal"},
    {"exe:slack", "Chat"},       {"exe:libreoffice", "Office"}, {"exe:gimp", "Image Editor"}, {"exe:zoom", "Video Call"},
    {"exe:spotify", "Music"},    {"exe:files", "Files"},        {"exe:calendar", "Calendar"}, {"exe:notes", "Notes"},
};

// Returns 120 to 259 words in lines of twelve, and replaces whatever `regions` held.
inline std::string ocr_text(Lcg& rng, std::vector<archive::TextRegion>& regions) {
  const int words = 120 + static_cast<int>(rng.next() % 140);
  std::string text;
  regions.clear();
  constexpr std::size_t kCommon = sizeof(kCommonWords) / sizeof(kCommonWords[0]);
  for (int i = 0; i < words; ++i) {
    // Zipf-like: low indices far more often.
    const double u = rng.unit();
    // Cubing a uniform draw crowds it towards zero. With 112 words, u = 0.5 gives 0.125 * 112 =
    // 14, so half of the draws fall on the first 14 words.
    const char* word = kCommonWords[static_cast<std::size_t>(u * u * u * kCommon) % kCommon];
    if (rng.next() % 2000 == 0) word = kRareWords[rng.next() % 10];
    if (!text.empty()) text += (i % 12 == 0) ? '\n' : ' ';
    text += word;
    // A region carries just the first word of its line. The cap of 20 keeps y between 0.95 and
    // 0.19, although 259 words make 22 lines.
    if (i % 12 == 0 && regions.size() < 20) {
      const double y = 0.95 - 0.04 * static_cast<double>(regions.size());
      regions.push_back({word, 0.05, y, 0.3, 0.03});
    }
  }
  return text;
}

inline std::vector<std::uint8_t> webp_image(int variant) {
  constexpr int w = 96, h = 54;
  std::vector<std::uint8_t> rgba(w * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &rgba[(y * w + x) * 4];
      p[0] = static_cast<std::uint8_t>((x * 5 + variant * 37) & 0xFF);
      p[1] = static_cast<std::uint8_t>((y * 7 + variant * 11) & 0xFF);
      p[2] = static_cast<std::uint8_t>(((x ^ y) * 3 + variant) & 0xFF);
      p[3] = 255;
    }
  }
  std::uint8_t* out = nullptr;
  // The stride is in bytes, four per pixel. The encoder allocates `out`, so the bytes are copied
  // before WebPFree releases it.
  const std::size_t size = WebPEncodeRGBA(rgba.data(), w, h, w * 4, 80.0f, &out);
  std::vector<std::uint8_t> bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

inline std::vector<std::uint8_t> jpeg_thumbnail(int variant) {
  constexpr int w = 48, h = 27;
  std::vector<std::uint8_t> rgb(w * h * 3);
  for (int i = 0; i < w * h; ++i) {
    rgb[i * 3] = static_cast<std::uint8_t>(i * 3 + variant);
    rgb[i * 3 + 1] = static_cast<std::uint8_t>(i + variant * 9);
    rgb[i * 3 + 2] = static_cast<std::uint8_t>(variant * 20);
  }
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // A pitch of 0 means tightly packed rows, and a null `out` with size 0 makes the library
  // allocate the buffer, which is why tjFree releases it.
  tjCompress2(handle, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, 75, TJFLAG_FASTDCT);
  std::vector<std::uint8_t> bytes(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  return bytes;
}

// Sixteen small images and thumbnails, and a frame of the display the program records that
// shows one of them; `name` and the application's texts must outlive the frame.
class FrameImages {
 public:
  // Encoding up front keeps this cost out of the per-frame loop; frame() then picks by variant
  // modulo 16.
  FrameImages() {
    for (int v = 0; v < 16; ++v) {
      images_.push_back(webp_image(v));
      thumbs_.push_back(jpeg_thumbnail(v));
    }
  }

  archive::NewSnapshot frame(const std::string& name, double start_time, std::uint32_t variant, const char* bundle_id,
                             const char* app_name) const {
    archive::NewSnapshot s;
    s.filename = name;
    s.data = images_[variant % images_.size()];
    s.thumbnail = thumbs_[variant % thumbs_.size()];
    s.start_time = start_time;
    s.duration = 2.0;
    s.display_id = 1;
    // Twenty times the 96 by 54 image in each direction, so the proportions agree.
    s.display_width = 1920;
    s.display_height = 1080;
    s.bundle_id = bundle_id;
    s.app_name_at_capture = app_name;
    return s;
  }

 private:
  std::vector<std::vector<std::uint8_t>> images_, thumbs_;
};

// generate_history adds to these totals without resetting them, so a reused struct accumulates
// over runs.
struct GeneratedHistory {
  double insert_ms = 0.0;  // frame writes
  double ocr_ms = 0.0;     // text writes
  std::uint64_t text_bytes = 0;
};

// Writes `frames` frames with their text into `store`; false (with the error on standard
// error) when a write fails.
inline bool generate_history(const archive::ArchiveStore& store, std::uint64_t frames, GeneratedHistory& out) {
  const FrameImages images;
  std::vector<std::int64_t> labels;
  for (const char* name : {"work", "personal", "follow-up", "important"}) {
    if (auto id = archive::create_label(store, name, "#336699", 1.0)) labels.push_back(*id);
  }
  Lcg rng{20261218};
  const double step = kHistorySpan / static_cast<double>(frames);
  std::vector<archive::TextRegion> regions;
  for (std::uint64_t i = 0; i < frames; ++i) {
    const std::uint32_t variant = rng.next() % 16;
    // Each run of 40 frames mixes three neighbouring applications, wrapping at the table's end:
    // frames 400 to 439 use entries 10, 11 and 0. The literal 12 is the table's length.
    const auto& app = kApps[(i / 40 + rng.next() % 3) % 12];
    const std::string name = "frame-" + std::to_string(i) + ".webp";
    // The random offset stays under half a step, so start times keep rising and remain inside the
    // span. With 10000 frames a step is 241.92 s and the offset is below 120.96 s.
    const double start_time = kHistoryStart + step * static_cast<double>(i) + rng.unit() * step * 0.5;
    const archive::NewSnapshot s = images.frame(name, start_time, variant, app[0], app[1]);
    // The clock starts after the frame is built, and again after its text is generated, so just
    // the archive calls are measured.
    auto start = Timer::now();
    auto receipt = archive::insert_snapshot(store, s);
    out.insert_ms += ms_since(start);
    if (!receipt) {
      std::fprintf(stderr, "%s\n", receipt.error().display().c_str());
      return false;
    }
    const std::string text = ocr_text(rng, regions);
    out.text_bytes += text.size();
    start = Timer::now();
    if (auto r = archive::save_ocr_result(store, receipt->snapshot_id, text, regions, s.start_time + 5.0); !r) {
      std::fprintf(stderr, "%s\n", r.error().display().c_str());
      return false;
    }
    out.ocr_ms += ms_since(start);
    if (i % 500 == 250) {
      (void)archive::create_note(
          store, {"follow up on the quarterly budget review", std::nullopt, std::nullopt, s.start_time, std::nullopt, name});
    }
    // The emptiness check also guards the modulo against a zero divisor when no label could be
    // created. Notes and label attachments are untimed, and their failures do not stop the run.
    if (i % 300 == 7 && !labels.empty()) (void)archive::attach_label_to_segment(store, name, labels[i % labels.size()], s.start_time);
  }
  return true;
}

}  // namespace vantrel::bench
