/*
 * Checks the timeline queries behind the UI: pages, lookups, counts, app lists and the context of
 * a moment. The tests share five frames one minute apart whose app alternates, so a filter on one
 * app changes positions and totals in ways that can be worked out by hand. Handlers answer a
 * result that may hold an error, and lookups put an optional inside it, so "not found" and
 * "failed" stay apart.
 */
#include "vantrel/shell/timeline_commands.hpp"

#include <gtest/gtest.h>

#include "command_fixture.hpp"

namespace vantrel::shell {
namespace {

class TimelineCommands : public testing::ArchiveCommandTest {
 protected:
  void SetUp() override {
    ArchiveCommandTest::SetUp();
    // Frames 0, 2 and 4 belong to the editor, 1 and 3 to the browser; frame i starts 60 * i
    // seconds after the first.
    for (int i = 0; i < 5; ++i) {
      add_frame(name(i), 1800000000.0 + 60.0 * i, i % 2 == 0 ? "exe:editor" : "exe:browser");
    }
  }
  // The digits only keep names distinct and in order; they are not the start time. name(3) reads
  // 1800000030, while that frame starts at 1800000180.
  static std::string name(int i) { return "18000000" + std::to_string(i) + "0_frame.webp"; }
  static std::vector<std::string> names(const archive::TimelinePage& page) {
    std::vector<std::string> out;
    for (const archive::SnapshotRow& row : page.rows) out.push_back(row.filename);
    return out;
  }
  static archive::TimelineFilterSpec only(const std::string& app) {
    archive::TimelineFilterSpec filter;
    filter.bundleId = app;
    return filter;
  }
};

TEST_F(TimelineCommands, PagesStandWhereTheyAreInTheFilteredTimeline) {
  const auto tail = handle_list_timeline_window_tail(*state_, 2, {});
  ASSERT_TRUE(tail) << tail.error();
  EXPECT_EQ(names(*tail), (std::vector<std::string>{name(3), name(4)}));
  EXPECT_EQ(tail->window_start, 3u);
  EXPECT_EQ(tail->total_count, 5u);

  const auto page = handle_list_timeline_window(*state_, 1, 2, only("exe:editor"));
  ASSERT_TRUE(page) << page.error();
  // Positions count within the filtered list of frames 0, 2 and 4: skipping one and taking two
  // gives 2 and 4, out of a total of 3.
  EXPECT_EQ(names(*page), (std::vector<std::string>{name(2), name(4)}));
  EXPECT_EQ(page->window_start, 1u);
  EXPECT_EQ(page->total_count, 3u);

  // A start beyond the end is an empty page, not an error, and still reports the true total.
  const auto past_the_end = handle_list_timeline_window(*state_, 50, 10, {});
  ASSERT_TRUE(past_the_end) << past_the_end.error();
  EXPECT_TRUE(past_the_end->rows.empty());
  EXPECT_EQ(past_the_end->total_count, 5u);
}

TEST_F(TimelineCommands, LookupsFindVisibleFramesTheFilterAdmitsAndAnswerNoneOtherwise) {
  const auto found = handle_find_frame_by_filename(*state_, name(3), std::nullopt);
  ASSERT_TRUE(found && *found) << (found ? "none" : found.error());
  EXPECT_EQ((*found)->position, 3u);
  EXPECT_EQ((*found)->row.filename, name(3));

  const auto excluded = handle_find_frame_by_filename(*state_, name(3), only("exe:editor"));
  ASSERT_TRUE(excluded) << excluded.error();
  EXPECT_FALSE(excluded->has_value()) << "a frame the filter excludes is not an error";
  EXPECT_FALSE(handle_find_frame_by_filename(*state_, "unknown.webp", std::nullopt).value().has_value());

  const auto at_time = handle_find_frame_for_timestamp(*state_, 1800000125.0, only("exe:editor"));
  ASSERT_TRUE(at_time && *at_time) << (at_time ? "none" : at_time.error());
  // The time asked for is five seconds after frame 2 starts, and that frame is second among the
  // editor's, hence position 1.
  EXPECT_EQ((*at_time)->row.filename, name(2));
  EXPECT_EQ((*at_time)->position, 1u);
}

TEST_F(TimelineCommands, TheBackupCountTakesEachBoundOnlyWhenGiven) {
  struct Case {
    std::optional<double> start;
    std::optional<double> end;
    std::uint64_t count;
  };
  // Both bounds are inclusive: from 60 to 180 seconds takes frames 1, 2 and 3.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 5},
      {1800000060.0, std::nullopt, 4},
      {std::nullopt, 1800000060.0, 2},
      {1800000060.0, 1800000180.0, 3},
      {1900000000.0, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(handle_preview_backup_count(*state_, c.start, c.end), c.count)
        << c.start.value_or(-1) << " " << c.end.value_or(-1);
  }
}

TEST_F(TimelineCommands, CapturedAppsAndTheContextOfAMomentFollowTheFilter) {
  const auto apps = handle_list_captured_apps(*state_, std::nullopt);
  ASSERT_TRUE(apps) << apps.error();
  EXPECT_EQ(*apps, handle_list_captured_apps(*state_, archive::TimelineFilterSpec{}).value());
  ASSERT_EQ(apps->size(), 2u);
  std::uint64_t frames = 0;
  for (const archive::AppFacet& app : *apps) frames += app.capture_count;
  EXPECT_EQ(frames, 5u);

  const auto context = handle_get_temporal_context(*state_, 1800000240.0, 1800.0, only("exe:browser"));
  ASSERT_TRUE(context) << context.error();
  // The browser's frames lie 180 and 60 seconds before the moment, both well within the 1800 asked
  // for.
  EXPECT_EQ(context->totalMoments, 2u);
  for (const archive::TemporalMoment& moment : context->moments) EXPECT_EQ(moment.bundleId, "exe:browser");
}

}  // namespace
}  // namespace vantrel::shell
