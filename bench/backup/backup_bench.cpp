// Export, verification and restore on an archive that vantrel-archive-bench built: a one-day
// range (the timed targets) and the whole archive (the memory targets). Prints
// "name: value unit" lines; an operation that fails prints its error and no figure.
//
//   vantrel-backup-bench --archive DIR --key-hex HEX [--day-only]
//
// Backups and restored archives go to DIR/backup-bench and are removed afterwards; the
// archive itself only gains and loses one frame (the concurrent write).

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "probe.hpp"
#include "vantrel/archive/store.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/backup/export.hpp"
#include "vantrel/backup/restore.hpp"
#include "vantrel/backup/verification.hpp"
#include "vantrel/bench/memory.hpp"
#include "vantrel/bench/timing.hpp"
#include "vantrel/common/crypto.hpp"
#include "vantrel/common/hex.hpp"

namespace {

using namespace vantrel;
using namespace vantrel::backup;
using bench::ms_since;
using bench::Timer;
namespace fs = std::filesystem;
using bench::PeakGrowth;

int usage() {
  std::fprintf(stderr, "usage: vantrel-backup-bench --archive DIR --key-hex HEX [--day-only]\n");
  return 2;
}

double mib_of(const fs::path& path) {
  std::error_code ec;
  return static_cast<double>(fs::file_size(path, ec)) / (1024.0 * 1024.0);
}

struct Span {
  double start = 0.0, end = 0.0;
  std::int64_t frames = 0;
};

std::optional<Span> archive_span(const archive::ArchiveStore& store) {
  Span span;
  auto r = archive::run_on_write_connection(store, [&](archive::Connection& c) -> archive::ArchiveResult<void> {
    auto stmt = c.prepare("SELECT min(start_time), max(start_time), count(*) FROM snapshot_index");
    if (!stmt || !stmt->step().value_or(false)) return fail(archive::ArchiveError::sqlite("cannot read the time span"));
    span = {stmt->column_double(0), stmt->column_double(1), stmt->column_int(2)};
    return {};
  });
  if (!r) return std::nullopt;
  return span;
}

BackupExportRequest request_in(const fs::path& folder, const std::string& stem, std::optional<double> start,
                               std::optional<double> end) {
  BackupExportRequest r;
  r.range_start = start;
  r.range_end = end;
  r.backup_path = folder / (stem + ".vantrelbackup");
  r.key_path = folder / (stem + ".vantrelkey");
  r.journal_folder = folder / "journal";
  r.machine_name = "bench";
  r.program_version = "2.3.2";
  r.build_number = 248;
  return r;
}

bool report_failure(const char* what, const BackupError& error) {
  std::fprintf(stderr, "%s failed: %s\n", what, describe_backup_error(error).c_str());
  return false;
}

// The day export, with the lock hold and the wait of a frame saved while the rows copy.
bool bench_day_export(const archive::ArchiveStore& store, const BackupExportRequest& request) {
  Timer::time_point lock_start, lock_end;
  std::atomic<double> insert_wait_ms{-1.0};
  std::optional<std::thread> writer;
  std::atomic<bool> writer_ok{false};
  const std::vector<std::uint8_t> data(2048, 0x5a);
  const auto start = Timer::now();
  auto outcome = create_backup_probed(store, request, [&](BackupStep step) -> BackupResult<void> {
    if (step == BackupStep::RowCopyStarted) {
      lock_start = Timer::now();
      writer.emplace([&] {
        archive::NewSnapshot s;
        s.filename = "backup-bench-concurrent.webp";
        s.data = data;
        s.start_time = 1.0;
        const auto asked = Timer::now();
        writer_ok = archive::insert_snapshot(store, s).has_value();
        insert_wait_ms = ms_since(asked);
      });
    }
    if (step == BackupStep::RowCopyEnded) lock_end = Timer::now();
    return {};
  });
  const double total_ms = ms_since(start);
  if (writer) writer->join();
  (void)archive::delete_snapshot(store, "backup-bench-concurrent.webp");
  if (!outcome) return report_failure("day export", outcome.error());
  std::printf("day_frames: %llu frames\n", static_cast<unsigned long long>(outcome->segment_count));
  std::printf("export_with_verify_s: %.3f s\n", total_ms / 1000.0);
  std::printf("export_frames_per_s: %.1f frames/s\n", static_cast<double>(outcome->segment_count) / (total_ms / 1000.0));
  std::printf("export_mb_per_s: %.1f MiB/s\n", mib_of(request.backup_path) / (total_ms / 1000.0));
  std::printf("backup_mib: %.1f MiB\n", mib_of(request.backup_path));
  std::printf("export_lock_hold_ms: %.1f ms\n", std::chrono::duration<double, std::milli>(lock_end - lock_start).count());
  if (writer_ok) std::printf("concurrent_insert_wait_ms: %.1f ms\n", insert_wait_ms.load());
  return true;
}

bool bench_verify(const BackupExportRequest& request) {
  const auto start = Timer::now();
  auto report = verify_backup(request.backup_path, request.key_path);
  const double ms = ms_since(start);
  if (!report) return report_failure("verification", report.error());
  std::printf("verify_s: %.3f s\n", ms / 1000.0);
  std::printf("verify_mb_per_s: %.1f MiB/s\n", mib_of(request.backup_path) / (ms / 1000.0));
  return true;
}

bool bench_restores(const fs::path& folder, std::span<const std::uint8_t, 32> key, const BackupExportRequest& request,
                    const char* prefix) {
  auto target = archive::create_archive(folder / (std::string(prefix) + "-restored") / "vantrel.db", key);
  if (!target) {
    std::fprintf(stderr, "restore target: %s\n", target.error().display().c_str());
    return false;
  }
  const bool whole = std::strcmp(prefix, "whole") == 0;
  std::optional<PeakGrowth> growth;
  if (whole) growth.emplace();
  auto start = Timer::now();
  auto restored = restore_backup_file(*target, request.backup_path, request.key_path);
  double ms = ms_since(start);
  if (!restored) return report_failure("restore", restored.error());
  std::printf("%s_restore_s: %.3f s\n", prefix, ms / 1000.0);
  std::printf("%s_restore_frames_per_s: %.1f frames/s\n", prefix, static_cast<double>(restored->imported_segments) / (ms / 1000.0));
  if (growth) std::printf("whole_restore_peak_rss_growth_mib: %.1f MiB\n", growth->mib());
  if (whole) return true;

  start = Timer::now();
  auto again = restore_backup_file(*target, request.backup_path, request.key_path);
  ms = ms_since(start);
  if (!again) return report_failure("second restore", again.error());
  if (again->imported_segments != 0) {
    std::fprintf(stderr, "second restore imported %llu frames\n", static_cast<unsigned long long>(again->imported_segments));
    return false;
  }
  std::printf("restore_skip_frames_per_s: %.1f frames/s\n", static_cast<double>(again->skipped_segments) / (ms / 1000.0));
  return true;
}

bool bench_whole_export(const archive::ArchiveStore& store, const BackupExportRequest& request) {
  const PeakGrowth growth;
  const auto start = Timer::now();
  auto outcome = create_backup(store, request);
  const double ms = ms_since(start);
  if (!outcome) return report_failure("whole export", outcome.error());
  std::printf("whole_frames: %llu frames\n", static_cast<unsigned long long>(outcome->segment_count));
  std::printf("whole_export_with_verify_s: %.3f s\n", ms / 1000.0);
  std::printf("whole_export_frames_per_s: %.1f frames/s\n", static_cast<double>(outcome->segment_count) / (ms / 1000.0));
  std::printf("whole_export_peak_rss_growth_mib: %.1f MiB\n", growth.mib());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir;
  std::string key_hex;
  bool day_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--day-only") {
      day_only = true;
    } else if (i + 1 < argc && flag == "--archive") {
      dir = argv[++i];
    } else if (i + 1 < argc && flag == "--key-hex") {
      key_hex = argv[++i];
    } else {
      return usage();
    }
  }
  std::array<std::uint8_t, 32> key{};
  if (dir.empty() || !from_hex_into(key_hex, key)) return usage();
  crypto::wipe(key_hex);
  auto opened = archive::open_archive(dir / "vantrel.db", key);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().display().c_str());
    return 1;
  }
  const archive::ArchiveStore& store = *opened;
  const auto span = archive_span(store);
  if (!span || span->frames == 0) {
    std::fprintf(stderr, "the archive holds no frames\n");
    return 1;
  }
  const fs::path work = dir / "backup-bench";
  std::error_code ec;
  fs::remove_all(work, ec);
  fs::create_directories(work);

  // The middle day of the archive's time span.
  const double day_start = span->start + std::floor((span->end - span->start) / 2.0 / 86400.0) * 86400.0;
  const BackupExportRequest day = request_in(work, "day", day_start, day_start + 86400.0 - 0.001);
  bool ok = bench_day_export(store, day) && bench_verify(day) && bench_restores(work, key, day, "day");
  if (ok && !day_only) {
    const BackupExportRequest whole = request_in(work, "whole", std::nullopt, std::nullopt);
    ok = bench_whole_export(store, whole) && bench_restores(work, key, whole, "whole");
  }
  crypto::wipe(key);
  fs::remove_all(work, ec);
  return ok ? 0 : 1;
}
