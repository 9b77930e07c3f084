// Timeline pages, lookups and counts against an independent ordering of the same rows.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "archive_fixture.hpp"
#include "vantrel/archive/labels.hpp"
#include "vantrel/archive/notes.hpp"
#include "vantrel/archive/timeline.hpp"

namespace vantrel::archive {
namespace {

using testing::ArchiveTest;

// Checks timeline pages, position lookups, time counts and lookups by id against what plain SQL
// gives for the same rows. TimelineTest seeds 24 frames, and its oracle reads the visible ones by
// start time and then id. TimelineSpanTest repeats the page and count checks on frames placed
// around spans of 4096, where hiding, deleting and moving frames must keep the per-span counts
// right. The SQL helpers lock the write state only while they read.
class TimelineTest : public ArchiveTest {
 protected:
  // 24 frames, many sharing a start time, a few hidden as export dependencies.
  void SetUp() override {
    ArchiveTest::SetUp();
    // The times are out of id order and repeat, so a page has to sort by time and break ties by
    // id.
    const double times[] = {50, 10, 10, 20, 30, 30, 30, 40, 10, 60, 70, 70, 80, 90, 90, 90, 100, 110, 110, 120, 5, 130, 130, 140};
    int i = 0;
    for (double t : times) {
      const std::string name = "f" + std::to_string(i);
      add_frame(name, t, i % 3 == 0 ? std::optional<std::string>("exe:a") : std::optional<std::string>("exe:b"), 2.0);
      // Hides f4, f11 and f18, which leaves 21 frames. Each shares its start time with a visible
      // frame, so a read that lets one through shifts the positions around it.
      if (i % 7 == 4) exec("UPDATE snapshot_index SET is_export_dependency = 1 WHERE filename = '" + name + "'");
      ++i;
    }
  }
  // The admitted frames' file names in timeline order, read without any of the code under test.
  std::vector<std::string> oracle(const std::string& where = "1") {
    std::vector<std::string> names;
    auto state = store().lock_write_state();
    auto st = state->write_connection.prepare("SELECT filename FROM snapshot_index WHERE is_export_dependency = 0 AND " + where +
                                              " ORDER BY start_time, id");
    while (*st->step()) names.push_back(st->column_text(0));
    return names;
  }
  // `count` frames named prefix0 … in one statement; `start` is an expression of i.
  void bulk_insert(const std::string& prefix, int count, const std::string& start) {
    exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count - 1) +
         ") INSERT INTO snapshot_index(filename, start_time) SELECT '" + prefix + "' || i, " + start + " FROM n");
  }
  static std::vector<std::string> names_of(const std::vector<SnapshotRow>& rows) {
    std::vector<std::string> out;
    for (const SnapshotRow& r : rows) out.push_back(r.filename);
    return out;
  }
};

TEST_F(TimelineTest, PagesFromBothEndsMatchTheFullOrder) {
  struct Case {
    TimelineFilterSpec filter;
    std::string where;
  };
  // Each filter is paired with a hand-written condition that picks the same rows. A filter from 30
  // also admits a frame that is still running at 30, but with a duration of 2 the one at 20 ends
  // at 22. No frame starts between 20 and 30, so 29 gives the same set.
  const std::vector<Case> cases = {
      {{}, "1"},
      {{.bundleIds = {"exe:a"}}, "bundle_id = 'exe:a'"},
      {{.startTime = 30.0, .endTime = 110.0}, "start_time >= 29 AND start_time <= 110"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> full = oracle(c.where);
    const std::uint64_t total = full.size();
    // Runs one past the total, because an offset beyond the end must give an empty page whose
    // window starts at the total.
    for (std::uint64_t offset = 0; offset <= total + 1; ++offset) {
      for (std::uint64_t limit : {0u, 1u, 3u, 7u, 100u}) {
        auto page = list_timeline_page(store(), offset, limit, c.filter);
        ASSERT_TRUE(page) << page.error().display();
        EXPECT_EQ(page->total_count, total);
        EXPECT_EQ(page->window_start, std::min(offset, total));
        const std::uint64_t begin = std::min(offset, total);
        // A limit of 0 reads as 1, and the page stops at the last row. With 21 rows, offset 20 and
        // limit 3, take is min(3, 1) = 1.
        const std::uint64_t take = std::min<std::uint64_t>(std::max<std::uint64_t>(limit, 1), total - begin);
        const std::vector<std::string> expected(full.begin() + static_cast<std::ptrdiff_t>(begin),
                                                full.begin() + static_cast<std::ptrdiff_t>(begin + take));
        EXPECT_EQ(names_of(page->rows), expected) << c.where << " offset " << offset << " limit " << limit;
      }
    }
    for (std::uint64_t limit : {0u, 2u, 5u, 1000u}) {
      auto tail = list_timeline_tail_page(store(), limit, c.filter);
      ASSERT_TRUE(tail);
      const std::uint64_t take = std::min<std::uint64_t>(std::max<std::uint64_t>(limit, 1), total);
      EXPECT_EQ(tail->total_count, total);
      // With 21 rows and a limit of 5 the tail starts at 16; a limit above the total gives the
      // whole timeline from 0.
      EXPECT_EQ(tail->window_start, total - take);
      EXPECT_EQ(names_of(tail->rows), std::vector<std::string>(full.end() - static_cast<std::ptrdiff_t>(take), full.end()));
    }
    // Every admitted frame is found at its position; hidden and excluded ones are not found.
    for (std::size_t i = 0; i < full.size(); ++i) {
      auto located = locate_snapshot_by_filename(store(), full[i], c.filter);
      ASSERT_TRUE(located && *located) << full[i];
      EXPECT_EQ((*located)->position, i);
    }
    auto hidden = locate_snapshot_by_filename(store(), "f4", c.filter);
    // Not finding a frame is a success without a value, not an error.
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->has_value());
  }
  auto unfiltered = list_snapshots_page(store(), 0, 1);
  ASSERT_TRUE(unfiltered);
  EXPECT_EQ(unfiltered->total_count, oracle().size());
}

TEST_F(TimelineTest, LimitsAndEmptyArchive) {
  // All of these start at 1000, after the fixture's frames, so 4,121 visible rows exist and both
  // kinds of page are cut to 4,096.
  bulk_insert("bulk", 4100, "1000");
  auto page = list_timeline_page(store(), 0, 10000, {});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->rows.size(), 4096u);
  auto tail = list_timeline_tail_page(store(), 10000, {});
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->rows.size(), 4096u);
  exec("DELETE FROM snapshot_index");
  auto empty = list_timeline_tail_page(store(), 10, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->total_count, 0u);
  EXPECT_EQ(empty->window_start, 0u);
  EXPECT_TRUE(empty->rows.empty());
}

TEST_F(TimelineTest, NearestMomentPrefersTheOlderFrameOnTies) {
  // Visible times: 5, 10, 10, 10, 20, 30, 30, 40, 50, 60 ... (f4 at 30 hidden).
  struct Case {
    double t;
    std::string name;
    std::uint64_t position;
  };
  const std::vector<std::string> full = oracle();
  // Gives the index in the full order, here 3 for f8, the last of the three frames at 10, and 4
  // for f3. A missing name would give the size of the list.
  const auto position_of = [&](const std::string& n) {
    return static_cast<std::uint64_t>(std::find(full.begin(), full.end(), n) - full.begin());
  };
  const std::vector<Case> cases = {
      {15.0, "f8", position_of("f8")},   // halfway between 10 and 20: the older one, last of the tie
      {16.0, "f3", position_of("f3")},   // nearer to 20
      {20.0, "f3", position_of("f3")},   // a frame exactly at t wins
      {1.0, "f20", 0},                   // before the first frame
      {999.0, "f23", full.size() - 1},   // after the last
  };
  for (const Case& c : cases) {
    auto located = locate_snapshot_at_time(store(), c.t, {});
    ASSERT_TRUE(located && *located) << c.t;
    EXPECT_EQ((*located)->row.filename, c.name) << c.t;
    EXPECT_EQ((*located)->position, c.position) << c.t;
  }
  // A filter that admits nothing leaves no nearest frame, and the call still succeeds.
  auto none = locate_snapshot_at_time(store(), 50.0, {.bundleIds = {"exe:none"}});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

TEST_F(TimelineTest, CountsIncludeBothBounds) {
  // Counts six frames: three at 10, one at 20 and two at 30, with the hidden f4 left out.
  EXPECT_EQ(*count_snapshots_by_time(store(), 10.0, 30.0), oracle("start_time >= 10 AND start_time <= 30").size());
  EXPECT_EQ(*count_snapshots_by_time(store(), 130.0, std::nullopt), oracle("start_time >= 130").size());
  EXPECT_EQ(*count_snapshots_by_time(store(), std::nullopt, 10.0), oracle("start_time <= 10").size());
  EXPECT_EQ(*count_snapshots_by_time(store(), std::nullopt, std::nullopt), oracle().size());
}

TEST_F(TimelineTest, LookupByIdsReadsEveryIdInBatches) {
  // Later frames get earlier times: many0 starts at 2000 and many1199 at 801. The result is sorted
  // by time, so many1199 comes first.
  bulk_insert("many", 1200, "2000 - i");
  std::vector<std::int64_t> ids;
  {
    auto state = store().lock_write_state();
    auto st = state->write_connection.prepare("SELECT id FROM snapshot_index WHERE filename LIKE 'many%' ORDER BY id");
    while (*st->step()) ids.push_back(st->column_int(0));
  }
  ids.push_back(ids.front());  // a repeat gives one row
  ids.push_back(999999);       // an absent id gives nothing
  auto rows = get_snapshots_by_ids(store(), ids);
  ASSERT_TRUE(rows) << rows.error().display();
  ASSERT_EQ(rows->size(), 1200u);
  EXPECT_EQ(rows->front().filename, "many1199");
  EXPECT_EQ(rows->back().filename, "many0");
  EXPECT_TRUE(std::is_sorted(rows->begin(), rows->end(),
                             [](const SnapshotRow& a, const SnapshotRow& b) { return a.start_time < b.start_time; }));
  auto hidden = get_snapshots_by_ids(store(), std::vector<std::int64_t>{query_int("SELECT id FROM snapshot_index WHERE filename = 'f4'")});
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(hidden->empty());
  const std::uint64_t opened = store().read_pool().opened_count();
  EXPECT_TRUE(get_snapshots_by_ids(store(), {})->empty());
  EXPECT_EQ(store().read_pool().opened_count(), opened);
}

TEST_F(TimelineTest, RowsCarryNotesLabelsAndDefaultSizes) {
  auto l1 = create_label(store(), "one", "red", 1.0);
  auto l2 = create_label(store(), "two", "red", 2.0);
  auto l3 = create_label(store(), "three", "red", 3.0);
  ASSERT_TRUE(l1 && l2 && l3);
  // Attached in the order three, one, two; the row must still list them as one, two, three.
  for (auto id : {*l3, *l1, *l2}) ASSERT_TRUE(attach_label_to_segment(store(), "f20", id, 1.0));
  ASSERT_TRUE(create_note(store(), {"typed", std::nullopt, std::nullopt, 1.0, std::nullopt, "f20"}));
  // A note with an audio file but no transcription still counts as a voice note.
  ASSERT_TRUE(create_note(store(), {std::nullopt, "v.vtaudio", std::nullopt, 1.0, std::nullopt, "f20"}));
  ASSERT_TRUE(create_note(store(), {"typed only", std::nullopt, std::nullopt, 1.0, std::nullopt, "f1"}));
  // f20 starts at 5 and comes first; f1 is next because it was added first of the three frames at
  // 10.
  auto page = list_timeline_page(store(), 0, 2, {});
  ASSERT_TRUE(page);
  ASSERT_EQ(page->rows.size(), 2u);
  const SnapshotRow& first = page->rows[0];
  EXPECT_EQ(first.filename, "f20");
  EXPECT_TRUE(first.has_note && first.has_voice_note);
  EXPECT_EQ(first.label_ids, (std::vector<std::int64_t>{*l1, *l2, *l3}));
  EXPECT_EQ(first.display_width, 1920);
  EXPECT_EQ(first.display_height, 1080);
  EXPECT_TRUE(page->rows[1].has_note);
  EXPECT_FALSE(page->rows[1].has_voice_note);
  // Annotation of more than one chunk of rows.
  bulk_insert("n", 1100, "5000");
  // Labels the last of the 1,100 new frames. The tail of 1,200 takes in all 1,121 visible rows, so
  // the label has to reach the last chunk.
  ASSERT_TRUE(attach_label_to_segment(store(), "n1099", *l1, 1.0));
  auto tail = list_timeline_tail_page(store(), 1200, {});
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->rows.back().filename, "n1099");
  EXPECT_EQ(tail->rows.back().label_ids, std::vector<std::int64_t>{*l1});
}

TEST_F(TimelineTest, ReadsFailWhileThePoolIsSuspended) {
  store().read_pool().suspend();
  auto page = list_timeline_tail_page(store(), 10, {});
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().display(), "archive SQLite error: archive read pool is suspended");
  EXPECT_EQ(store().coordinator().snapshot().active_foreground_reads, 0u);
}

}  // namespace
}  // namespace vantrel::archive

namespace vantrel::archive {
namespace {

// Deep pages and counts over weeks add up the per-span frame counts; pages and counts must be
// those of the full statements whatever the spans hold: frames on a span's edge, before the
// first span's end, sharing a time, hidden, deleted, moved in time, and in an archive made
// before the spans, whose counts are filled when it is opened.
class TimelineSpanTest : public testing::ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    constexpr double kSpan = 4096.0;
    // These sit before zero, just under the edge at 4096, twice on that edge, and on and just
    // after a later one.
    std::vector<double> times = {-50.0, 0.0, 100.0, kSpan - 0.001, kSpan, kSpan, 3 * kSpan, 3 * kSpan + 0.5};
    // Steps of 977 put four or five frames into each span from the third one on.
    for (int i = 0; i < 160; ++i) times.push_back(2 * kSpan + 977.0 * i + (i % 5 == 0 ? 0.0 : 0.25 * (i % 4)));
    for (int i = 0; i < 20; ++i) times.push_back(9 * kSpan);  // one crowded moment
    int i = 0;
    for (double t : times) add_frame(fmt::format("s{:03}", (i++ * 53) % 997), t);
    exec("UPDATE snapshot_index SET is_export_dependency = 1 WHERE id % 9 = 4");
    // Id 139 is already hidden when it is deleted, so its removal must not lower a count of
    // visible frames.
    exec("DELETE FROM snapshot_index WHERE id % 17 = 3");
    // A move of 50000 crosses about twelve spans, so for a visible frame one count falls and
    // another rises. Id 58 is moved while hidden, which must change neither.
    exec("UPDATE snapshot_index SET start_time = start_time + 50000 WHERE id % 13 = 6");
    // Id 13 was hidden above and is shown again, so its span has to gain a frame.
    exec("UPDATE snapshot_index SET is_export_dependency = 0 WHERE id = 13");
  }
  std::vector<std::string> full_order() {
    std::vector<std::string> names;
    auto state = store().lock_write_state();
    auto st = state->write_connection.prepare(
        "SELECT filename FROM snapshot_index WHERE is_export_dependency = 0 ORDER BY start_time, id");
    while (*st->step()) names.push_back(st->column_text(0));
    return names;
  }
  std::int64_t full_count(std::optional<double> low, std::optional<double> high) {
    auto state = store().lock_write_state();
    // A parameter that is left unbound is NULL in SQLite, which makes that side of the range open.
    auto st = state->write_connection.prepare(
        "SELECT COUNT(*) FROM snapshot_index WHERE is_export_dependency = 0 AND (?1 IS NULL OR start_time >= ?1) "
        "AND (?2 IS NULL OR start_time <= ?2)");
    if (low) (void)st->bind(1, *low);
    if (high) (void)st->bind(2, *high);
    (void)st->step();
    return st->column_int(0);
  }
  void expect_full_statements() {
    const std::vector<std::string> full = full_order();
    const std::uint64_t total = full.size();
    for (std::uint64_t offset = 0; offset <= total; ++offset) {
      for (std::uint64_t limit : {1u, 6u, 40u}) {
        auto page = list_snapshots_page(store(), offset, limit);
        ASSERT_TRUE(page) << page.error().display();
        const std::uint64_t take = offset >= total ? 0 : std::min<std::uint64_t>(limit, total - offset);
        std::vector<std::string> names;
        for (const SnapshotRow& r : page->rows) names.push_back(r.filename);
        EXPECT_EQ(names, std::vector<std::string>(full.begin() + static_cast<std::ptrdiff_t>(std::min(offset, total)),
                                                  full.begin() + static_cast<std::ptrdiff_t>(std::min(offset, total) + take)))
            << "offset " << offset << " limit " << limit;
      }
    }
    constexpr double kSpan = 4096.0;
    // The bounds fall before all frames, on edges, inside spans, beyond the last frame and exactly
    // on one: 2 * 4096 + 977.25 is the frame for i = 1. Dividing 1e300 by 4096 gives a number too
    // large for a 64-bit integer, so such a bound cannot simply be turned into a span number.
    const std::vector<std::optional<double>> ends = {std::nullopt, -100.0, -50.0, 0.0, 99.5, kSpan - 0.001, kSpan,
                                                     2 * kSpan, 2 * kSpan + 977.25, 3 * kSpan, 5.5 * kSpan, 9 * kSpan,
                                                     9 * kSpan + 1, 40 * kSpan, 1e300};
    // Every low is paired with every high, so reversed ranges occur too and must count 0.
    for (const auto& low : ends) {
      for (const auto& high : ends) {
        auto counted = count_snapshots_by_time(store(), low, high);
        ASSERT_TRUE(counted) << counted.error().display();
        EXPECT_EQ(static_cast<std::int64_t>(*counted), full_count(low, high))
            << (low ? *low : -1.0) << " .. " << (high ? *high : -1.0);
      }
    }
  }
};

TEST_F(TimelineSpanTest, PagesAndCountsEqualTheFullStatements) { expect_full_statements(); }

TEST_F(TimelineSpanTest, AnArchiveMadeBeforeTheSpansGetsThemFilledOnOpening) {
  // The triggers go along with the table; if they stayed, the next insert would fail on the
  // missing table.
  exec("DROP TRIGGER trg_timeline_span_ai; DROP TRIGGER trg_timeline_span_ad; DROP TRIGGER trg_timeline_span_au; "
       "DROP TABLE timeline_span_counts");
  // Closes the archive before the same file is opened again with the same key and clock.
  store_.reset();
  auto opened = open_archive(db_path(), key_, clock_);
  ASSERT_TRUE(opened) << opened.error().display();
  store_.emplace(std::move(*opened));
  // The counts filled on opening add up to the number of visible frames; hidden ones are not in
  // them.
  EXPECT_EQ(query_int("SELECT SUM(visible_count) FROM timeline_span_counts"), full_count(std::nullopt, std::nullopt));
  expect_full_statements();
  // The triggers keep them from then on.
  add_frame("late", 7 * 4096.0 + 3.0);
  expect_full_statements();
}

}  // namespace
}  // namespace vantrel::archive
