#include "compaction.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "write_access.hpp"

namespace vantrel::retention {
namespace {

using archive::ArchiveResult;
using archive::Connection;

ArchiveResult<std::int64_t> free_pages(Connection& c) { return read_integer(c, "PRAGMA freelist_count;"); }

// Moves up to kThumbnailBatch inline thumbnails into sqlar_thumbnails in one transaction.
ArchiveResult<std::uint64_t> split_thumbnails(Connection& c) {
  return in_transaction(c, "BEGIN IMMEDIATE", [&]() -> ArchiveResult<std::uint64_t> {
    auto select = c.prepare("SELECT name, thumbnail FROM sqlar WHERE thumbnail IS NOT NULL LIMIT ?1");
    if (!select) return fail(sqlite_error(select.error()));
    if (auto b = select->bind(1, kThumbnailBatch); !b) return fail(sqlite_error(b.error()));
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> rows;
    for (;;) {
      auto row = select->step();
      if (!row) return fail(sqlite_error(row.error()));
      if (!*row) break;
      rows.emplace_back(select->column_text(0), select->column_blob(1));
    }
    // An upsert rather than INSERT OR REPLACE: a replaced row would leave the schema's
    // delete trigger unfired (recursive triggers are off) and count its thumbnail twice.
    auto insert = c.prepare(
        "INSERT INTO sqlar_thumbnails(name, thumbnail) VALUES (?1, ?2) "
        "ON CONFLICT(name) DO UPDATE SET thumbnail = excluded.thumbnail");
    if (!insert) return fail(sqlite_error(insert.error()));
    auto clear = c.prepare("UPDATE sqlar SET thumbnail = NULL WHERE name = ?1");
    if (!clear) return fail(sqlite_error(clear.error()));
    for (const auto& [name, thumbnail] : rows) {
      insert->reset();
      if (auto b = insert->bind(1, std::string_view(name)); !b) return fail(sqlite_error(b.error()));
      if (auto b = insert->bind_blob(2, thumbnail); !b) return fail(sqlite_error(b.error()));
      if (auto r = insert->run(); !r) return fail(sqlite_error(r.error()));
      clear->reset();
      if (auto b = clear->bind(1, std::string_view(name)); !b) return fail(sqlite_error(b.error()));
      if (auto r = clear->run(); !r) return fail(sqlite_error(r.error()));
    }
    return rows.size();
  });
}

// Incremental vacuum in chunks of kVacuumChunkPages, each its own autocommit transaction.
ArchiveResult<void> vacuum_incrementally(Connection& c, const std::atomic<bool>& cancel, std::int64_t free,
                                         CompactionReport& report) {
  const std::string statement = "PRAGMA incremental_vacuum(" + std::to_string(kVacuumChunkPages) + ");";
  std::int64_t previous = free;
  while (report.vacuum_chunks < kMaxVacuumChunks) {
    if (cancel.load()) {
      report.cancelled = true;
      break;
    }
    auto vacuum = c.prepare(statement);
    if (!vacuum) return fail(sqlite_error(vacuum.error()));
    for (;;) {
      auto row = vacuum->step();
      if (!row) return fail(sqlite_error(row.error()));
      if (!*row) break;
      if (cancel.load()) {
        report.cancelled = true;
        break;
      }
    }
    vacuum->reset();
    auto now_free = free_pages(c);
    if (!now_free) return fail(now_free.error());
    report.freelist_after = *now_free;
    report.vacuum_chunks += 1;
    if (*now_free == 0 || report.cancelled || *now_free >= previous) break;
    previous = *now_free;
  }
  return {};
}

// A full VACUUM that also switches the file to incremental auto-vacuum, so later passes
// vacuum incrementally. It writes a copy of the whole file through the WAL.
ArchiveResult<void> vacuum_fully(Connection& c, CompactionReport& report) {
  if (auto r = c.execute_batch("PRAGMA auto_vacuum = INCREMENTAL; VACUUM;"); !r) return fail(sqlite_error(r.error()));
  auto now_free = free_pages(c);
  if (!now_free) return fail(now_free.error());
  report.freelist_after = *now_free;
  report.vacuum_chunks = 1;
  return {};
}

ArchiveResult<CompactionReport> compact_on(Connection& c, const std::atomic<bool>& cancel, bool thresholded) {
  CompactionReport report;
  auto before = free_pages(c);
  if (!before) return fail(before.error());
  report.freelist_before = *before;
  report.freelist_after = *before;
  auto moved = split_thumbnails(c);
  if (!moved) return fail(moved.error());
  report.thumbs_migrated = *moved;
  if (cancel.load()) {
    report.cancelled = true;
    return report;
  }
  {
    auto merge = c.prepare("INSERT INTO fts_ocr(fts_ocr, rank) VALUES('merge', ?1)");
    if (!merge) return fail(sqlite_error(merge.error(), "fts_ocr merge: "));
    if (auto b = merge->bind(1, kFtsMergePages); !b) return fail(sqlite_error(b.error(), "fts_ocr merge: "));
    if (auto r = merge->run(); !r) return fail(sqlite_error(r.error(), "fts_ocr merge: "));
  }
  report.fts_merged = true;
  auto auto_vacuum = read_integer(c, "PRAGMA auto_vacuum;");
  if (!auto_vacuum) return fail(auto_vacuum.error());
  auto page_count = read_integer(c, "PRAGMA page_count;");
  if (!page_count) return fail(page_count.error());
  auto free = free_pages(c);
  if (!free) return fail(free.error());
  report.freelist_after = *free;
  if (!should_vacuum(thresholded, *auto_vacuum, *page_count, *free)) return report;
  const bool incremental = *auto_vacuum == 2;
  auto vacuumed = incremental ? vacuum_incrementally(c, cancel, *free, report) : vacuum_fully(c, report);
  if (!vacuumed) return fail(vacuumed.error());
  // Both kinds leave their pages in the WAL; the TRUNCATE checkpoint gives that space back
  // too. It cannot fail the pass.
  (void)c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);");
  return report;
}

}  // namespace

bool should_vacuum(bool thresholded, std::int64_t auto_vacuum, std::int64_t page_count, std::int64_t free_pages) {
  if (free_pages < 1) return false;
  if (!thresholded) return true;
  const double fraction = page_count < 1 ? 0.0 : static_cast<double>(free_pages) / static_cast<double>(page_count);
  if (std::isnan(fraction)) return false;
  return fraction >= (auto_vacuum == 2 ? 0.03 : 0.1);
}

ArchiveResult<CompactionReport> compact_storage(const archive::ArchiveStore& store, const std::atomic<bool>& cancel,
                                                bool thresholded) {
  return with_write_state(store, [&](archive::ArchiveWriteState& state) {
    return compact_on(state.write_connection, cancel, thresholded);
  });
}

}  // namespace vantrel::retention
