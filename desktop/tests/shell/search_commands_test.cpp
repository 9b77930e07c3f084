/*
 * Runs the timeline search, the reading of a frame's text and the deletion of a moment against an
 * archive filled by the fixtures. The first fixture stores frames with text and covers exact
 * search, refusals and the App Lock. The second also installs an embedder and puts a vector for
 * each stored frame into the semantic index, so that frames can be found by topic. That index is
 * loaded in the background, so tests wait for it to be complete before they count or search.
 */
#include "vantrel/shell/search_commands.hpp"

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "semantic_package.hpp"
#include "vantrel/semantic/indexing.hpp"
#include "vantrel/shell/annotation_commands.hpp"
#include "vantrel/testing/eventually.hpp"

namespace vantrel::shell {
namespace {

// Three frames a minute apart, of which the first and the last contain "invoice". The one between
// them must stay out of the results, and the two matches make the order visible.
class SearchCommands : public testing::ArchiveCommandTest {
 protected:
  void SetUp() override {
    // First, since the frames below are added to the archive it opens.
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
    // The blanks around the word are part of the test: they must not change what is found.
    const auto found = handle_search_timeline(*state_, "  invoice ", mode, 50, std::nullopt);
    ASSERT_TRUE(found) << mode << ": " << found.error();
    // The two lists run in opposite directions: hits from the newest frame back, matching frames
    // from the oldest on.
    EXPECT_EQ(hit_names(*found), (std::vector<std::string>{"1800000120_new.webp", "1800000000_old.webp"})) << mode;
    EXPECT_EQ(frame_names(*found), (std::vector<std::string>{"1800000000_old.webp", "1800000120_new.webp"})) << mode;
    EXPECT_FALSE(found->smart_exact_fallback);
    for (const records::SearchHit& hit : found->hits) {
      EXPECT_EQ(hit.matched_mode, "exact");
      EXPECT_EQ(hit.match_sources, std::vector<std::string>{"ocr"});
    }
  }
  archive::TimelineFilterSpec earliest;
  // Half a minute after the first frame and before the second at 1800000060, so of the two matches
  // only the first is left.
  earliest.endTime = 1800000030.0;
  EXPECT_EQ(hit_names(handle_search_timeline(*state_, "invoice", "exact", 50, earliest).value()),
            std::vector<std::string>{"1800000000_old.webp"});
  // Two frames match, so a single hit shows that 0 is raised to 1 and means neither "none" nor "no
  // limit".
  EXPECT_EQ(handle_search_timeline(*state_, "invoice", "exact", 0, std::nullopt).value().hits.size(), 1u)
      << "a limit of 0 reads one hit";
}

TEST_F(SearchCommands, ABlankQueryAnswersNothingAndAShortOneTheArchivesRefusal) {
  // Whitespace alone is a success with an empty result and never meets the minimum length. "in"
  // below has two characters, one too few, and fails with the archive's own message.
  const auto blank = handle_search_timeline(*state_, " \t\n", "exact", 50, std::nullopt);
  ASSERT_TRUE(blank) << blank.error();
  EXPECT_EQ(*blank, records::SearchResults{});
  EXPECT_EQ(handle_search_timeline(*state_, "in", "exact", 50, std::nullopt).error(),
            "archive error during semantic operation: invalid query or input: search query must be at least 3 characters");
}

TEST_F(SearchCommands, TheLockComesFirstAndAClosedArchiveHasNoSearchService) {
  testing::close_archive(*state_);
  EXPECT_EQ(handle_search_timeline(*state_, "invoice", "exact", 50, std::nullopt).error(), "Search service unavailable");
  EXPECT_EQ(handle_get_frame_ocr_text(*state_, "1800000000_old.webp").error(), "Archive is not open");
  // The archive stays closed while the lock is engaged, so both refusals apply. The answer changes
  // to the lock's, which shows that it is checked first and that a locked program does not tell
  // whether its archive is open.
  state_->app_lock_engaged.set(true);
  EXPECT_EQ(handle_search_timeline(*state_, "invoice", "exact", 50, std::nullopt).error(), "App Lock is active");
  EXPECT_EQ(handle_get_frame_ocr_text(*state_, "1800000000_old.webp").error(), "App Lock is active");
}

TEST_F(SearchCommands, AFramesTextIsReadByNameAndAnUnknownNameHasNone) {
  EXPECT_EQ(handle_get_frame_ocr_text(*state_, "1800000060_mid.webp").value(), "holiday photos");
  // An unknown name is a success without a text, not an error; the frame added below, which has no
  // text yet, gives the same answer.
  EXPECT_EQ(handle_get_frame_ocr_text(*state_, "unknown.webp").value(), std::nullopt);
  add_frame("1800000180_blank.webp", 1800000180.0);
  EXPECT_EQ(handle_get_frame_ocr_text(*state_, "1800000180_blank.webp").value(), std::nullopt) << "no text yet";
}

// The semantic side on ONNX Runtime with the generated topic model: texts of one topic score
// near 1 against each other, others near 0.
class SearchByMeaning : public testing::ArchiveCommandTest {
 protected:
  // GoogleTest runs this once, before the suite's first test, so the tests share one model. The
  // outcome is kept in made_ and asserted in SetUp(), where a failure shows up in each test.
  static void SetUpTestSuite() {
    models_ = new vantrel::testing::TempFolder("vantrel-search-topic");
    made_ = semantic::testing::make_topic_model(models_->path());
  }
  // The suite owns the folder through a plain pointer; it is released after the last test.
  static void TearDownTestSuite() { delete models_; }

  void SetUp() override {
    ArchiveCommandTest::SetUp();
    ASSERT_TRUE(made_) << "semantic_models.py could not build the topic model";
    auto embedder = semantic::testing::open_test_embedder(models_->path() / "topic.model", models_->path() / "topic.onnx");
    ASSERT_TRUE(embedder) << embedder.error().message;
    semantic::install_semantic_services(state_->semantic, store(), *embedder);
    // The index's first load must be over before frames are added, so that the tests count vectors
    // and hydrations from a settled index.
    ASSERT_TRUE(vantrel::testing::eventually([&] { return index().is_complete(); }, kBoundedWait));
    add_indexed_frame("1800000000_invoice.webp", 1800000000.0, "Invoice payment overdue");
    add_indexed_frame("1800000060_beach.webp", 1800000060.0, "Beach holiday flights booked");
    add_indexed_frame("1800000120_server.webp", 1800000120.0, "Database server backup finished");
  }

  semantic::SemanticVectorIndex& index() const {
    // The lock covers fetching the pointer, not the use of the returned reference. That reference
    // is valid for as long as the installed services stay in place.
    const std::shared_lock slot(state_->semantic.lock);
    return *state_->semantic.services->index;
  }
  // Frames stored, read and indexed as the OCR loop does it, one chunk each.
  void add_indexed_frame(const std::string& name, double start, const std::string& text) {
    const std::int64_t id = add_frame(name, start);
    std::vector<archive::TextRegion> words;
    double x = 0.1;
    for (std::string_view rest = text; !rest.empty();) {
      // For the last word find() gives npos, and the smaller value is then the length of the rest.
      // Words stand 0.1 apart and are 0.08 wide, so the four words of the beach text start at 0.1,
      // 0.2, 0.3 and 0.4 without overlapping.
      const std::size_t end = std::min(rest.find(' '), rest.size());
      words.push_back({std::string(rest.substr(0, end)), x, 0.5, 0.08, 0.03});
      x += 0.1;
      // Drops the word and the space after it. After the last word there is no space: with
      // "booked" left, end is 6 and end + 1 is 7, so the cap of 6 keeps remove_prefix() within the
      // text and ends the loop.
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    ASSERT_TRUE(archive::save_ocr_result(store(), id, text, words, start + 1.0));
    // Held until the indexing is done, so the services cannot be replaced under it by a holder of
    // the exclusive lock.
    const std::shared_lock slot(state_->semantic.lock);
    const auto indexed = semantic::index_snapshot_text(*state_->semantic.services, id, words, text);
    ASSERT_TRUE(indexed) << indexed.error().message;
    // One vector for each frame: the deletion test relies on this when it expects a size of 3 and
    // then 2.
    ASSERT_EQ(*indexed, 1u);
  }
  // "name mode" for each hit.
  std::vector<std::string> found(std::string_view query, std::string_view mode) const {
    const auto results = handle_search_timeline(*state_, query, mode, 10, std::nullopt);
    // A failed search gives an empty list as well; this check keeps it from passing where no hits
    // are expected.
    EXPECT_TRUE(results) << results.error();
    std::vector<std::string> out;
    if (results) {
      for (const records::SearchHit& hit : results->hits) out.push_back(hit.filename + " " + hit.matched_mode);
    }
    return out;
  }
  // The number of hydrations begun so far, itself counted as one more. Only while none runs.
  std::uint64_t hydrations_begun() const { return index().begin_hydration().start; }

  static constexpr std::chrono::seconds kBoundedWait{90};
  static inline vantrel::testing::TempFolder* models_ = nullptr;
  static inline bool made_ = false;
};

TEST_F(SearchByMeaning, MeaningAndSmartModesFindTopicsAndLabelHowEachHitWasFound) {
  // The query shares no word with "Invoice payment overdue", so the hit can come from the vectors
  // alone.
  EXPECT_EQ(found("late bill", "meaning"), std::vector<std::string>{"1800000000_invoice.webp meaning"});
  EXPECT_EQ(found("late bill", "MEANING"), std::vector<std::string>{"1800000000_invoice.webp meaning"});
  // Text that names neither of the other modes is treated as smart.
  for (const char* smart : {"smart", "", "anything"}) {
    EXPECT_EQ(found("vacation trip", smart), std::vector<std::string>{"1800000060_beach.webp meaning"}) << smart;
  }
  const auto both = handle_search_timeline(*state_, "server", "smart", 10, std::nullopt);
  ASSERT_TRUE(both) << both.error();
  // The frame is found by its word and by its vector and must still come back as one hit. The
  // label is "exact", while the sources list both ways.
  ASSERT_EQ(both->hits.size(), 1u);
  EXPECT_EQ(both->hits[0].matched_mode, "exact") << "found by its words too";
  EXPECT_EQ(both->hits[0].match_sources, (std::vector<std::string>{"ocr", "semanticOcr"}));
  EXPECT_FALSE(both->smart_exact_fallback);
  ASSERT_EQ(both->matching_frames.size(), 1u);
  EXPECT_EQ(both->matching_frames[0].filename, "1800000120_server.webp");
  EXPECT_EQ(found("vacation trip", "exact"), std::vector<std::string>{}) << "no such words";
}

TEST_F(SearchByMeaning, ADeletedMomentIsNoLongerAMeaningHitAndTheIndexIsLoadedAgainWithoutIt) {
  ASSERT_EQ(index().size(), 3u);
  const std::uint64_t before = hydrations_begun();
  // An unknown name is a success with the value false; an error would not compare equal to it.
  EXPECT_EQ(handle_delete_snapshot(*state_, "1800000000_missing.webp"), false);
  // Each call begins a hydration itself and so adds one. If before is 5, this call gives 6; after
  // the deletion a further call would give 7 if nothing else had begun, so 8 or more proves that
  // the deletion began one.
  EXPECT_EQ(hydrations_begun(), before + 1) << "nothing was deleted, so the index was left alone";
  EXPECT_EQ(index().size(), 3u);

  EXPECT_EQ(handle_delete_snapshot(*state_, "1800000000_invoice.webp"), true);
  // A ticket taken while a hydration runs would drop its content: count only once it ended.
  ASSERT_TRUE(state_->semantic.hydrations->wait_until_idle(kBoundedWait));
  EXPECT_GT(hydrations_begun(), before + 2) << "the deletion started a hydration";
  ASSERT_TRUE(vantrel::testing::eventually([&] { return index().is_complete(); }, kBoundedWait));
  EXPECT_EQ(index().size(), 2u) << "the deleted moment's vector is gone from the index";
  // The deleted frame was the only one on this topic, so nothing is left to find, while the beach
  // frame still answers its own query.
  EXPECT_EQ(found("late bill", "meaning"), std::vector<std::string>{});
  EXPECT_EQ(found("vacation trip", "meaning"), std::vector<std::string>{"1800000060_beach.webp meaning"});
}

}  // namespace
}  // namespace vantrel::shell
