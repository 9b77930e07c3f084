#include "vantrel/archive/timeline.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "read_frame.hpp"

namespace vantrel::archive {
namespace {

constexpr std::string_view kStoredVisibleCount = "SELECT visible_snapshot_count FROM storage_counters WHERE id = 1";
constexpr std::size_t kBindBatch = 500;

std::uint64_t non_negative(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

std::uint64_t clamp_take(std::uint64_t limit) { return std::clamp<std::uint64_t>(limit, 1, kMaxPageRows); }

ArchiveResult<std::vector<SnapshotRow>> cached_rows(Connection& c, const std::string& sql, std::span<const SqlValue> values) {
  auto st = c.cached(sql);
  if (!st) return fail(db_error(st.error()));
  std::vector<SnapshotRow> rows;
  auto r = for_each_row(**st, values, [&](const Statement& s) { rows.push_back(read_snapshot_row(s)); });
  (*st)->reset();
  if (!r) return fail(r.error());
  return rows;
}

// Shared by the filtered and unfiltered offset pages: `count` and `rows(order, take, skip)`.
template <class Count, class Rows>
ArchiveResult<TimelinePage> offset_page(Connection& c, std::uint64_t offset, std::uint64_t limit, Count&& count, Rows&& rows) {
  auto counted = count();
  if (!counted) return fail(counted.error());
  const std::uint64_t total = non_negative(*counted);
  TimelinePage page;
  page.total_count = total;
  if (total == 0 || offset >= total) {
    page.window_start = std::min(offset, total);
    return page;
  }
  const std::uint64_t take = std::min(clamp_take(limit), total - offset);
  const bool ascending = offset <= total / 2;
  auto read = ascending ? rows(true, take, offset) : rows(false, take, total - offset - take);
  if (!read) return fail(read.error());
  page.rows = std::move(*read);
  if (!ascending) std::reverse(page.rows.begin(), page.rows.end());
  if (auto r = annotate_snapshot_rows(c, page.rows); !r) return fail(r.error());
  page.window_start = offset;
  return page;
}

std::string order_by(bool ascending) {
  return ascending ? "ORDER BY si.start_time ASC, si.id ASC\n" : "ORDER BY si.start_time DESC, si.id DESC\n";
}

std::vector<SqlValue> with(std::vector<SqlValue> values, std::initializer_list<SqlValue> more) {
  values.insert(values.end(), more);
  return values;
}

// The span table counts visible frames per 4096 seconds of start time; span 0 also holds
// every earlier frame. A span's frames are those with lower(span) <= start_time < upper(span).
constexpr double kSpanSeconds = 4096.0;
double span_lower(std::int64_t span) { return span == 0 ? -HUGE_VAL : static_cast<double>(span) * kSpanSeconds; }
double span_upper(std::int64_t span) { return static_cast<double>(span + 1) * kSpanSeconds; }

struct SpanPosition {
  std::int64_t span;
  std::uint64_t before;  // visible frames in the spans before it, in the reading direction
};

// The span holding the frame `skip` frames from the oldest (or, not ascending, the newest) end.
ArchiveResult<std::optional<SpanPosition>> span_at(Connection& c, bool ascending, std::uint64_t skip) {
  auto st = c.cached(std::string("SELECT span, visible_count FROM timeline_span_counts WHERE visible_count > 0 ORDER BY span ") +
                     (ascending ? "ASC" : "DESC"));
  if (!st) return fail(db_error(st.error()));
  std::optional<SpanPosition> found;
  std::uint64_t before = 0;
  for (;;) {
    auto row = (*st)->step();
    if (!row) {
      (*st)->reset();
      return fail(db_error(row.error()));
    }
    if (!*row) break;
    const std::uint64_t count = non_negative((*st)->column_int(1));
    if (skip < before + count) {
      found = SpanPosition{(*st)->column_int(0), before};
      break;
    }
    before += count;
  }
  (*st)->reset();
  return found;
}

ArchiveResult<TimelinePage> unfiltered_page(Connection& c, std::uint64_t offset, std::uint64_t limit) {
  return offset_page(
      c, offset, limit, [&] { return query_count(c, kStoredVisibleCount, {}); },
      [&](bool ascending, std::uint64_t take, std::uint64_t skip) -> ArchiveResult<std::vector<SnapshotRow>> {
        // Stepping over `skip` frames costs as much as the history is deep: the spans' counts
        // lead to the span of the first row, and only that span's earlier frames are skipped.
        auto position = span_at(c, ascending, skip);
        if (!position) return fail(position.error());
        std::string sql = std::string(kRowSelect) + "WHERE si.is_export_dependency = 0\n";
        std::vector<SqlValue> values = {SqlValue::of(static_cast<std::int64_t>(take)),
                                        SqlValue::of(static_cast<std::int64_t>(skip))};
        if (*position && (!ascending || (*position)->span > 0)) {
          sql += ascending ? "AND si.start_time >= ?3\n" : "AND si.start_time < ?3\n";
          values[1] = SqlValue::of(static_cast<std::int64_t>(skip - (*position)->before));
          values.push_back(SqlValue::of(ascending ? span_lower((*position)->span) : span_upper((*position)->span)));
        }
        return cached_rows(c, sql + order_by(ascending) + "LIMIT ?1 OFFSET ?2", values);
      });
}

// The visible frames with start times in [low, high] (either end open when absent), from the
// spans wholly inside the range and a count of the frames in the partial spans at its ends.
ArchiveResult<std::int64_t> count_by_spans(Connection& c, std::optional<double> low, std::optional<double> high) {
  const auto direct = [&](std::optional<double> from, std::optional<double> to, bool to_inclusive) {
    std::string sql = "SELECT COUNT(*) FROM snapshot_index WHERE is_export_dependency = 0";
    std::vector<SqlValue> values;
    if (from) {
      values.push_back(SqlValue::of(*from));
      sql += " AND start_time >= ?" + std::to_string(values.size());
    }
    if (to) {
      values.push_back(SqlValue::of(*to));
      sql += std::string(to_inclusive ? " AND start_time <= ?" : " AND start_time < ?") + std::to_string(values.size());
    }
    return query_count(c, sql, values);
  };
  // Ends that are not ordinary times are compared by the engine as they stand.
  const auto ordinary = [](std::optional<double> end) { return !end || std::fabs(*end) < 0x1p50; };
  if (!ordinary(low) || !ordinary(high)) return direct(low, high, true);
  // Spans wholly inside: lower(first) >= low and upper(last) <= high.
  std::int64_t first = 0;
  if (low) {
    first = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(*low / kSpanSeconds)));
    while (first > 1 && span_lower(first - 1) >= *low) --first;
    while (span_lower(first) < *low) ++first;
  }
  std::optional<std::int64_t> last;
  if (high) {
    std::int64_t candidate = static_cast<std::int64_t>(std::floor(*high / kSpanSeconds)) - 1;
    while (span_upper(candidate + 1) <= *high) ++candidate;
    while (candidate >= 0 && span_upper(candidate) > *high) --candidate;
    last = candidate;
  }
  if (last && *last < first) return direct(low, high, true);
  std::string sql = "SELECT COALESCE(SUM(visible_count), 0) FROM timeline_span_counts WHERE span >= ?1";
  std::vector<SqlValue> values = {SqlValue::of(first)};
  if (last) {
    sql += " AND span <= ?2";
    values.push_back(SqlValue::of(*last));
  }
  auto whole = query_count(c, sql, values);
  if (!whole) return whole;
  std::int64_t total = *whole;
  if (low && first > 0) {
    auto head = direct(low, span_lower(first), false);
    if (!head) return head;
    total += *head;
  }
  if (high && last) {
    auto tail = direct(span_upper(*last), high, true);
    if (!tail) return tail;
    total += *tail;
  }
  return total;
}

}  // namespace

ArchiveResult<void> annotate_snapshot_rows(Connection& c, std::vector<SnapshotRow>& rows) {
  for (std::size_t begin = 0; begin < rows.size(); begin += kBindBatch) {
    const std::size_t count = std::min(kBindBatch, rows.size() - begin);
    std::map<std::string, std::vector<std::size_t>, std::less<>> index;
    std::vector<SqlValue> names;
    for (std::size_t i = begin; i < begin + count; ++i) {
      index[rows[i].filename].push_back(i);
      names.push_back(SqlValue::of(rows[i].filename));
    }
    const std::string list = placeholders(1, count);
    auto notes = c.prepare(
        "SELECT sn.segment_filename,\n"
        "MAX(CASE WHEN n.audio_filename IS NOT NULL THEN 1 ELSE 0 END)\n"
        "FROM segment_notes sn\n"
        "JOIN notes n ON n.id = sn.note_id\n"
        "WHERE sn.segment_filename IN (" + list + ")\n"
        "GROUP BY sn.segment_filename");
    if (!notes) return fail(db_error(notes.error()));
    if (auto r = for_each_row(*notes, names, [&](const Statement& st) {
          auto it = index.find(st.column_text(0));
          if (it == index.end()) return;
          for (std::size_t i : it->second) {
            rows[i].has_note = true;
            if (st.column_int(1) != 0) rows[i].has_voice_note = true;
          }
        });
        !r) {
      return r;
    }
    auto labels = c.prepare(
        "SELECT segment_filename, label_id\n"
        "FROM segment_labels\n"
        "WHERE segment_filename IN (" + list + ")\n"
        "ORDER BY label_id ASC");
    if (!labels) return fail(db_error(labels.error()));
    if (auto r = for_each_row(*labels, names, [&](const Statement& st) {
          auto it = index.find(st.column_text(0));
          if (it == index.end()) return;
          for (std::size_t i : it->second) rows[i].label_ids.push_back(st.column_int(1));
        });
        !r) {
      return r;
    }
  }
  return {};
}

ArchiveResult<TimelinePage> list_snapshots_page(const ArchiveStore& store, std::uint64_t offset, std::uint64_t limit) {
  return run_read<TimelinePage>(store, ReadLane::Interactive, true,
                                [&](Connection& c) { return unfiltered_page(c, offset, limit); });
}

ArchiveResult<TimelinePage> list_timeline_page(const ArchiveStore& store, std::uint64_t offset, std::uint64_t limit,
                                               const TimelineFilterSpec& filter) {
  if (filter.is_empty()) return list_snapshots_page(store, offset, limit);
  const CompiledTimelineFilter compiled = compile_timeline_filter(filter);
  const std::string condition = compiled.condition();
  const std::size_t n = compiled.values.size();
  return run_read<TimelinePage>(store, ReadLane::Interactive, true, [&](Connection& c) {
    return offset_page(
        c, offset, limit,
        [&] { return query_count(c, "SELECT COUNT(*) FROM snapshot_index AS si WHERE " + condition, compiled.values); },
        [&](bool ascending, std::uint64_t take, std::uint64_t skip) {
          const std::string sql = std::string(kRowSelect) + "WHERE " + condition + "\n" + order_by(ascending) + "LIMIT ?" +
                                  std::to_string(n + 1) + " OFFSET ?" + std::to_string(n + 2);
          return query_rows(c, sql,
                            with(compiled.values, {SqlValue::of(static_cast<std::int64_t>(take)),
                                                   SqlValue::of(static_cast<std::int64_t>(skip))}));
        });
  });
}

ArchiveResult<TimelinePage> list_timeline_tail_page(const ArchiveStore& store, std::uint64_t limit,
                                                    const TimelineFilterSpec& filter) {
  const bool empty = filter.is_empty();
  const CompiledTimelineFilter compiled = compile_timeline_filter(filter);
  const std::string condition = compiled.condition();
  const std::size_t n = compiled.values.size();
  return run_read<TimelinePage>(store, ReadLane::Interactive, true, [&](Connection& c) -> ArchiveResult<TimelinePage> {
    auto counted = empty ? query_count(c, kStoredVisibleCount, {})
                         : query_count(c, "SELECT COUNT(*) FROM snapshot_index AS si WHERE " + condition, compiled.values);
    if (!counted) return fail(counted.error());
    TimelinePage page;
    if (*counted < 1) return page;
    const std::uint64_t total = static_cast<std::uint64_t>(*counted);
    const std::uint64_t take = std::min(clamp_take(limit), total);
    auto rows = empty ? cached_rows(c,
                                    std::string(kRowSelect) + "WHERE si.is_export_dependency = 0\n" + order_by(false) +
                                        "LIMIT ?1",
                                    std::vector<SqlValue>{SqlValue::of(static_cast<std::int64_t>(take))})
                      : query_rows(c,
                                   std::string(kRowSelect) + "WHERE " + condition + "\n" + order_by(false) + "LIMIT ?" +
                                       std::to_string(n + 1),
                                   with(compiled.values, {SqlValue::of(static_cast<std::int64_t>(take))}));
    if (!rows) return fail(rows.error());
    page.rows = std::move(*rows);
    std::reverse(page.rows.begin(), page.rows.end());
    if (auto r = annotate_snapshot_rows(c, page.rows); !r) return fail(r.error());
    page.total_count = total;
    page.window_start = total - take;
    return page;
  });
}

ArchiveResult<std::vector<SnapshotRow>> get_snapshots_by_ids(const ArchiveStore& store, std::span<const std::int64_t> ids) {
  if (ids.empty()) return std::vector<SnapshotRow>{};
  return run_read<std::vector<SnapshotRow>>(
      store, ReadLane::Interactive, true, [&](Connection& c) -> ArchiveResult<std::vector<SnapshotRow>> {
        // Hits of a smart search can number 2000: every id is read, 500 per statement.
        const std::set<std::int64_t> unique(ids.begin(), ids.end());
        const std::vector<std::int64_t> wanted(unique.begin(), unique.end());
        std::vector<SnapshotRow> rows;
        for (std::size_t begin = 0; begin < wanted.size(); begin += kBindBatch) {
          const std::size_t count = std::min(kBindBatch, wanted.size() - begin);
          std::vector<SqlValue> values;
          for (std::size_t i = begin; i < begin + count; ++i) values.push_back(SqlValue::of(wanted[i]));
          auto batch = query_rows(c,
                                  std::string(kRowSelect) + "WHERE si.is_export_dependency = 0 AND si.id IN (" +
                                      placeholders(1, count) + ")\nORDER BY si.start_time ASC, si.id ASC",
                                  values);
          if (!batch) return fail(batch.error());
          rows.insert(rows.end(), batch->begin(), batch->end());
        }
        std::stable_sort(rows.begin(), rows.end(), [](const SnapshotRow& a, const SnapshotRow& b) {
          if (a.start_time != b.start_time) return a.start_time < b.start_time;
          return a.id < b.id;
        });
        if (auto r = annotate_snapshot_rows(c, rows); !r) return fail(r.error());
        return rows;
      });
}

ArchiveResult<std::optional<LocatedSnapshot>> locate_snapshot_by_filename(const ArchiveStore& store,
                                                                          std::string_view filename,
                                                                          const TimelineFilterSpec& filter) {
  using Out = std::optional<LocatedSnapshot>;
  const CompiledTimelineFilter compiled = compile_timeline_filter(filter);
  const std::string condition = compiled.condition();
  const std::size_t n = compiled.values.size();
  return run_read<Out>(store, ReadLane::Interactive, true, [&](Connection& c) -> ArchiveResult<Out> {
    auto found = query_rows(c,
                            std::string(kRowSelect) + "WHERE " + condition + " AND si.filename = ?" +
                                std::to_string(n + 1) + "\nLIMIT 1",
                            with(compiled.values, {SqlValue::of(std::string(filename))}));
    if (!found || found->empty()) return Out{};
    SnapshotRow row = std::move(found->front());
    auto before = query_count(c,
                              "SELECT COUNT(*) FROM snapshot_index AS si\nWHERE " + condition + "\nAND (si.start_time < ?" +
                                  std::to_string(n + 1) + " OR (si.start_time = ?" + std::to_string(n + 1) +
                                  " AND si.id < ?" + std::to_string(n + 2) + "))",
                              with(compiled.values, {SqlValue::of(row.start_time), SqlValue::of(row.id)}));
    if (!before) return fail(before.error());
    std::vector<SnapshotRow> one{std::move(row)};
    if (auto r = annotate_snapshot_rows(c, one); !r) return fail(r.error());
    return LocatedSnapshot{non_negative(*before), std::move(one.front())};
  });
}

ArchiveResult<std::optional<LocatedSnapshot>> locate_snapshot_at_time(const ArchiveStore& store, double time,
                                                                      const TimelineFilterSpec& filter) {
  using Out = std::optional<LocatedSnapshot>;
  const CompiledTimelineFilter compiled = compile_timeline_filter(filter);
  const std::string condition = compiled.condition();
  const std::string t = "?" + std::to_string(compiled.values.size() + 1);
  const std::vector<SqlValue> values = with(compiled.values, {SqlValue::of(time)});
  return run_read<Out>(store, ReadLane::Interactive, true, [&](Connection& c) -> ArchiveResult<Out> {
    auto counted = query_count(c, "SELECT COUNT(*) FROM snapshot_index AS si WHERE " + condition + " AND si.start_time < " + t,
                               values);
    if (!counted) return fail(counted.error());
    const std::int64_t before_count = *counted;
    auto candidate = [&](bool before) -> std::optional<SnapshotRow> {
      auto rows = query_rows(c,
                             std::string(kRowSelect) + "WHERE " + condition + (before ? " AND si.start_time < " : " AND si.start_time >= ") +
                                 t + "\n" + order_by(!before) + "LIMIT 1",
                             values);
      if (!rows || rows->empty()) return std::nullopt;
      return std::move(rows->front());
    };
    std::optional<SnapshotRow> before = candidate(true);
    std::optional<SnapshotRow> after = candidate(false);
    std::optional<LocatedSnapshot> chosen;
    if (after && (!before || std::fabs(after->start_time - time) < std::fabs(before->start_time - time))) {
      chosen = LocatedSnapshot{non_negative(before_count), std::move(*after)};
    } else if (before) {
      chosen = LocatedSnapshot{non_negative(before_count - 1), std::move(*before)};
    }
    if (!chosen) return Out{};
    std::vector<SnapshotRow> one{std::move(chosen->row)};
    if (auto r = annotate_snapshot_rows(c, one); !r) return fail(r.error());
    chosen->row = std::move(one.front());
    return chosen;
  });
}

ArchiveResult<std::uint64_t> count_snapshots_by_time(const ArchiveStore& store, std::optional<double> range_start,
                                                     std::optional<double> range_end) {
  return run_read<std::uint64_t>(store, ReadLane::Background, false, [&](Connection& c) -> ArchiveResult<std::uint64_t> {
    auto counted = range_start || range_end ? count_by_spans(c, range_start, range_end)
                                            : query_count(c, kStoredVisibleCount, {});
    if (!counted) return fail(counted.error());
    return non_negative(*counted);
  });
}

}  // namespace vantrel::archive
