// The insights of a month on an archive of N synthetic frames: the capture spans of the month
// and of the month before read, and the report computed, as the insights command does. Prints
// "name: value unit" lines; a failed read prints its error and no figure.
//
//   vantrel-insights-bench --frames N --out DIR --key-hex HEX [--reuse]
//
// --reuse opens the archive that vantrel-archive-bench (or an earlier run) left in DIR.

#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "vantrel/archive/store.hpp"
#include "vantrel/archive/summary.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/bench/archive_generator.hpp"
#include "vantrel/bench/archive_options.hpp"
#include "vantrel/bench/memory.hpp"
#include "vantrel/bench/timing.hpp"
#include "vantrel/common/crypto.hpp"
#include "vantrel/insights/insights.hpp"

namespace {

using namespace vantrel;

int usage() {
  std::fprintf(stderr, "usage: vantrel-insights-bench --frames N --out DIR --key-hex HEX [--reuse]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bench::ArchiveBenchOptions options;
  if (!bench::parse_archive_bench_options(argc, argv, options)) return usage();
  tzset();
  const auto path = options.out / "vantrel.db";
  if (!options.reuse) bench::remove_archive_files(path);
  auto opened = options.reuse ? archive::open_archive(path, options.key) : archive::create_archive(path, options.key);
  crypto::wipe(options.key);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().display().c_str());
    return 1;
  }
  const archive::ArchiveStore& store = *opened;
  if (!options.reuse) {
    bench::GeneratedHistory history;
    if (!bench::generate_history(store, options.frames, history)) return 1;
  }

  // The month the generated history covers, and the thirty days before it.
  const double start = bench::kHistoryStart;
  const double end = bench::kHistoryStart + bench::kHistorySpan;
  std::uint64_t spans_read = 0;
  double active_seconds = 0.0;
  const bench::PeakGrowth growth;
  const auto month_ms = bench::checked_median_ms(5, [&] {
    auto spans = archive::list_capture_spans(store, start, end);
    if (!spans) {
      std::fprintf(stderr, "list_capture_spans failed: %s\n", spans.error().display().c_str());
      return false;
    }
    auto previous = archive::list_capture_spans(store, start - 2592000.0, start - 0.001);
    std::optional<std::vector<archive::CaptureSpan>> previous_spans;
    if (previous) previous_spans = std::move(*previous);
    const insights::ActivityInsightsReport report = insights::compute_insights(*spans, previous_spans);
    spans_read = spans->size();
    active_seconds = report.total_active_seconds;
    if (spans->empty() || report.top_apps.empty()) {
      std::fprintf(stderr, "the month had no activity to report\n");
      return false;
    }
    return true;
  });
  std::printf("insights_month_spans: %llu spans\n", static_cast<unsigned long long>(spans_read));
  if (!bench::print_figure("insights_month_ms", month_ms, "ms")) return 1;
  std::printf("insights_month_active_hours: %.1f h\n", active_seconds / 3600.0);
  std::printf("insights_peak_rss_growth_mib: %.1f MiB\n", growth.mib());
  std::printf("insights_peak_rss_mib: %.1f MiB\n", static_cast<double>(bench::status_kib("VmHWM")) / 1024.0);
  return 0;
}
