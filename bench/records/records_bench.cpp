// Writing the two largest answers the UI asks for: a timeline window of 4,096 labelled frames
// and search results of 2,000 hits with their frames. Prints "name: value unit" lines, and no
// figure for an answer that does not read back as written.
#include <cstdio>
#include <string>

#include "vantrel/bench/timing.hpp"
#include "vantrel/records/write.hpp"

namespace {

using namespace vantrel;

archive::SnapshotRow frame(std::int64_t i) {
  return {.id = i,
          .filename = "17000" + std::to_string(10000 + i) + "_" + std::to_string(i) + ".webp",
          .start_time = 1700000000.0 + static_cast<double>(i) * 2.5,
          .duration = 2.5,
          .bundle_id = i % 7 == 0 ? std::nullopt : std::optional<std::string>("exe:app" + std::to_string(i % 12)),
          .app_name_at_capture = i % 7 == 0 ? std::nullopt : std::optional<std::string>("Application \u00e9 " + std::to_string(i % 12)),
          .display_width = 2560,
          .display_height = 1440,
          .has_note = i % 5 == 0,
          .has_voice_note = i % 11 == 0,
          .label_ids = {i % 3, 3 + i % 4, 100 + i % 9}};
}

// How many elements the array under `key` of the written answer holds, or nothing when the
// text does not read back.
std::optional<std::size_t> count_read_back(const std::string& text, std::string_view key) {
  const auto value = json::parse_strict(text);
  if (!value || value->find(key) == nullptr || !value->find(key)->is_array()) return std::nullopt;
  return value->find(key)->items().size();
}

template <class Record>
void measure(const char* name, const Record& record, std::string_view key, std::size_t expected) {
  std::string written;
  const double ms = bench::median_ms(25, [&] { written = records::to_json_text(record); });
  if (count_read_back(written, key) != expected) {
    std::fprintf(stderr, "%s: the written answer does not read back with %zu elements\n", name, expected);
    return;
  }
  std::printf("%s_ms: %.3f ms\n", name, ms);
  std::printf("%s_bytes: %zu bytes\n", name, written.size());
}

}  // namespace

int main() {
  archive::TimelinePage window;
  window.total_count = 200000;
  window.window_start = 200000 - 4096;
  for (std::int64_t i = 0; i < 4096; ++i) window.rows.push_back(frame(i));
  measure("timeline_window_4096", window, "frames", 4096);

  records::SearchResults results;
  for (std::int64_t i = 0; i < 2000; ++i) {
    records::SearchHit hit{.snapshot_id = i,
                           .filename = frame(i).filename,
                           .start_time = frame(i).start_time,
                           .matched_mode = i % 2 ? "meaning" : "exact",
                           .match_sources = {"ocr", "appName"},
                           .snippet = "\u2026 the \"quarterly\" report for the team, draft " + std::to_string(i) + " \u2026",
                           .highlight_regions = {}};
    for (int r = 0; r < 4; ++r) {
      hit.highlight_regions.push_back({"quarterly", 0.1 + 0.01 * r, 0.8 - 0.05 * r, 0.0625, 0.0185185185});
    }
    results.hits.push_back(std::move(hit));
    results.matching_frames.push_back(frame(i));
  }
  measure("search_results_2000", results, "hits", 2000);
  return 0;
}
