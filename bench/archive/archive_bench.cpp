// Builds an archive of N synthetic frames through the archive's own creation and write paths
// and measures ingest, timeline windows, keyword search, counts and size. Prints
// "name: value unit" lines. The archive is left in place for inspection.
//
//   vantrel-archive-bench --frames N --out DIR --key-hex HEX [--reuse]
//
// --reuse opens the archive a previous run left in DIR and measures only the reads.

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vantrel/archive/search.hpp"
#include "vantrel/archive/store.hpp"
#include "vantrel/archive/timeline.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/bench/archive_generator.hpp"
#include "vantrel/bench/archive_options.hpp"
#include "vantrel/bench/timing.hpp"
#include "vantrel/common/crypto.hpp"

namespace {

using namespace vantrel;
using namespace vantrel::archive;
using bench::GeneratedHistory;
using bench::generate_history;
using bench::kHistoryStart;
using bench::checked_median_ms;
using bench::print_figure;
using bench::ms_since;
using bench::percentile;
using bench::Timer;

int failed(const char* what, const ArchiveError& error) {
  std::fprintf(stderr, "%s failed: %s\n", what, error.display().c_str());
  return 1;
}

int usage() {
  std::fprintf(stderr, "usage: vantrel-archive-bench --frames N --out DIR --key-hex HEX [--reuse] [--queries FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bench::ArchiveBenchOptions options;
  if (!bench::parse_archive_bench_options(argc, argv, options)) return usage();
  std::uint64_t frames = options.frames;
  const bool reuse = options.reuse;

  const auto path = options.out / "vantrel.db";
  if (!reuse) bench::remove_archive_files(path);
  auto created = reuse ? open_archive(path, options.key) : create_archive(path, options.key);
  crypto::wipe(options.key);
  if (!created) {
    std::fprintf(stderr, "%s\n", created.error().display().c_str());
    return 1;
  }
  const ArchiveStore& store = *created;

  GeneratedHistory history;
  if (reuse) {
    auto stats = get_storage_stats(store);
    if (!stats) {
      std::fprintf(stderr, "%s\n", stats.error().display().c_str());
      return 1;
    }
    frames = static_cast<std::uint64_t>(stats->visible_snapshot_count);
  } else if (!generate_history(store, frames, history)) {
    return 1;
  }
  // The size per frame is measured on a checkpointed file.
  if (auto checkpoint = run_on_write_connection(store, [](Connection& c) -> ArchiveResult<void> {
        if (auto r = c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);"); !r) return fail(ArchiveError::sqlite(r.error().message));
        return {};
      });
      !checkpoint) {
    return failed("checkpoint", checkpoint.error());
  }

  // Every timed read must answer, and with rows where the archive has them; a figure of a read
  // that failed or came back empty would measure nothing.
  const auto answered = [](const char* what, const auto& result, bool rows_expected) {
    if (!result) {
      std::fprintf(stderr, "%s failed: %s\n", what, result.error().display().c_str());
      return false;
    }
    if (rows_expected && result->rows.empty()) {
      std::fprintf(stderr, "%s returned no frames\n", what);
      return false;
    }
    return true;
  };
  const TimelineFilterSpec all;
  const auto tail_ms = checked_median_ms(9, [&] {
    return answered("list_timeline_tail_page", list_timeline_tail_page(store, 100, all), frames > 0);
  });
  const std::uint64_t deep = frames / 2 > 50 ? frames / 2 - 50 : 0;
  const auto page_ms = checked_median_ms(9, [&] {
    return answered("list_timeline_page", list_timeline_page(store, deep, 100, all), frames > 0);
  });
  TimelineFilterSpec one_app;
  one_app.bundleIds = {"exe:firefox"};
  const auto filtered_tail_ms = checked_median_ms(9, [&] {
    return answered("filtered list_timeline_tail_page", list_timeline_tail_page(store, 100, one_app), frames >= 480);
  });

  std::vector<std::string> queries = {"zanzibar", "kilimanjaro", "xylophone", "quixotic marzipan", "invoice", "budget",
                                      "the", "meeting notes", "quarterly budget", "deadline"};
  if (!options.queries.empty()) {
    queries.clear();
    std::ifstream file(options.queries);
    for (std::string line; std::getline(file, line);) {
      if (!line.empty()) queries.push_back(line);
    }
    if (queries.empty()) return usage();
  }
  std::vector<double> fts;
  std::vector<std::vector<double>> per_query(std::size(queries));
  for (int round = 0; round < 3; ++round) {
    for (std::size_t qi = 0; qi < std::size(queries); ++qi) {
      const std::string& q = queries[qi];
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
  const double week_start = kHistoryStart + 7 * 86400.0;
  const auto count_ms = checked_median_ms(9, [&] {
    auto counted = count_snapshots_by_time(store, week_start, week_start + 7 * 86400.0);
    if (!counted) std::fprintf(stderr, "count_snapshots_by_time failed: %s\n", counted.error().display().c_str());
    return static_cast<bool>(counted);
  });

  std::uint64_t bytes = 0;
  for (const auto& suffix : {"", "-wal"}) {
    std::error_code size_ec;
    const auto size = std::filesystem::file_size(path.string() + suffix, size_ec);
    if (!size_ec) bytes += size;
  }
  const double total_s = (history.insert_ms + history.ocr_ms) / 1000.0;
  std::printf("frames: %llu frames\n", static_cast<unsigned long long>(frames));
  if (!reuse) {
    std::printf("insert_frames_per_s: %.1f frames/s\n", static_cast<double>(frames) / (history.insert_ms / 1000.0));
    std::printf("ocr_results_per_s: %.1f results/s\n", static_cast<double>(frames) / (history.ocr_ms / 1000.0));
    std::printf("ingest_frames_with_text_per_s: %.1f frames/s\n", static_cast<double>(frames) / total_s);
  }
  bool measured = print_figure("tail_window_ms", tail_ms, "ms", 3);
  measured = print_figure("page_window_ms", page_ms, "ms", 3) && measured;
  measured = print_figure("filtered_tail_window_ms", filtered_tail_ms, "ms", 3) && measured;
  std::printf("fts_query_p50_ms: %.3f ms\n", percentile(fts, 0.5));
  std::printf("fts_query_p95_ms: %.3f ms\n", percentile(fts, 0.95));
  measured = print_figure("count_ms", count_ms, "ms", 3) && measured;
  for (std::size_t qi = 0; qi < std::size(queries); ++qi) {
    std::string key = queries[qi];
    std::replace(key.begin(), key.end(), ' ', '_');
    std::printf("fts_query_%s_ms: %.3f ms\n", key.c_str(), percentile(per_query[qi], 0.5));
  }
  if (!reuse) {
    std::printf("ocr_text_bytes_per_frame: %.1f bytes\n", static_cast<double>(history.text_bytes) / static_cast<double>(frames));
  }
  std::printf("bytes_per_frame: %.1f bytes\n", static_cast<double>(bytes) / static_cast<double>(frames));
  return measured ? 0 : 1;
}
