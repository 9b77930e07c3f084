// Retention on the archive bench's synthetic history plus semantic chunk rows (three per frame
// and one shared with the frame before, which each batch purges as its frames leave them
// unlinked): the review, a finite-retention run over the oldest week with its compactions,
// and a quick clean of the last hour. Prints "name: value unit" lines.
//
//   vantrel-retention-bench --frames N --out DIR --key-hex HEX [--reuse]
//
// The history is generated once into DIR/history.db (--reuse keeps one a previous run left);
// every run works on a fresh copy, DIR/vantrel.db.
//
// batch_p95_ms is how long a deletion batch holds the write connection (its transaction,
// from BEGIN to COMMIT); wal_peak_mib is the largest the -wal file grew during the retention
// run and the compactions that give back its free pages; wal_after_pass_mib is its size
// after the last of those passes. Both are read through a trace set on the write connection.

#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "vantrel/bench/archive_generator.hpp"
#include "vantrel/bench/archive_options.hpp"
#include "vantrel/bench/timing.hpp"
#include "vantrel/common/crypto.hpp"
#include "vantrel/retention/retention.hpp"

namespace {

using namespace vantrel;
using archive::ArchiveResult;
using archive::ArchiveStore;
using archive::Connection;
using bench::ms_since;
using bench::Timer;

constexpr int kOwnChunksPerFrame = 3;  // and one shared with the frame before

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

std::uint64_t file_bytes(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// Semantic chunk rows for every frame, in transactions of a few thousand frames.
bool add_chunks(const ArchiveStore& store) {
  auto added = archive::run_on_write_connection(store, [&](Connection& c) -> ArchiveResult<void> {
    auto fail_with = [&](const archive::DbError& e) { return fail(archive::ArchiveError::sqlite(e.message)); };
    auto ids = c.prepare("SELECT id FROM snapshot_index ORDER BY id");
    if (!ids) return fail_with(ids.error());
    std::vector<std::int64_t> frames;
    for (;;) {
      auto row = ids->step();
      if (!row) return fail_with(row.error());
      if (!*row) break;
      frames.push_back(ids->column_int(0));
    }
    auto chunk = c.prepare("INSERT INTO semantic_chunk(content_hash, source_kind, model_generation, vector) VALUES (?1, 0, 1, ?2)");
    auto link = c.prepare("INSERT INTO snapshot_chunk(snapshot_id, chunk_id, bbox) VALUES (?1, ?2, ?3)");
    if (!chunk) return fail_with(chunk.error());
    if (!link) return fail_with(link.error());
    bench::Lcg rng{77};
    std::array<std::uint8_t, 260> vector{};
    std::array<std::uint8_t, 8> bbox{};
    std::int64_t previous_chunk = 0;
    for (std::size_t f = 0; f < frames.size(); ++f) {
      if (f % 4000 == 0) {
        if (f > 0) {
          if (auto r = c.execute_batch("COMMIT"); !r) return fail_with(r.error());
        }
        if (auto r = c.execute_batch("BEGIN IMMEDIATE"); !r) return fail_with(r.error());
      }
      for (int k = 0; k < kOwnChunksPerFrame; ++k) {
        std::array<std::uint8_t, 16> hash{};
        for (auto& b : hash) b = static_cast<std::uint8_t>(rng.next());
        for (auto& b : vector) b = static_cast<std::uint8_t>(rng.next());
        chunk->reset();
        if (auto r = chunk->bind_blob(1, hash); !r) return fail_with(r.error());
        if (auto r = chunk->bind_blob(2, vector); !r) return fail_with(r.error());
        if (auto r = chunk->run(); !r) return fail_with(r.error());
        const std::int64_t id = c.last_insert_rowid();
        for (std::int64_t target : {id, k == 0 ? previous_chunk : 0}) {
          if (target == 0) continue;
          link->reset();
          if (auto r = link->bind(1, frames[f]); !r) return fail_with(r.error());
          if (auto r = link->bind(2, target); !r) return fail_with(r.error());
          if (auto r = link->bind_blob(3, bbox); !r) return fail_with(r.error());
          if (auto r = link->run(); !r) return fail_with(r.error());
        }
        if (k == 0) previous_chunk = id;
      }
    }
    if (auto r = c.execute_batch("COMMIT"); !r) return fail_with(r.error());
    auto count = c.execute_batch("UPDATE semantic_chunk_state SET chunk_count = (SELECT COUNT(*) FROM semantic_chunk), "
                                 "model_generation = 1 WHERE singleton = 1; PRAGMA wal_checkpoint(TRUNCATE);");
    if (!count) return fail_with(count.error());
    return {};
  });
  if (!added) std::fprintf(stderr, "%s\n", added.error().display().c_str());
  return added.has_value();
}

// Watches the write connection: the duration of each transaction that deleted frames, and
// the largest size of the -wal file, read after every statement that ends outside a
// transaction and before every checkpoint that truncates the file.
struct WriteTrace {
  std::string wal_path;
  Timer::time_point begin{};
  bool in_batch = false;
  std::vector<double> batch_ms;
  std::uint64_t wal_peak = 0;

  void sample() { wal_peak = std::max(wal_peak, file_bytes(wal_path)); }

  static int on_event(unsigned event, void* self_pointer, void* statement, void*) {
    auto* self = static_cast<WriteTrace*>(self_pointer);
    auto* stmt = static_cast<sqlite3_stmt*>(statement);
    const char* sql_text = sqlite3_sql(stmt);
    const std::string_view sql = sql_text != nullptr ? sql_text : "";
    if (event == SQLITE_TRACE_STMT) {
      if (sql == "BEGIN IMMEDIATE") {
        self->begin = Timer::now();
        self->in_batch = false;
      } else if (sql.starts_with("DELETE FROM snapshot_index WHERE id")) {
        self->in_batch = true;
      } else if (sql.starts_with("PRAGMA wal_checkpoint(TRUNCATE)")) {
        self->sample();
      }
      return 0;
    }
    if (sql == "COMMIT" && self->in_batch) {
      self->batch_ms.push_back(ms_since(self->begin));
      self->in_batch = false;
    }
    if (sqlite3_get_autocommit(sqlite3_db_handle(stmt)) != 0) self->sample();
    return 0;
  }
};

bool set_trace(const ArchiveStore& store, WriteTrace* trace) {
  return archive::run_on_write_connection(store, [&](Connection& c) -> ArchiveResult<void> {
           if (trace == nullptr) {
             sqlite3_trace_v2(c.raw(), 0, nullptr, nullptr);
           } else {
             sqlite3_trace_v2(c.raw(), SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &WriteTrace::on_event, trace);
           }
           return {};
         }).has_value();
}

void report_failure(const char* what, const retention::RetentionError& error) {
  std::fprintf(stderr, "%s failed: %s\n", what, error.display().c_str());
}

int usage() {
  std::fprintf(stderr, "usage: vantrel-retention-bench --frames N --out DIR --key-hex HEX [--reuse]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bench::ArchiveBenchOptions options;
  if (!bench::parse_archive_bench_options(argc, argv, options)) return usage();

  const auto history_path = options.out / "history.db";
  const auto path = options.out / "vantrel.db";
  if (!options.reuse || !std::filesystem::exists(history_path)) {
    bench::remove_archive_files(history_path);
    auto created = archive::create_archive(history_path, options.key);
    if (!created) {
      std::fprintf(stderr, "%s\n", created.error().display().c_str());
      return 1;
    }
    bench::GeneratedHistory generated;
    if (!bench::generate_history(*created, options.frames, generated) || !add_chunks(*created)) return 1;
  }
  bench::remove_archive_files(path);
  std::error_code ec;
  std::filesystem::copy_file(history_path, path, ec);
  if (ec) {
    std::fprintf(stderr, "copying the history: %s\n", ec.message().c_str());
    return 1;
  }
  auto opened = archive::open_archive(path, options.key);
  crypto::wipe(options.key);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().display().c_str());
    return 1;
  }
  const ArchiveStore& store = *opened;
  retention::StorageMaintenance maintenance;
  std::int64_t chunk_rows = 0;
  (void)archive::run_on_write_connection(store, [&](Connection& c) -> ArchiveResult<void> {
    chunk_rows = c.query_int("SELECT COUNT(*) FROM semantic_chunk").value_or(0);
    return {};
  });

  // The review of the oldest week.
  const double cutoff = bench::kHistoryStart + 7 * 86400.0;
  std::vector<double> review_times;
  retention::RetentionReviewReceipt receipt;
  for (int i = 0; i < 5; ++i) {
    const auto start = Timer::now();
    auto reviewed = retention::review_finite_retention(maintenance, store, cutoff);
    review_times.push_back(ms_since(start));
    if (!reviewed) {
      report_failure("review", reviewed.error());
      return 1;
    }
    receipt = *reviewed;
  }
  if (receipt.candidate_snapshots == 0) {
    std::fprintf(stderr, "review found no candidates\n");
    return 1;
  }

  // The run itself, then the passes that give back the rest of its free pages.
  WriteTrace trace;
  trace.wal_path = path.string() + "-wal";
  trace.sample();
  if (!set_trace(store, &trace)) return 1;
  auto applied = retention::apply_reviewed_retention(maintenance, store, receipt);
  if (!applied || applied->deleted_snapshots != receipt.candidate_snapshots) {
    if (!applied) report_failure("retention", applied.error());
    else std::fprintf(stderr, "retention deleted %llu of %llu frames\n",
                      static_cast<unsigned long long>(applied->deleted_snapshots),
                      static_cast<unsigned long long>(receipt.candidate_snapshots));
    return 1;
  }
  const std::vector<double> batch_times = trace.batch_ms;
  std::vector<double> pass_times;
  std::uint64_t wal_after_pass = 0;
  const std::atomic<bool> never{false};
  for (int pass = 0; pass < 64; ++pass) {
    const auto start = Timer::now();
    auto report = [&] {
      std::lock_guard hold(maintenance.lock);
      return retention::run_storage_compaction(store, never, false);
    }();
    const double elapsed = ms_since(start);
    if (!report) {
      report_failure("compaction", report.error());
      return 1;
    }
    if (report->vacuum_chunks > 32) {
      std::fprintf(stderr, "a compaction pass ran %u vacuum statements\n", report->vacuum_chunks);
      return 1;
    }
    if (report->vacuum_chunks == 0) break;
    pass_times.push_back(elapsed);
    wal_after_pass = file_bytes(trace.wal_path);
    if (report->freelist_after == 0) break;
  }
  if (!set_trace(store, nullptr)) return 1;
  if (batch_times.empty() || pass_times.empty()) {
    std::fprintf(stderr, "the run recorded no batch or no vacuuming pass\n");
    return 1;
  }

  // The last hour of the history.
  double newest_start = 0.0;
  (void)archive::run_on_write_connection(store, [&](Connection& c) -> ArchiveResult<void> {
    auto s = c.prepare("SELECT MAX(start_time) FROM snapshot_index");
    if (s && s->step().value_or(false)) newest_start = s->column_double(0);
    return {};
  });
  const auto quick_start = Timer::now();
  auto quick = retention::quick_clean_recent_history(maintenance, store, newest_start - 3600.0);
  const double quick_ms = ms_since(quick_start);
  if (!quick || quick->deleted_snapshots == 0) {
    if (!quick) report_failure("quick clean", quick.error());
    else std::fprintf(stderr, "quick clean deleted nothing\n");
    return 1;
  }

  std::printf("frames: %llu frames\n", static_cast<unsigned long long>(options.frames));
  std::printf("chunk_rows: %lld rows\n", static_cast<long long>(chunk_rows));
  std::printf("review_ms: %.3f ms\n", bench::median(review_times));
  std::printf("retention_deleted_frames: %llu frames\n", static_cast<unsigned long long>(applied->deleted_snapshots));
  std::printf("retention_batches: %zu batches\n", batch_times.size());
  std::printf("batch_p50_ms: %.3f ms\n", bench::percentile(batch_times, 0.5));
  std::printf("batch_p95_ms: %.3f ms\n", bench::percentile(batch_times, 0.95));
  std::printf("batch_max_ms: %.3f ms\n", bench::percentile(batch_times, 1.0));
  std::printf("compaction_passes: %zu passes\n", pass_times.size());
  std::printf("compaction_pass_ms: %.3f ms\n", bench::median(pass_times));
  std::printf("wal_peak_mib: %.3f MiB\n", mib(trace.wal_peak));
  std::printf("wal_after_pass_mib: %.3f MiB\n", mib(wal_after_pass));
  std::printf("quick_clean_hour_frames: %llu frames\n", static_cast<unsigned long long>(quick->deleted_snapshots));
  std::printf("quick_clean_hour_ms: %.3f ms\n", quick_ms);
  return 0;
}
