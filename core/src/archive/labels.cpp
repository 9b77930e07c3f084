/*
 * Stores labels and their links to segments, and lists labels with segment counts. Changes go
 * through run_write with a shared spec, and names are trimmed, refused when empty and checked for
 * duplicates before they are stored. Listing uses a leased background read connection and applies
 * the timeline filter to the counts, not to the set of labels.
 */
#include "vantrel/archive/labels.hpp"

#include "vantrel/common/text.hpp"
#include "write_frame.hpp"

namespace vantrel::archive {
namespace {

// The writes below start from this spec. delete_label changes a copy, because it runs two
// statements that belong together.
const WriteSpec kLabelWrite{kUserWriteWait, MutationClass::Content, false, false, {}};

ArchiveResult<void> refuse_duplicate(Connection& c, std::string_view name, std::optional<std::int64_t> except_id) {
  // Callers pass a trimmed name, so only the stored column is trimmed here. SQLite's built-in
  // LOWER folds ASCII letters alone: "Work" clashes with "WORK", but "É" does not clash with "é".
  // The second form leaves out the label being updated, so label 3 can keep its name or go from
  // "work" to "Work".
  auto st = c.prepare(except_id ? "SELECT COUNT(*) FROM labels WHERE LOWER(TRIM(name)) = LOWER(?1) AND id != ?2"
                                : "SELECT COUNT(*) FROM labels WHERE LOWER(TRIM(name)) = LOWER(?1)");
  constexpr std::string_view prefix = "check duplicate label: ";
  if (!st) return fail(db_error(st.error(), prefix));
  if (auto b = st->bind(1, name); !b) return fail(db_error(b.error(), prefix));
  if (except_id) {
    if (auto b = st->bind(2, *except_id); !b) return fail(db_error(b.error(), prefix));
  }
  auto row = st->step();
  if (!row) return fail(db_error(row.error(), prefix));
  // COUNT gives a single row even when nothing matches, so the number decides, not the presence of
  // a row.
  if (*row && st->column_int(0) >= 1) {
    return fail(ArchiveError::invalid_input("A label named \"" + std::string(name) + "\" already exists."));
  }
  return {};
}

}  // namespace

ArchiveResult<std::int64_t> create_label(const ArchiveStore& store, std::string_view name, std::string_view color,
                                         double created_at) {
  // Trimming comes before the empty check, so a name of blanks alone is refused and "  Work " is
  // stored as "Work".
  const std::string_view trimmed = trim_white_space(name);
  if (trimmed.empty()) return fail(ArchiveError::invalid_input("label name cannot be empty"));
  return run_write<std::int64_t>(store, kLabelWrite, [&](WriteContext& w) -> ArchiveResult<std::int64_t> {
    if (auto r = refuse_duplicate(w.connection, trimmed, std::nullopt); !r) return fail(r.error());
    if (auto r = run_statement(w.connection, "INSERT INTO labels(name, color, created_at) VALUES (?1, ?2, ?3)",
                               "insert label: ",
                               [&](Statement& st) -> DbResult<void> {
                                 if (auto b = st.bind(1, trimmed); !b) return b;
                                 if (auto b = st.bind(2, color); !b) return b;
                                 return st.bind(3, created_at);
                               });
        !r) {
      return fail(r.error());
    }
    // Read on the same connection right after the insert, before another insert there can replace
    // the value.
    return w.connection.last_insert_rowid();
  });
}

ArchiveResult<void> update_label(const ArchiveStore& store, std::int64_t label_id, std::string_view name,
                                 std::string_view color) {
  const std::string_view trimmed = trim_white_space(name);
  if (trimmed.empty()) return fail(ArchiveError::invalid_input("label name cannot be empty"));
  return run_write<void>(store, kLabelWrite, [&](WriteContext& w) -> ArchiveResult<void> {
    // Passing the label's own id keeps it from counting as its own duplicate when only the color
    // changes.
    if (auto r = refuse_duplicate(w.connection, trimmed, label_id); !r) return r;
    if (auto r = run_statement(w.connection, "UPDATE labels SET name = ?1, color = ?2 WHERE id = ?3", "update label: ",
                               [&](Statement& st) -> DbResult<void> {
                                 if (auto b = st.bind(1, trimmed); !b) return b;
                                 if (auto b = st.bind(2, color); !b) return b;
                                 return st.bind(3, label_id);
                               });
        !r) {
      return r;
    }
    // SQLite counts rows matched by the WHERE clause even if their values stay the same, so 0
    // means that the id does not exist, not that nothing differed.
    if (w.connection.changes() == 0) return fail(ArchiveError::invalid_input("label not found"));
    return {};
  });
}

ArchiveResult<void> delete_label(const ArchiveStore& store, std::int64_t label_id) {
  WriteSpec spec = kLabelWrite;
  // Both deletes must take effect together; otherwise a failure in the second would leave a label
  // stripped of its segments.
  spec.transaction = true;
  return run_write<void>(store, spec, [&](WriteContext& w) -> ArchiveResult<void> {
    // Links go first, so no segment_labels row is left pointing at a label that is already gone.
    // An id that matches nothing is not reported, as the number of deleted rows is not checked.
    for (const char* sql : {"DELETE FROM segment_labels WHERE label_id = ?1", "DELETE FROM labels WHERE id = ?1"}) {
      if (auto r = run_statement(w.connection, sql, {}, [&](Statement& st) { return st.bind(1, label_id); }); !r) return r;
    }
    return {};
  });
}

ArchiveResult<void> attach_label_to_segment(const ArchiveStore& store, std::string_view filename, std::int64_t label_id,
                                            double created_at) {
  return run_write<void>(store, kLabelWrite, [&](WriteContext& w) {
    // A row that breaks a uniqueness rule is skipped without an error. OR IGNORE does not extend
    // to foreign key violations, which still fail the statement.
    return run_statement(w.connection,
                         "INSERT OR IGNORE INTO segment_labels(segment_filename, label_id, created_at)\n"
                         "VALUES (?1, ?2, ?3)",
                         "insert segment_labels: ", [&](Statement& st) -> DbResult<void> {
                           if (auto b = st.bind(1, filename); !b) return b;
                           if (auto b = st.bind(2, label_id); !b) return b;
                           return st.bind(3, created_at);
                         });
  });
}

ArchiveResult<void> detach_label_from_segment(const ArchiveStore& store, std::string_view filename, std::int64_t label_id) {
  return run_write<void>(store, kLabelWrite, [&](WriteContext& w) {
    // The number of deleted rows is not checked, so detaching a label that was not attached also
    // succeeds.
    return run_statement(w.connection, "DELETE FROM segment_labels WHERE segment_filename = ?1 AND label_id = ?2",
                         "delete segment_labels: ", [&](Statement& st) -> DbResult<void> {
                           if (auto b = st.bind(1, filename); !b) return b;
                           return st.bind(2, label_id);
                         });
  });
}

ArchiveResult<std::vector<LabelSummary>> list_labels_with_counts(const ArchiveStore& store, const TimelineFilterSpec& filter) {
  // These conditions go into the counting subquery, not the outer query. A label without matching
  // segments is therefore still listed, with a count of 0. The first clause ties the subquery to
  // the current label; the second leaves export dependencies out of the count.
  std::vector<std::string> clauses = {"sl.label_id = l.id", "si.is_export_dependency = 0"};
  std::vector<SqlValue> values;
  // The filter adds its conditions and their values to the two lists. The conditions become part
  // of the SQL text, while the values are bound after it is prepared.
  if (!filter.is_empty()) build_timeline_filter_sql(filter, clauses, values);
  std::string condition;
  // With an empty filter this gives "sl.label_id = l.id AND si.is_export_dependency = 0".
  for (std::size_t i = 0; i < clauses.size(); ++i) condition += (i ? " AND " : "") + clauses[i];
  const std::string sql =
      "SELECT l.id, l.name, l.color,\n"
      "(SELECT COUNT(*) FROM segment_labels sl\n"
      "JOIN snapshot_index si ON si.filename = sl.segment_filename\n"
      "WHERE " + condition + ")\n"
      "FROM labels l\n"
      "ORDER BY l.created_at ASC";
  // The lease must outlive the statement. Declared earlier, it is destroyed later, so the
  // statement is gone before the connection returns to the pool.
  auto lease = store.lease_read(ReadLane::Background);
  if (!lease) return fail(lease.error());
  auto c = lease->connection();
  if (!c) return fail(ArchiveError::sqlite(c.error()));
  auto st = (*c)->prepare(sql);
  if (!st) return fail(db_error(st.error()));
  if (auto b = st->bind_all(values); !b) return fail(db_error(b.error()));
  std::vector<LabelSummary> labels;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(db_error(row.error()));
    // End of rows; with no labels stored the result is an empty list, not an error.
    if (!*row) break;
    labels.push_back({st->column_int(0), st->column_text(1), st->column_text(2), st->column_int(3)});
  }
  return labels;
}

}  // namespace vantrel::archive
