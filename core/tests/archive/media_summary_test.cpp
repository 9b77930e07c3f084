// Frame and thumbnail reads, the OCR backlog, facets, and time-window summaries.

#include <gtest/gtest.h>

#include "archive_fixture.hpp"
#include "vantrel/archive/labels.hpp"
#include "vantrel/archive/media.hpp"
#include "vantrel/archive/notes.hpp"
#include "vantrel/archive/summary.hpp"

namespace vantrel::archive {
namespace {

using testing::ArchiveTest;

// Checks the archive's read side: image and thumbnail bytes, OCR text, application facets, capture
// spans and time-window summaries. Rows go in through add_frame or plain SQL, and the read
// functions are then called on the same store. A read gives a result that wraps its value, so a
// single item needs two steps: the result says whether the read worked, the optional inside it
// whether anything was found. A summary is a snapshot, which is why the tests call
// summarize_time_window again after adding rows.
class MediaTest : public ArchiveTest {};

TEST_F(MediaTest, FrameAndThumbnailBytesWithLegacyFallback) {
  add_frame("split", 1.0);
  // These two rows exist in sqlar alone, so reading them takes the fallback path, once with a
  // thumbnail and once with NULL in its place.
  exec("INSERT INTO sqlar(name, mtime, sz, data, thumbnail) VALUES ('legacy', 1, 2, x'aabb', x'0102'), ('none', 1, 1, x'cc', NULL)");
  exec("UPDATE sqlar SET thumbnail = x'ff' WHERE name = 'split'");  // the split row wins over it
  EXPECT_EQ(*read_frame_bytes(store(), "split"), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(*read_frame_for_ocr(store(), "legacy"), (Bytes{0xaa, 0xbb}));
  EXPECT_EQ(*read_frame_bytes(store(), "absent"), std::nullopt);
  EXPECT_EQ(*read_thumbnail(store(), "split"), (Bytes{9, 9, 9}));
  EXPECT_EQ(*read_thumbnail(store(), "legacy"), (Bytes{1, 2}));
  EXPECT_EQ(*read_thumbnail(store(), "none"), std::nullopt);
  // Names without a thumbnail are left out and the pairs do not follow the request order, so a
  // caller has to match them by name.
  auto batch = read_thumbnails_batch(store(), {"none", "legacy", "split", "absent"});
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->size(), 2u);
  EXPECT_EQ((*batch)[0].first, "split");
  EXPECT_EQ((*batch)[1].first, "legacy");
  // An empty request must return without opening a connection, which the unchanged counter shows.
  const std::uint64_t opened = store().read_pool().opened_count();
  EXPECT_TRUE(read_thumbnails_batch(store(), {})->empty());
  EXPECT_EQ(store().read_pool().opened_count(), opened);
  std::vector<std::string> many;
  for (int i = 0; i < 100; ++i) {
    many.push_back("t" + std::to_string(i));
    add_frame(many.back(), 2.0 + i);
  }
  // One batch holds at most 64 thumbnails; the other 36 names are dropped without an error.
  EXPECT_EQ(read_thumbnails_batch(store(), many)->size(), 64u);
}

TEST_F(MediaTest, BacklogPagesNewestFirstWithoutRepeatsOrGaps) {
  // p0 to p5 share the time 100, while p6, p7 and p8 get 56, 57 and 58, so the order within the
  // tie has to come from the id.
  for (int i = 0; i < 9; ++i) add_frame("p" + std::to_string(i), i < 6 ? 100.0 : 50.0 + i);
  add_frame("hidden", 500.0);
  exec("UPDATE snapshot_index SET is_export_dependency = 1 WHERE filename = 'hidden'");
  ASSERT_TRUE(save_ocr_result(store(), query_int("SELECT id FROM snapshot_index WHERE filename = 'p7'"), "done", {}, 1.0));
  std::vector<std::string> seen;
  std::optional<std::pair<double, std::int64_t>> after;
  for (;;) {
    auto page = list_pending_ocr_snapshots(store(), 2, after);
    ASSERT_TRUE(page);
    if (page->empty()) break;
    for (const auto& p : *page) seen.push_back(p.filename);
    // The cursor needs the id as well as the time. After a page ending on p4 at 100, the time
    // alone would either repeat p5 and p4 or skip p3 to p0.
    after = std::pair{page->back().start_time, page->back().id};
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"p5", "p4", "p3", "p2", "p1", "p0", "p8", "p6"}));
  EXPECT_EQ(list_pending_ocr_snapshots(store(), 0, std::nullopt)->size(), 1u);
  EXPECT_EQ(list_pending_ocr_snapshots(store(), 1000, std::nullopt)->size(), 8u);
}

TEST_F(MediaTest, OcrTextIsNoneWhenBlank) {
  const std::int64_t blank = add_frame("blank", 1.0);
  const std::int64_t text = add_frame("text", 2.0);
  ASSERT_TRUE(save_ocr_result(store(), blank, " \n\t", {}, 1.0));
  ASSERT_TRUE(save_ocr_result(store(), text, "  kept as is ", {}, 1.0));
  EXPECT_EQ(*get_ocr_text(store(), "blank"), std::nullopt);
  EXPECT_EQ(*get_ocr_text(store(), "text"), "  kept as is ");
  EXPECT_EQ(*get_ocr_text(store(), "absent"), std::nullopt);
}

TEST_F(MediaTest, FacetsFromTheSummaryOrGroupedUnderAFilter) {
  add_frame("e1", 10.0, "exe:editor", 0, "Editor old");
  add_frame("e2", 20.0, "exe:editor", 0, "Editor");
  add_frame("t1", 30.0, "exe:term", 0, "Zterm");
  add_frame("d1", 40.0, std::nullopt);
  add_frame("d2", 5000.0, std::nullopt);
  add_frame("x", 50.0, "exe:hidden", 0, "Hidden");
  exec("UPDATE snapshot_index SET is_export_dependency = 1 WHERE filename = 'x'");
  auto facets = list_app_facets(store(), {});
  ASSERT_TRUE(facets);
  EXPECT_EQ(*facets, (std::vector<AppFacet>{{"unknown", "Desktop", 2}, {"exe:editor", "Editor", 2}, {"exe:term", "Zterm", 1}}));
  // Application constraints are removed before the filter applies.
  EXPECT_EQ(*list_app_facets(store(), {.bundleIds = {"exe:term"}}), *facets);
  auto timed = list_app_facets(store(), {.endTime = 100.0});
  ASSERT_TRUE(timed);
  // The end time drops d2 at 5000, so Desktop falls to 1. Grouping under a filter also names the
  // editor "Editor old" although e2 is newer, so a filter can change the name as well as the
  // count.
  EXPECT_EQ(*timed, (std::vector<AppFacet>{{"exe:editor", "Editor old", 2}, {"unknown", "Desktop", 1}, {"exe:term", "Zterm", 1}}));
}

class SummaryTest : public ArchiveTest {};

TEST_F(SummaryTest, WindowBoundsAreClamped) {
  // The length is held between 60 and 7200 seconds and the start does not go below 0: 1000 - 60 =
  // 940, 100000 - 7200 = 92800, and 30 - 500 becomes 0.
  const std::vector<std::tuple<double, double, double>> cases = {{1000, 10, 940}, {100000, 100000, 92800}, {30, 500, 0}};
  for (const auto& [anchor, length, start] : cases) {
    auto c = summarize_time_window(store(), anchor, length, {});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->windowStart, start);
    EXPECT_EQ(c->windowEnd, anchor);
  }
}

TEST_F(SummaryTest, TimeIsCreditedPerApplication) {
  const double anchor = 10000;
  add_frame("a1", anchor - 1500, "exe:a", 3, "App A");   // next frame 10 s later: 10
  add_frame("a2", anchor - 1490, "exe:a", 3, "App A2");  // next 1000 s later: 300
  add_frame("u1", anchor - 490, std::nullopt, 0);        // next 470 s later: 300 unattributed
  add_frame("b1", anchor - 20, "exe:b", 2, "App B");     // last, 20 s before the anchor: 20
  add_frame("late", anchor + 5, "exe:b", 2, "App B");    // after the anchor: outside
  auto c = summarize_time_window(store(), anchor, 1800, {});
  ASSERT_TRUE(c) << c.error().display();
  EXPECT_EQ(c->totalMoments, 4u);
  ASSERT_EQ(c->apps.size(), 2u);
  EXPECT_EQ(c->apps[0].canonicalId, "exe:a");
  EXPECT_EQ(c->apps[0].displayName, "App A");
  // The cap of 300 seconds keeps a long gap from counting as use, so the total is 10 + 300 and not
  // 10 + 1000.
  EXPECT_DOUBLE_EQ(c->apps[0].seconds, 310.0);
  EXPECT_EQ(c->apps[0].targetFilename, "a2");
  EXPECT_DOUBLE_EQ(c->apps[1].seconds, 20.0);
  EXPECT_DOUBLE_EQ(c->unattributedSeconds, 300.0);
  // A frame exactly at the anchor is inside the window but has 0 seconds left in it; its credit is
  // raised to 1.
  add_frame("at", anchor, "exe:c", 0, "C");
  c = summarize_time_window(store(), anchor, 1800, {});
  ASSERT_TRUE(c);
  auto at = std::find_if(c->apps.begin(), c->apps.end(), [](const TemporalAppSpan& s) { return s.canonicalId == "exe:c"; });
  ASSERT_NE(at, c->apps.end());
  EXPECT_DOUBLE_EQ(at->seconds, 1.0);
}

TEST_F(SummaryTest, MomentsNotesAndLabels) {
  const double anchor = 5000;
  for (int i = 0; i < 6; ++i) add_frame("a" + std::to_string(i), anchor - 600 + i * 10, "exe:a", 1, "A");
  add_frame("b0", anchor - 400, "exe:b", 1, "B");
  add_frame("b1", anchor - 300, "exe:b", 1, "B");
  add_frame("u0", anchor - 200, std::nullopt, 1);
  ASSERT_TRUE(insert_app_usage(store(), anchor - 600, "EXE:A", "A", "first title"));
  // Logged at 4455, five seconds after a5 at 4450, yet a5 takes this title, while a4 at 4440 keeps
  // the first one. The "EXE:A" above shows that ids match in any letter case.
  ASSERT_TRUE(insert_app_usage(store(), anchor - 545, "exe:a", "A", "second title"));
  ASSERT_TRUE(insert_app_usage(store(), anchor - 398, "exe:b", "B", "b title"));
  auto c = summarize_time_window(store(), anchor, 1800, {});
  ASSERT_TRUE(c);
  ASSERT_EQ(c->moments.size(), 4u);
  EXPECT_EQ(c->moments[0].filename, "a4");  // the first title's last frame is hidden behind the same title
  EXPECT_EQ(c->moments[0].windowTitle, "first title");
  EXPECT_EQ(c->moments[1].filename, "a5");
  EXPECT_EQ(c->moments[1].windowTitle, "second title");
  EXPECT_EQ(c->moments[2].filename, "b1");
  EXPECT_EQ(c->moments[2].windowTitle, "b title");
  EXPECT_EQ(c->moments[3].bundleId, "unknown");
  EXPECT_EQ(c->moments[3].appName, "Desktop");
  EXPECT_EQ(c->moments[3].windowTitle, std::nullopt);

  // The notes' own times, 1 and 2, lie far before the window's start at 3200, so a note is found
  // through the time of its linked frame.
  ASSERT_TRUE(create_note(store(), {"  ", "v.vtaudio", " ", 1.0, std::nullopt, "a1"}));
  ASSERT_TRUE(create_note(store(), {std::string(300, 'n'), std::nullopt, std::nullopt, 2.0, std::nullopt, "b0"}));
  auto one = create_label(store(), "one", "red", 1.0);
  auto two = create_label(store(), "two", "blue", 2.0);
  ASSERT_TRUE(one && two);
  for (const char* f : {"a0", "a3", "b1"}) ASSERT_TRUE(attach_label_to_segment(store(), f, *two, 1.0));
  ASSERT_TRUE(attach_label_to_segment(store(), "a2", *one, 1.0));
  c = summarize_time_window(store(), anchor, 1800, {});
  ASSERT_TRUE(c);
  ASSERT_EQ(c->notes.size(), 2u);
  EXPECT_EQ(c->notes[0].preview, std::string(120, 'n'));
  EXPECT_EQ(c->notes[1].preview, "Voice note");
  EXPECT_TRUE(c->notes[1].hasAudio);
  ASSERT_EQ(c->labels.size(), 2u);
  EXPECT_EQ(c->labels[0].name, "two");
  EXPECT_EQ(c->labels[0].count, 3u);
  // The target is the latest labelled frame: b1 at 4700, not a3 at 4430.
  EXPECT_EQ(c->labels[0].targetFilename, "b1");
}

// A span ends at its start plus its duration, and a negative duration counts as 0: 100 + 5 = 105,
// while 200 with -3 stays 200.
TEST_F(SummaryTest, CaptureSpansIncludeBothBounds) {
  add_frame("a", 100, "exe:a", 5, "A");
  add_frame("b", 200, std::nullopt, -3);
  add_frame("c", 300, "exe:c", 1);
  add_frame("x", 150, "exe:x", 1);
  exec("UPDATE snapshot_index SET is_export_dependency = 1 WHERE filename = 'x'");
  auto spans = list_capture_spans(store(), 100, 200);
  ASSERT_TRUE(spans);
  ASSERT_EQ(spans->size(), 2u);
  EXPECT_EQ((*spans)[0].app_name, "A");
  EXPECT_DOUBLE_EQ((*spans)[0].end, 105);
  EXPECT_EQ((*spans)[1].app_id, "unknown");
  EXPECT_EQ((*spans)[1].app_name, "unknown");
  EXPECT_DOUBLE_EQ((*spans)[1].end, 200);
}

}  // namespace
}  // namespace vantrel::archive
