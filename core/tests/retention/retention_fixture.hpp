#pragma once
// A real encrypted archive per test with the helpers the retention tests share: frames of a
// chosen size, application usage, notes, semantic chunks, hooks on the write connection and
// a recount of the counters the schema's triggers keep.

#include <sqlcipher/sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "archive_fixture.hpp"
#include "vantrel/archive/notes.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/retention/retention.hpp"

namespace vantrel::retention::testing {

// Empty when every counter of storage_counters and app_facet_summary equals a recount of the
// rows; otherwise the names of those that differ.
inline std::string counter_mismatches(archive::Connection& c) {
  auto text = c.query_text(
      "SELECT "
      "(CASE WHEN snapshot_count != (SELECT COUNT(*) FROM snapshot_index) THEN 'snapshot_count ' ELSE '' END) || "
      "(CASE WHEN visible_snapshot_count != (SELECT COUNT(*) FROM snapshot_index WHERE is_export_dependency = 0) "
      "THEN 'visible_snapshot_count ' ELSE '' END) || "
      "(CASE WHEN sqlar_total_bytes != (SELECT COALESCE(SUM(length(data)), 0) FROM sqlar) THEN 'sqlar_total_bytes ' ELSE '' END) || "
      "(CASE WHEN sqlar_thumb_total_bytes != (SELECT COALESCE(SUM(length(thumbnail)), 0) FROM sqlar) + "
      "(SELECT COALESCE(SUM(length(thumbnail)), 0) FROM sqlar_thumbnails) THEN 'sqlar_thumb_total_bytes ' ELSE '' END) || "
      "(CASE WHEN sqlar_null_thumb_count != (SELECT COUNT(*) FROM sqlar WHERE thumbnail IS NULL) "
      "THEN 'sqlar_null_thumb_count ' ELSE '' END) || "
      "(CASE WHEN sqlar_split_thumb_count != (SELECT COUNT(*) FROM sqlar_thumbnails) THEN 'sqlar_split_thumb_count ' ELSE '' END) || "
      "(CASE WHEN EXISTS (SELECT 1 FROM (SELECT bundle_id, COUNT(*) AS n FROM snapshot_index WHERE is_export_dependency = 0 "
      "AND bundle_id IS NOT NULL AND length(CAST(bundle_id AS BLOB)) > 0 GROUP BY bundle_id) AS recount "
      "FULL OUTER JOIN app_facet_summary AS f USING (bundle_id) WHERE recount.n IS NOT f.capture_count) "
      "THEN 'app_facet_summary' ELSE '' END) "
      "FROM storage_counters WHERE id = 1");
  return text ? *text : "recount failed: " + text.error().message;
}

class RetentionTest : public archive::testing::ArchiveTest {
 protected:
  // A frame with `size` bytes of image data, an optional thumbnail, through the ingest path.
  std::int64_t add_sized_frame(const std::string& name, double start, std::size_t size, std::size_t thumbnail = 0,
                               const std::string& bundle = "exe:editor") {
    const std::vector<std::uint8_t> data(size, static_cast<std::uint8_t>(name.size())), thumb(thumbnail, 3);
    archive::NewSnapshot s;
    s.filename = name;
    s.data = data;
    s.thumbnail = thumb;
    s.start_time = start;
    s.bundle_id = bundle;
    auto r = archive::insert_snapshot(store(), s);
    EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error().display());
    return r ? r->snapshot_id : -1;
  }
  std::int64_t add_usage(double timestamp) {
    auto r = archive::insert_app_usage(store(), timestamp, "exe:editor", "Editor", std::nullopt);
    EXPECT_TRUE(r) << (r ? "" : r.error().display());
    return r ? *r : -1;
  }
  // A voice note linked to `frame`.
  std::int64_t add_voice_note(const std::string& frame, const std::string& audio) {
    archive::NewNote note;
    note.text = "note on " + frame;
    note.audio_filename = audio;
    note.created_at = 5.0;
    note.segment_filename = frame;
    auto r = archive::create_note(store(), note);
    EXPECT_TRUE(r) << (r ? "" : r.error().display());
    return r ? *r : -1;
  }
  // The first column of every row of `sql`, as text.
  std::vector<std::string> column(const std::string& sql) {
    auto state = store().lock_write_state();
    std::vector<std::string> out;
    auto s = state->write_connection.prepare(sql);
    EXPECT_TRUE(s) << sql;
    if (!s) return out;
    while (true) {
      auto row = s->step();
      EXPECT_TRUE(row) << sql;
      if (!row || !*row) break;
      out.push_back(s->column_text(0));
    }
    return out;
  }
  std::string counters_differing() {
    auto state = store().lock_write_state();
    return counter_mismatches(state->write_connection);
  }
  // Runs `work` with the raw write connection, to set hooks on it.
  void on_write_db(const std::function<void(sqlite3*)>& work) {
    auto state = store().lock_write_state();
    work(state->write_connection.raw());
  }
  std::uint64_t database_bytes() {
    return static_cast<std::uint64_t>(query_int("PRAGMA page_count") * query_int("PRAGMA page_size"));
  }
  std::uintmax_t wal_bytes() {
    std::error_code ec;
    const auto size = std::filesystem::file_size(db_path().string() + "-wal", ec);
    return ec ? 0 : size;
  }

  StorageMaintenance maintenance_;
};

}  // namespace vantrel::retention::testing
