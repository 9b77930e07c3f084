#include "batches.hpp"

#include <initializer_list>
#include <limits>

#include "journal.hpp"
#include "vantrel/archive/writes.hpp"
#include "write_access.hpp"

namespace vantrel::retention {
namespace {

using archive::ArchiveResult;
using archive::ArchiveWriteState;
using archive::Connection;
using archive::SqlValue;

struct SnapshotRef {
  std::int64_t id = 0;
  std::string filename;
};

// Prepares `sql` with `values` bound to ?1 … ?n.
ArchiveResult<archive::Statement> prepared(Connection& c, std::string_view sql, std::initializer_list<SqlValue> values) {
  auto statement = c.prepare(sql);
  if (!statement) return fail(sqlite_error(statement.error()));
  if (auto b = statement->bind_all(std::span<const SqlValue>(values.begin(), values.size())); !b) {
    return fail(sqlite_error(b.error()));
  }
  return std::move(*statement);
}

ArchiveResult<std::vector<SnapshotRef>> select_snapshots(Connection& c, std::string_view sql,
                                                         std::initializer_list<SqlValue> values) {
  auto select = prepared(c, sql, values);
  if (!select) return fail(select.error());
  std::vector<SnapshotRef> rows;
  for (;;) {
    auto row = select->step();
    if (!row) return fail(sqlite_error(row.error()));
    if (!*row) return rows;
    rows.push_back({select->column_int(0), select->column_text(1)});
  }
}

// The frame's labels and note links go first; its own row takes the rest with it through
// the schema's cascades and triggers.
ArchiveResult<void> delete_snapshots(Connection& c, const std::vector<SnapshotRef>& rows) {
  static const std::string kByName[] = {"DELETE FROM segment_labels WHERE segment_filename = ?1",
                                        "DELETE FROM segment_notes WHERE segment_filename = ?1"};
  for (const SnapshotRef& row : rows) {
    for (const std::string& sql : kByName) {
      auto statement = c.cached(sql);
      if (!statement) return fail(sqlite_error(statement.error()));
      if (auto b = (*statement)->bind(1, std::string_view(row.filename)); !b) return fail(sqlite_error(b.error()));
      if (auto r = (*statement)->run(); !r) return fail(sqlite_error(r.error()));
    }
    auto by_id = c.cached("DELETE FROM snapshot_index WHERE id = ?1");
    if (!by_id) return fail(sqlite_error(by_id.error()));
    if (auto b = (*by_id)->bind(1, row.id); !b) return fail(sqlite_error(b.error()));
    if (auto r = (*by_id)->run(); !r) return fail(sqlite_error(r.error()));
    auto archive_row = c.cached("DELETE FROM sqlar WHERE name = ?1");
    if (!archive_row) return fail(sqlite_error(archive_row.error()));
    if (auto b = (*archive_row)->bind(1, std::string_view(row.filename)); !b) return fail(sqlite_error(b.error()));
    if (auto r = (*archive_row)->run(); !r) return fail(sqlite_error(r.error()));
  }
  return {};
}

// The chunks the frames link to, before the frames go: only these can lose their last link.
ArchiveResult<std::vector<std::int64_t>> linked_chunks(Connection& c, const std::vector<SnapshotRef>& rows) {
  std::vector<std::int64_t> chunks;
  for (const SnapshotRef& row : rows) {
    auto links = c.cached("SELECT chunk_id FROM snapshot_chunk WHERE snapshot_id = ?1");
    if (!links) return fail(sqlite_error(links.error()));
    if (auto b = (*links)->bind(1, row.id); !b) return fail(sqlite_error(b.error()));
    for (;;) {
      auto link = (*links)->step();
      if (!link) return fail(sqlite_error(link.error()));
      if (!*link) break;
      chunks.push_back((*links)->column_int(0));
    }
  }
  return chunks;
}

ArchiveResult<std::uint64_t> delete_app_usage(Connection& c, std::string_view sql, std::initializer_list<SqlValue> values) {
  auto statement = prepared(c, sql, values);
  if (!statement) return fail(statement.error());
  if (auto r = statement->run(); !r) return fail(sqlite_error(r.error()));
  return static_cast<std::uint64_t>(c.changes());
}

// The steps every batch shares, in one "BEGIN IMMEDIATE" transaction: select, delete the
// frames, purge the notes and chunks they orphaned, then `rest` (application usage, the
// journal).
template <class Select, class Rest>
ArchiveResult<CleanupBatchResult> run_batch(const archive::ArchiveStore& store, Select&& select, Rest&& rest) {
  return with_write_state(store, [&](ArchiveWriteState& state) {
    Connection& c = state.write_connection;
    return in_transaction(c, "BEGIN IMMEDIATE", [&]() -> ArchiveResult<CleanupBatchResult> {
      auto rows = select(c);
      if (!rows) return fail(rows.error());
      auto chunks = linked_chunks(c, *rows);
      if (!chunks) return fail(chunks.error());
      if (auto r = delete_snapshots(c, *rows); !r) return fail(r.error());
      CleanupBatchResult result;
      result.deleted_snapshots = rows->size();
      if (!rows->empty()) {
        // The purge looks only at the batch's own chunks: sweeping every chunk of the
        // archive would cost each batch time in proportion to the whole history.
        auto orphans = archive::purge_orphans_among(c, *chunks);
        if (!orphans) return fail(orphans.error());
        result.orphaned_audio_filenames = std::move(*orphans);
      }
      if (auto r = rest(c, state, result); !r) return fail(r.error());
      return result;
    });
  });
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

ArchiveResult<CleanupBatchResult> delete_history_before(const archive::ArchiveStore& store, CleanupProgress& progress) {
  const double cutoff = progress.receipt.cutoff_unix_secs;
  return run_batch(
      store,
      [&](Connection& c) {
        return select_snapshots(c,
                                "SELECT id, filename FROM snapshot_index WHERE start_time < ?1 AND is_export_dependency = 0 "
                                "ORDER BY start_time ASC, id ASC LIMIT ?2",
                                {SqlValue::of(cutoff), SqlValue::of(kBatchRows)});
      },
      [&](Connection& c, ArchiveWriteState& state, CleanupBatchResult& result) -> ArchiveResult<void> {
        auto app_usage = delete_app_usage(c,
                                          "DELETE FROM app_usage WHERE id IN ( SELECT id FROM app_usage WHERE timestamp < ?1 "
                                          "ORDER BY timestamp ASC, id ASC LIMIT ?2 )",
                                          {SqlValue::of(cutoff), SqlValue::of(kBatchRows)});
        if (!app_usage) return fail(app_usage.error());
        result.deleted_app_usage = *app_usage;
        const RetentionReviewReceipt& receipt = progress.receipt;
        const std::string payload = write_cleanup_journal_payload(
            {receipt.operation_id, receipt.kind, receipt.cutoff_unix_secs, receipt.candidate_digest,
             progress.deleted_snapshots + result.deleted_snapshots, progress.deleted_app_usage + result.deleted_app_usage});
        progress.journal_revision += 1;
        const std::string operation_id = format_uuid(receipt.operation_id);
        return upsert_cleanup_journal(c, {state.archive_instance_id, operation_id,
                                          static_cast<std::int64_t>(progress.journal_revision),
                                          static_cast<std::int64_t>(progress.destructive_commit_count + 1), payload,
                                          archive::now_unix_seconds(store.clock())});
      });
}

ArchiveResult<RecentHistoryBound> read_recent_history_bound(const archive::ArchiveStore& store) {
  return with_write_state(store, [](ArchiveWriteState& state) -> ArchiveResult<RecentHistoryBound> {
    Connection& c = state.write_connection;
    auto snapshots = read_integer(c, "SELECT COALESCE(MAX(id), 0) FROM snapshot_index");
    if (!snapshots) return fail(snapshots.error());
    auto app_usage = read_integer(c, "SELECT COALESCE(MAX(id), 0) FROM app_usage");
    if (!app_usage) return fail(app_usage.error());
    return RecentHistoryBound{*snapshots, *app_usage};
  });
}

ArchiveResult<CleanupBatchResult> delete_recent_history(const archive::ArchiveStore& store, double since_unix_secs,
                                                        const RecentHistoryBound& bound) {
  return run_batch(
      store,
      [&](Connection& c) {
        return select_snapshots(c,
                                "SELECT id, filename FROM snapshot_index WHERE start_time >= ?1 AND is_export_dependency = 0 "
                                "AND id <= ?3 ORDER BY start_time DESC, id DESC LIMIT ?2",
                                {SqlValue::of(since_unix_secs), SqlValue::of(kBatchRows), SqlValue::of(bound.max_snapshot_id)});
      },
      [&](Connection& c, ArchiveWriteState&, CleanupBatchResult& result) -> ArchiveResult<void> {
        auto app_usage = delete_app_usage(c,
                                          "DELETE FROM app_usage WHERE id IN ( SELECT id FROM app_usage WHERE timestamp >= ?1 "
                                          "AND id <= ?3 ORDER BY timestamp DESC, id DESC LIMIT ?2 )",
                                          {SqlValue::of(since_unix_secs), SqlValue::of(kBatchRows),
                                           SqlValue::of(bound.max_app_usage_id)});
        if (!app_usage) return fail(app_usage.error());
        result.deleted_app_usage = *app_usage;
        return {};
      });
}

ArchiveResult<CleanupBatchResult> enforce_storage_cap(const archive::ArchiveStore& store, std::uint64_t bytes_to_free) {
  return run_batch(
      store,
      [&](Connection& c) -> ArchiveResult<std::vector<SnapshotRef>> {
        auto select = prepared(c,
                               "SELECT si.id, si.filename, s.sz FROM snapshot_index AS si JOIN sqlar AS s "
                               "ON s.name = si.filename COLLATE BINARY WHERE si.is_export_dependency = 0 "
                               "ORDER BY si.start_time ASC, si.id ASC LIMIT ?1",
                               {SqlValue::of(kBatchRows)});
        if (!select) return fail(select.error());
        std::vector<SnapshotRef> rows;
        std::uint64_t estimate = 0;
        for (;;) {
          auto row = select->step();
          if (!row) return fail(sqlite_error(row.error()));
          if (!*row) break;
          rows.push_back({select->column_int(0), select->column_text(1)});
          const std::int64_t size = select->column_int(2);
          estimate = saturating_add(estimate, size <= 4096 ? 4096 : static_cast<std::uint64_t>(size));
          if (estimate >= bytes_to_free) break;  // the row that reaches the target is included
        }
        return rows;
      },
      [](Connection&, ArchiveWriteState&, CleanupBatchResult&) -> ArchiveResult<void> { return {}; });
}

ArchiveResult<void> finish_cleanup_operation(const archive::ArchiveStore& store, std::uint64_t deleted_snapshots,
                                             std::uint64_t deleted_app_usage, const RetentionReviewReceipt& receipt) {
  return with_write_state(store, [&](ArchiveWriteState& state) {
    Connection& c = state.write_connection;
    return in_transaction(c, "BEGIN", [&]() -> ArchiveResult<void> {
      if (auto r = c.execute_batch("DELETE FROM storage_cleanup_journal WHERE singleton = 1"); !r) {
        return fail(sqlite_error(r.error()));
      }
      auto stamp = prepared(c,
                            "UPDATE archive_identity SET last_cleanup_completed_at = ?1, last_cleanup_snapshot_count = ?2, "
                            "last_cleanup_app_count = ?3, last_cleanup_digest = ?4, last_cleanup_operation_id = ?5 "
                            "WHERE singleton = 1",
                            {SqlValue::of(archive::now_unix_seconds(store.clock())),
                             SqlValue::of(static_cast<std::int64_t>(deleted_snapshots)),
                             SqlValue::of(static_cast<std::int64_t>(deleted_app_usage)),
                             SqlValue::of(receipt.candidate_digest), SqlValue::of(format_uuid(receipt.operation_id))});
      if (!stamp) return fail(stamp.error());
      if (auto r = stamp->run(); !r) return fail(sqlite_error(r.error()));
      return {};
    });
  });
}

}  // namespace vantrel::retention
