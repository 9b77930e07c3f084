#include "ocr_indexer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "indexer_test_support.hpp"

namespace vantrel::runtime {
namespace {

using namespace std::chrono_literals;
using testing::frame_name;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class OcrIndexerTest : public testing::IndexerHarness {};

TEST_F(OcrIndexerTest, RecentFramesGoFirstThenTheBacklogNewestFirstPageByPage) {
  for (int id = 1; id <= 40; ++id) archive.add(id, 1000 + id, "word");
  archive.add(101, 2001, "one");
  archive.add(102, 2002, "two");
  archive.add(103, 2003, "Hello world");
  // Stored while the first backlog page is worked through: served before the next page.
  archive.on_read = [this](const std::string& name) {
    if (name != frame_name(30)) return;
    archive.add(104, 2004, "four");
    push(104);
  };
  for (int id : {101, 102, 103}) push(id);

  start(words_worker());
  ASSERT_TRUE(archive.wait_for_lists(3));
  bool named = false;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    named = named || testing::file_text(task.path() / "comm") == "ocr-indexer\n";
  }
  EXPECT_TRUE(named);
  finish();

  std::vector<std::string> expected = {frame_name(103), frame_name(102), frame_name(101)};
  for (int id = 40; id >= 9; --id) expected.push_back(frame_name(id));
  expected.push_back(frame_name(104));
  for (int id = 8; id >= 1; --id) expected.push_back(frame_name(id));
  EXPECT_THAT(archive.reads(), ElementsAreArray(expected));
  // A recent frame resets the cursor; the last page read ends the pass.
  EXPECT_THAT(archive.list_cursors(),
              ElementsAre(std::nullopt, std::nullopt, std::optional<OcrBacklogCursor>({1001, 1})));

  const auto saves = archive.saves();
  ASSERT_EQ(saves.size(), 44u);
  EXPECT_EQ(saves[0].snapshot_id, 103);
  EXPECT_EQ(saves[0].text, "Hello world") << "the region texts joined, not the worker's joined text";
  EXPECT_EQ(saves[0].regions.size(), 2u);
  EXPECT_EQ(saves[0].indexed_at, 1750000000.0);
  const auto emitted = events.events();
  ASSERT_EQ(emitted.size(), 44u);
  EXPECT_EQ(emitted[0], R"(vantrel://ocr-indexed {"snapshotId":103})");
  EXPECT_EQ(log_lines()[0], "[OCR] Indexed snapshot id=103 regions=2 chars=11");
  EXPECT_EQ(testing::read_lines(folder.path() / "starts").size(), 1u) << "one worker for every frame";
}

TEST_F(OcrIndexerTest, FrameFailingThreeTimesIsParkedUntilTheThreadEnds) {
  archive.add(7, 100, "FAIL always");
  start(words_worker());
  ASSERT_TRUE(archive.wait_for_lists(2));  // one attempt from the backlog
  push(7);                                 // one as a recent frame, one more from the backlog
  ASSERT_TRUE(archive.wait_for_lists(4));
  {
    const std::lock_guard lock(queue->mutex);
    EXPECT_TRUE(queue->state.parked.contains(frame_name(7)));
    EXPECT_FALSE(queue->state.metadata.contains(frame_name(7)));
  }
  // Any success empties the queue's parked set and failure counts; the thread still skips 7.
  archive.add(9, 10, "fine");
  push(9);
  push(7);
  ASSERT_TRUE(archive.wait_for_lists(5));
  {
    const std::lock_guard lock(queue->mutex);
    EXPECT_THAT(queue->state.parked, IsEmpty());
    EXPECT_THAT(queue->state.failure_counts, IsEmpty());
  }
  finish();

  const std::string failure = "): OCR worker rejected request: OCR recognition failed: scripted failure";
  EXPECT_THAT(log_lines(), ElementsAre("[WARN] [OCR] OCR frame id=7 failed (attempt=1/3 parked=false" + failure,
                                       "[WARN] [OCR] OCR frame id=7 failed (attempt=2/3 parked=false" + failure,
                                       "[WARN] [OCR] OCR frame id=7 failed (attempt=3/3 parked=true" + failure,
                                       "[OCR] Indexed snapshot id=9 regions=1 chars=4"));
  const auto reads = archive.reads();
  EXPECT_EQ(std::count(reads.begin(), reads.end(), frame_name(7)), 3);
  EXPECT_EQ(testing::read_lines(folder.path() / "starts").size(), 1u) << "rejections keep the worker";
}

TEST_F(OcrIndexerTest, FailedSavesAreCountedParkedAndPausedWithoutTouchingTheQueueCounts) {
  archive.add(5, 100, "Hello");
  archive.fail_saves_of(5);
  const std::int64_t started_at = clock.monotonic_ns();
  start(words_worker());
  ASSERT_TRUE(archive.wait_for_lists(2));  // one attempt from the backlog
  push(5);                                 // one as a recent frame, one more from the backlog
  ASSERT_TRUE(archive.wait_for_lists(4));
  push(5);  // still queued (save failures do not park in the queue), but skipped by the thread
  ASSERT_TRUE(archive.wait_for_lists(5));
  {
    const std::lock_guard lock(queue->mutex);
    EXPECT_THAT(queue->state.failure_counts, IsEmpty());
  }
  finish();

  const std::string failure = "): archive SQLite error: disk I/O error";
  EXPECT_THAT(log_lines(),
              ElementsAre("[WARN] [OCR] Saving OCR result for snapshot id=5 failed (attempt=1/3 parked=false" + failure,
                          "[WARN] [OCR] Saving OCR result for snapshot id=5 failed (attempt=2/3 parked=false" + failure,
                          "[WARN] [OCR] Saving OCR result for snapshot id=5 failed (attempt=3/3 parked=true" + failure));
  EXPECT_EQ(archive.reads().size(), 3u);
  EXPECT_EQ(clock.monotonic_ns() - started_at, std::chrono::nanoseconds(750ms).count()) << "250 ms after each";
  EXPECT_THAT(events.events(), IsEmpty());
}

TEST_F(OcrIndexerTest, UnreadableFramesAreSkippedQuietlyAndFullSkippedPagesAreReadPast) {
  for (int id = 101; id <= 132; ++id) archive.add(id, id, std::nullopt);
  archive.add(50, 50, "kept");
  start(words_worker());
  ASSERT_TRUE(archive.wait_for_lists(3));
  archive.add(60, 3000, "recent");
  push(60);
  ASSERT_TRUE(archive.wait_for_lists(5));
  finish();

  const std::optional<OcrBacklogCursor> after_page = OcrBacklogCursor{101, 101};
  EXPECT_THAT(archive.list_cursors(), ElementsAre(std::nullopt, after_page, std::optional(OcrBacklogCursor{50, 50}),
                                                  std::nullopt, after_page));
  const auto reads = archive.reads();
  EXPECT_EQ(reads.size(), 34u) << "each unreadable frame read once";
  EXPECT_EQ(reads.front(), frame_name(132));
  EXPECT_EQ(reads.back(), frame_name(60));
  EXPECT_THAT(log_lines(), ElementsAre("[OCR] Indexed snapshot id=50 regions=1 chars=4",
                                       "[OCR] Indexed snapshot id=60 regions=1 chars=6"));
}

TEST_F(OcrIndexerTest, FrameQueuedWhileTheBacklogIsReadIsNotLeftWaiting) {
  // Its wake-up comes while the loop is busy, before it waits: the loop must not wait past it.
  archive.on_list = [this](std::size_t call) {
    if (call != 1) return;
    archive.add(5, 100, "late");
    push(5);
  };
  start(words_worker());
  ASSERT_TRUE(archive.wait_for_lists(2));
  finish();
  EXPECT_THAT(archive.reads(), ElementsAre(frame_name(5)));
}

TEST_F(OcrIndexerTest, FailedBacklogReadsWaitForTheNextSignalAndAreLoggedOnce) {
  archive.add(1, 100, "later");
  archive.fail_next_lists(2);
  start(words_worker());
  ASSERT_TRUE(archive.wait_for_lists(1));
  archive.add(2, 200, "now");
  push(2);
  ASSERT_TRUE(archive.wait_for_lists(2));  // fails again
  archive.add(3, 300, "again");
  push(3);
  ASSERT_TRUE(archive.wait_for_lists(4));
  finish();
  EXPECT_THAT(archive.reads(), ElementsAre(frame_name(2), frame_name(3), frame_name(1)));
  EXPECT_THAT(log_lines(),
              ElementsAre("[WARN] [OCR] OCR backlog query failed: archive SQLite error: database is locked",
                          "[OCR] Indexed snapshot id=2 regions=1 chars=3",
                          "[OCR] Indexed snapshot id=3 regions=1 chars=5",
                          "[OCR] Indexed snapshot id=1 regions=1 chars=5"));
}

TEST_F(OcrIndexerTest, AFrameTheArchiveCannotReadForNowIsRetriedHoweverOftenAndNeverParked) {
  // A closed or busy archive (a move of the data root, say) is no missing frame and no fault
  // of the frame: parking it would leave it without text for as long as the thread runs.
  archive.add(5, 100, "Hello");
  archive.fail_reads_of(5, 4);
  const std::int64_t started_at = clock.monotonic_ns();
  start(words_worker());
  ASSERT_TRUE(archive.wait_for_lists(2));  // read 1, from the backlog, failed: the loop waits
  push(5);                                 // read 2 as a recent frame, read 3 from the backlog
  ASSERT_TRUE(archive.wait_for_lists(4));
  push(5);  // read 4 fails, read 5 from the backlog, which starts over after a recent frame
  ASSERT_TRUE(archive.wait_for_lists(6));
  finish();

  EXPECT_THAT(archive.reads(), ElementsAreArray(std::vector<std::string>(5, frame_name(5))));
  const auto saves = archive.saves();
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].snapshot_id, 5);
  EXPECT_EQ(saves[0].text, "Hello");
  EXPECT_THAT(log_lines(),
              ElementsAre("[WARN] [OCR] Reading frame for OCR snapshot id=5 failed: archive is closed or suspended",
                          "[OCR] Indexed snapshot id=5 regions=1 chars=5"))
      << "a run of failed reads is logged once";
  {
    const std::lock_guard lock(queue->mutex);
    EXPECT_THAT(queue->state.parked, IsEmpty());
    EXPECT_THAT(queue->state.failure_counts, IsEmpty());
  }
  EXPECT_EQ(clock.monotonic_ns() - started_at, std::chrono::nanoseconds(1000ms).count()) << "250 ms after each";
}

TEST_F(OcrIndexerTest, WithoutAWorkerRecentFramesAreDroppedAndTheBacklogIsLeftAlone) {
  archive.add(1, 100, "never");
  for (int id : {1, 2, 3}) push(id);
  start(std::nullopt);
  const auto deadline = std::chrono::steady_clock::now() + testing::kBoundedWait;
  for (;;) {
    {
      const std::lock_guard lock(queue->mutex);
      if (queue->state.recent.empty()) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(1ms);
  }
  finish();
  EXPECT_THAT(archive.list_cursors(), IsEmpty());
  EXPECT_THAT(archive.reads(), IsEmpty());
  const std::lock_guard lock(queue->mutex);
  EXPECT_EQ(queue->state.metadata.size(), 3u);
}

TEST_F(OcrIndexerTest, RuntimeStopEndsTheLoopBetweenFrames) {
  for (int id = 1; id <= 3; ++id) archive.add(id, id, "word");
  archive.on_read = [this](const std::string&) { stop = true; };
  start(words_worker());
  thread.join();  // ends by itself, without the shutdown flag
  EXPECT_THAT(archive.reads(), ElementsAre(frame_name(3)));
  EXPECT_EQ(archive.saves().size(), 1u) << "the frame in flight is finished";
}

TEST_F(OcrIndexerTest, WithoutSemanticServicesTheEventStillFollowsEachSave) {
  archive.add(1, 1, "alpha", "exe:editor", "Editor");
  start(words_worker());
  ASSERT_TRUE(archive.wait_for_lists(2));
  finish();
  EXPECT_THAT(events.events(), ElementsAre(R"(vantrel://ocr-indexed {"snapshotId":1})"));
}

TEST(OcrIndexerHelpersTest, ImageTypeFollowsTheFileNameEnding) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.JPEG", "image/jpeg"}, {"a.jpg", "image/jpeg"}, {"b.PNG", "image/png"},  {"c", "image/webp"},
      {"d.webp", "image/webp"}, {"e.png.webp", "image/webp"}, {"jpg", "image/webp"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(ocr_mime_type_for(name), type) << name;
}

TEST(OcrIndexerHelpersTest, RegionTextsAreJoinedWithSingleSpaces) {
  EXPECT_EQ(join_region_texts({}), "");
  EXPECT_EQ(join_region_texts({{"Hello", 0, 0, 0.1, 0.1}, {"world", 0.2, 0, 0.1, 0.1}}), "Hello world");
}

}  // namespace
}  // namespace vantrel::runtime
