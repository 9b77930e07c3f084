#include "vantrel/shell/search_commands.hpp"

#include <gtest/gtest.h>

#include "command_test_support.hpp"

namespace vantrel::shell {
namespace {

class SearchCommands : public testing::ArchiveCommandTest {
 protected:
  void SetUp() override {
    ArchiveCommandTest::SetUp();
    add_text(add_frame("1800000000_old.webp", 1800000000.0), "quarterly invoice draft");
    add_text(add_frame("1800000060_mid.webp", 1800000060.0), "holiday photos");
    add_text(add_frame("1800000120_new.webp", 1800000120.0), "final invoice sent");
  }
  static std::vector<std::string> hit_names(const records::SearchResults& results) {
    std::vector<std::string> out;
    for (const records::SearchHit& hit : results.hits) out.push_back(hit.filename);
    return out;
  }
  static std::vector<std::string> frame_names(const records::SearchResults& results) {
    std::vector<std::string> out;
    for (const archive::SnapshotRow& row : results.matching_frames) out.push_back(row.filename);
    return out;
  }
};

TEST_F(SearchCommands, ExactModeInAnyLetterCaseFindsWordsNewestFirstWithFramesOldestFirst) {
  for (const char* mode : {"exact", "EXACT", "eXaCt"}) {
    const auto found = handle_search_timeline(*state_, "  invoice ", mode, 50, std::nullopt);
    ASSERT_TRUE(found) << mode << ": " << found.error();
    EXPECT_EQ(hit_names(*found), (std::vector<std::string>{"1800000120_new.webp", "1800000000_old.webp"})) << mode;
    EXPECT_EQ(frame_names(*found), (std::vector<std::string>{"1800000000_old.webp", "1800000120_new.webp"})) << mode;
    EXPECT_FALSE(found->smart_exact_fallback);
    for (const records::SearchHit& hit : found->hits) {
      EXPECT_EQ(hit.matched_mode, "exact");
      EXPECT_EQ(hit.match_sources, std::vector<archive::SearchHitSource>{archive::SearchHitSource::Ocr});
    }
  }
  archive::TimelineFilterSpec earliest;
  earliest.endTime = 1800000030.0;
  EXPECT_EQ(hit_names(handle_search_timeline(*state_, "invoice", "exact", 50, earliest).value()),
            std::vector<std::string>{"1800000000_old.webp"});
  EXPECT_EQ(handle_search_timeline(*state_, "invoice", "exact", 0, std::nullopt).value().hits.size(), 1u)
      << "a limit of 0 reads one hit";
}

TEST_F(SearchCommands, ABlankQueryAnswersNothingAndAShortOneTheArchivesRefusal) {
  const auto blank = handle_search_timeline(*state_, " \t\n", "exact", 50, std::nullopt);
  ASSERT_TRUE(blank) << blank.error();
  EXPECT_EQ(*blank, records::SearchResults{});
  EXPECT_EQ(handle_search_timeline(*state_, "in", "exact", 50, std::nullopt).error(),
            "archive error during semantic operation: invalid query or input: search query must be at least 3 characters");
}

TEST_F(SearchCommands, TheLockComesFirstAndAClosedArchiveHasNoSearchService) {
  state_->archive.set(std::nullopt);
  EXPECT_EQ(handle_search_timeline(*state_, "invoice", "exact", 50, std::nullopt).error(), "Search service unavailable");
  EXPECT_EQ(handle_get_frame_ocr_text(*state_, "1800000000_old.webp").error(), "Archive is not open");
  state_->app_lock_engaged.set(true);
  EXPECT_EQ(handle_search_timeline(*state_, "invoice", "exact", 50, std::nullopt).error(), "App Lock is active");
  EXPECT_EQ(handle_get_frame_ocr_text(*state_, "1800000000_old.webp").error(), "App Lock is active");
}

TEST_F(SearchCommands, AFramesTextIsReadByNameAndAnUnknownNameHasNone) {
  EXPECT_EQ(handle_get_frame_ocr_text(*state_, "1800000060_mid.webp").value(), "holiday photos");
  EXPECT_EQ(handle_get_frame_ocr_text(*state_, "unknown.webp").value(), std::nullopt);
  add_frame("1800000180_blank.webp", 1800000180.0);
  EXPECT_EQ(handle_get_frame_ocr_text(*state_, "1800000180_blank.webp").value(), std::nullopt) << "no text yet";
}

}  // namespace
}  // namespace vantrel::shell
