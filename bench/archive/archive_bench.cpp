// Builds an archive of N synthetic frames through the archive's own creation and write paths
// and measures ingest, timeline windows, keyword search, counts and size. Prints
// "name: value unit" lines. The archive is left in place for inspection.
//
//   vantrel-archive-bench --frames N --out DIR --key-hex HEX [--reuse]
//
// --reuse opens the archive a previous run left in DIR and measures only the reads.

#include <turbojpeg.h>
#include <webp/encode.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "vantrel/archive/labels.hpp"
#include "vantrel/archive/notes.hpp"
#include "vantrel/archive/search.hpp"
#include "vantrel/archive/store.hpp"
#include "vantrel/archive/timeline.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/bench/synthetic_frames.hpp"
#include "vantrel/bench/timing.hpp"
#include "vantrel/common/crypto.hpp"
#include "vantrel/common/hex.hpp"

namespace {

using namespace vantrel;
using namespace vantrel::archive;
using bench::median_ms;
using bench::ms_since;
using bench::percentile;
using bench::Timer;

std::vector<std::uint8_t> webp_image(int variant) {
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
  const std::size_t size = WebPEncodeRGBA(rgba.data(), w, h, w * 4, 80.0f, &out);
  std::vector<std::uint8_t> bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

std::vector<std::uint8_t> jpeg_thumbnail(int variant) {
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
  tjCompress2(handle, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, 75, TJFLAG_FASTDCT);
  std::vector<std::uint8_t> bytes(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  return bytes;
}

int usage() {
  std::fprintf(stderr, "usage: vantrel-archive-bench --frames N --out DIR --key-hex HEX\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t frames = 0;
  std::filesystem::path out;
  std::string key_hex;
  bool reuse = false;
  for (int i = 1; i < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--reuse") {
      reuse = true;
      --i;
      continue;
    }
    if (i + 1 >= argc) return usage();
    if (flag == "--frames") frames = std::strtoull(argv[i + 1], nullptr, 10);
    else if (flag == "--out") out = argv[i + 1];
    else if (flag == "--key-hex") key_hex = argv[i + 1];
    else return usage();
  }
  std::array<std::uint8_t, 32> key{};
  if (frames == 0 || out.empty() || !from_hex_into(key_hex, key)) return usage();
  crypto::wipe(key_hex);

  const auto path = out / "vantrel.db";
  std::error_code ec;
  if (!reuse) {
    std::filesystem::remove(path, ec);
    std::filesystem::remove(path.string() + "-wal", ec);
    std::filesystem::remove(path.string() + "-shm", ec);
  }
  auto created = reuse ? open_archive(path, key) : create_archive(path, key);
  crypto::wipe(key);
  if (!created) {
    std::fprintf(stderr, "%s\n", created.error().display().c_str());
    return 1;
  }
  const ArchiveStore& store = *created;

  std::vector<std::vector<std::uint8_t>> images, thumbs;
  for (int v = 0; v < 16; ++v) {
    images.push_back(webp_image(v));
    thumbs.push_back(jpeg_thumbnail(v));
  }
  if (reuse) {
    auto stats = get_storage_stats(store);
    if (!stats) {
      std::fprintf(stderr, "%s\n", stats.error().display().c_str());
      return 1;
    }
    frames = static_cast<std::uint64_t>(stats->visible_snapshot_count);
  }
  std::vector<std::int64_t> labels;
  for (const char* name : {"work", "personal", "follow-up", "important"}) {
    if (auto id = create_label(store, name, "#336699", 1.0)) labels.push_back(*id);
  }

  bench::SyntheticFrames generator(frames);
  const double t0 = bench::kSyntheticStart;
  double insert_ms = 0.0, ocr_ms = 0.0;
  std::uint64_t text_bytes = 0;
  for (std::uint64_t i = 0; i < (reuse ? 0 : frames); ++i) {
    const bench::SyntheticFrame frame = generator.next();
    const std::string& name = frame.filename;
    NewSnapshot s;
    s.filename = name;
    s.data = images[static_cast<std::size_t>(frame.image_variant)];
    s.thumbnail = thumbs[static_cast<std::size_t>(frame.image_variant)];
    s.start_time = frame.start_time;
    s.duration = 2.0;
    s.display_id = 1;
    s.display_width = 1920;
    s.display_height = 1080;
    s.bundle_id = frame.bundle_id;
    s.app_name_at_capture = frame.app_name;
    auto start = Timer::now();
    auto receipt = insert_snapshot(store, s);
    insert_ms += ms_since(start);
    if (!receipt) {
      std::fprintf(stderr, "%s\n", receipt.error().display().c_str());
      return 1;
    }
    text_bytes += frame.text.size();
    start = Timer::now();
    if (auto r = save_ocr_result(store, receipt->snapshot_id, frame.text, frame.regions, s.start_time + 5.0); !r) {
      std::fprintf(stderr, "%s\n", r.error().display().c_str());
      return 1;
    }
    ocr_ms += ms_since(start);
    if (i % 500 == 250) {
      (void)create_note(store, {"follow up on the quarterly budget review", std::nullopt, std::nullopt, s.start_time, std::nullopt, name});
    }
    if (i % 300 == 7) (void)attach_label_to_segment(store, name, labels[i % labels.size()], s.start_time);
  }
  (void)run_on_write_connection(store, [](Connection& c) -> ArchiveResult<void> {
    (void)c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);");
    return {};
  });

  const TimelineFilterSpec all;
  const double tail_ms = median_ms(9, [&] { (void)list_timeline_tail_page(store, 100, all); });
  const std::uint64_t deep = frames / 2 > 50 ? frames / 2 - 50 : 0;
  const double page_ms = median_ms(9, [&] { (void)list_timeline_page(store, deep, 100, all); });
  TimelineFilterSpec one_app;
  one_app.bundleIds = {"exe:firefox"};
  const double filtered_tail_ms = median_ms(9, [&] { (void)list_timeline_tail_page(store, 100, one_app); });

  const char* const queries[] = {"zanzibar", "kilimanjaro", "xylophone", "quixotic marzipan", "invoice", "budget",
                                 "the", "meeting notes", "quarterly budget", "deadline"};
  std::vector<double> fts;
  std::vector<std::vector<double>> per_query(std::size(queries));
  for (int round = 0; round < 3; ++round) {
    for (std::size_t qi = 0; qi < std::size(queries); ++qi) {
      const char* q = queries[qi];
      const auto start = Timer::now();
      auto hits = search_archive(store, q, all, 100);
      fts.push_back(ms_since(start));
      per_query[qi].push_back(fts.back());
      if (!hits) {
        std::fprintf(stderr, "%s\n", hits.error().display().c_str());
        return 1;
      }
    }
  }
  const double week_start = t0 + 7 * 86400.0;
  const double count_ms = median_ms(9, [&] { (void)count_snapshots_by_time(store, week_start, week_start + 7 * 86400.0); });

  std::uint64_t bytes = 0;
  for (const auto& suffix : {"", "-wal"}) {
    std::error_code size_ec;
    const auto size = std::filesystem::file_size(path.string() + suffix, size_ec);
    if (!size_ec) bytes += size;
  }
  const double total_s = (insert_ms + ocr_ms) / 1000.0;
  std::printf("frames: %llu frames\n", static_cast<unsigned long long>(frames));
  if (!reuse) {
    std::printf("insert_frames_per_s: %.1f frames/s\n", static_cast<double>(frames) / (insert_ms / 1000.0));
    std::printf("ocr_results_per_s: %.1f results/s\n", static_cast<double>(frames) / (ocr_ms / 1000.0));
    std::printf("ingest_frames_with_text_per_s: %.1f frames/s\n", static_cast<double>(frames) / total_s);
  }
  std::printf("tail_window_ms: %.3f ms\n", tail_ms);
  std::printf("page_window_ms: %.3f ms\n", page_ms);
  std::printf("filtered_tail_window_ms: %.3f ms\n", filtered_tail_ms);
  std::printf("fts_query_p50_ms: %.3f ms\n", percentile(fts, 0.5));
  std::printf("fts_query_p95_ms: %.3f ms\n", percentile(fts, 0.95));
  std::printf("count_ms: %.3f ms\n", count_ms);
  for (std::size_t qi = 0; qi < std::size(queries); ++qi) {
    std::string key = queries[qi];
    std::replace(key.begin(), key.end(), ' ', '_');
    std::printf("fts_query_%s_ms: %.3f ms\n", key.c_str(), percentile(per_query[qi], 0.5));
  }
  if (!reuse) {
    std::printf("ocr_text_bytes_per_frame: %.1f bytes\n", static_cast<double>(text_bytes) / static_cast<double>(frames));
  }
  std::printf("bytes_per_frame: %.1f bytes\n", static_cast<double>(bytes) / static_cast<double>(frames));
  return 0;
}
