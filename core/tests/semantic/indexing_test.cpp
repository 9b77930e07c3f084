// The indexing side on a real archive with a scripted embedder: which chunks are embedded,
// what is stored, what reaches the index, and what a failure leaves behind.

#include "vantrel/semantic/indexing.hpp"

#include <gtest/gtest.h>

#include "semantic_archive_fixture.hpp"

namespace vantrel::semantic {
namespace {
using testing::axes;

// One region per word on one line, so each text is one chunk with the region's box.
std::vector<ocr::TextRegion> block(const std::string& text, double y) { return {{text, 0.1, y, 0.5, 0.03}}; }

// Stacks the texts down the page at y = 0.8, 0.6, 0.4 and so on. Against a height of 0.03 the
// steps of 0.2 leave wide gaps, so each text stays a chunk of its own, which the expected counts
// rely on.
std::vector<ocr::TextRegion> blocks(std::initializer_list<std::string> texts) {
  std::vector<ocr::TextRegion> regions;
  double y = 0.8;
  for (const auto& text : texts) {
    regions.push_back(block(text, y).front());
    y -= 0.2;
  }
  return regions;
}

class SemanticIndexingTest : public testing::SemanticArchiveTest {
 protected:
  // Everything the indexing side writes to the archive, as counts, so that a test can show with
  // one comparison that nothing changed.
  struct State {
    std::int64_t chunks, links, indexed, revision, apps;
    friend bool operator==(const State&, const State&) = default;
  };
  // The queries stand in the order of the fields of State; swapping two would mix up counters
  // without a compile error.
  State state() {
    return {query_int("SELECT count(*) FROM semantic_chunk"), query_int("SELECT count(*) FROM snapshot_chunk"),
            query_int("SELECT indexed_snapshot_count FROM semantic_chunk_state"),
            query_int("SELECT state_revision FROM semantic_chunk_state"),
            query_int("SELECT count(*) FROM semantic_app_embedding")};
  }
  // Cuts the passage prefix off by length without checking it, so it only fits tests in which the
  // embedder is asked for passages.
  std::vector<std::string> passages_embedded() {
    std::vector<std::string> texts;
    for (const auto& call : embedder->calls()) texts.push_back(call.substr(kPassagePrefix.size()));
    return texts;
  }
};

// The empty text fails as well, although with an embedder it would succeed with 0 chunks. The
// missing embedder is therefore reported before the text is looked at.
TEST_F(SemanticIndexingTest, WithoutAnEmbedderNothingIsChunkedOrWritten) {
  const SemanticServices s = services(nullptr);
  const std::int64_t frame = add_frame("a.webp", 1.0);
  const State before = state();
  for (const std::string& text : {std::string(), std::string("meeting notes for today")}) {
    auto indexed = index_snapshot_text(s, frame, block(text, 0.5), text);
    ASSERT_FALSE(indexed.has_value());
    EXPECT_EQ(describe_semantic_error(indexed.error()), "semantic embedder unavailable: embedder not loaded");
  }
  auto app = embed_app_name(s, "exe:editor", "Editor");
  ASSERT_FALSE(app.has_value());
  EXPECT_EQ(app.error().message, "embedder not loaded");
  EXPECT_EQ(state(), before);
}

// A frame whose text is only spaces is a success with 0 chunks. It is not counted as indexed
// either, since the whole state stays equal.
TEST_F(SemanticIndexingTest, AFrameWithoutTextWritesNothing) {
  const SemanticServices s = services(embedder);
  const std::int64_t frame = add_frame("a.webp", 1.0);
  const State before = state();
  auto indexed = index_snapshot_text(s, frame, {}, "  ");
  ASSERT_TRUE(indexed.has_value()) << indexed.error().message;
  EXPECT_EQ(*indexed, 0u);
  EXPECT_EQ(state(), before);
  EXPECT_TRUE(embedder->calls().empty());
}

TEST_F(SemanticIndexingTest, OnlyNewTextsAreEmbeddedAndOnlyNewVectorsReachTheIndex) {
  const SemanticServices s = services(embedder);
  for (const char* text : {"first paragraph of the page", "second paragraph of the page", "third paragraph here"}) {
    // The second component is the length of the text, 27, 28 and 20, which gives each text a
    // vector of its own.
    embedder->passage(text, axes({1.0f, static_cast<float>(std::string_view(text).size())}));
  }
  const auto regions = blocks({"first paragraph of the page", "second paragraph of the page"});
  const std::int64_t a = add_frame("a.webp", 1.0);
  auto first = index_snapshot_text(s, a, regions, "");
  ASSERT_TRUE(first.has_value()) << first.error().message;
  // The result counts the chunks of the frame, not the new ones: the repeated page below also
  // answers 2 with nothing embedded.
  EXPECT_EQ(*first, 2u);
  EXPECT_EQ(s.index->size(), 2u);
  EXPECT_EQ(passages_embedded(), (std::vector<std::string>{"first paragraph of the page", "second paragraph of the page"}));

  // The same page again: links only, no embedding, the index untouched, the frame counted.
  const std::int64_t b = add_frame("b.webp", 2.0);
  // Taken after add_frame, so that the differences below come from the indexing alone.
  const State before = state();
  auto again = index_snapshot_text(s, b, regions, "");
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(*again, 2u);
  EXPECT_EQ(embedder->calls().size(), 2u);
  EXPECT_EQ(s.index->size(), 2u);
  // The chunk count stays, two links are added, and the indexed count and the revision each go up
  // by one even though no vector is new.
  EXPECT_EQ(state(), (State{before.chunks, before.links + 2, before.indexed + 1, before.revision + 1, 0}));

  // Two known texts and one new: one embedding, three links, one entry more.
  const std::int64_t c = add_frame("c.webp", 3.0);
  // The new text stands between the two known ones, so skipping known texts must not shift which
  // vector belongs to which chunk.
  auto mixed = index_snapshot_text(
      s, c, blocks({"first paragraph of the page", "third paragraph here", "second paragraph of the page"}), "");
  ASSERT_TRUE(mixed.has_value()) << mixed.error().message;
  EXPECT_EQ(*mixed, 3u);
  EXPECT_EQ(passages_embedded().back(), "third paragraph here");
  EXPECT_EQ(embedder->calls().size(), 3u);
  EXPECT_EQ(s.index->size(), 3u);
}

TEST_F(SemanticIndexingTest, AnUnusableOrFailedEmbeddingStoresNothingOfTheFrame) {
  const SemanticServices s = services(embedder);
  const std::int64_t frame = add_frame("a.webp", 1.0);
  embedder->passage("first block of text", axes({1.0f}));
  // The bad vector sits between two good ones. Storing chunks one by one as they are embedded
  // would leave the first block behind.
  embedder->passage("second block of text", Embedding{});  // all zeros
  embedder->passage("third block of text", axes({0.0f, 1.0f}));
  const State before = state();
  auto zero = index_snapshot_text(s, frame, blocks({"first block of text", "second block of text", "third block of text"}), "");
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error(), (SemanticError{SemanticErrorKind::EmbedderUnavailable, "embedder returned zero/non-finite vector"}));
  EXPECT_EQ(state(), before);
  EXPECT_EQ(s.index->size(), 0u);

  const SemanticError refused{SemanticErrorKind::EmbedderUnavailable, "ort run failed: scripted"};
  // Scripts the same passage anew, now as an error. The earlier attempt stored nothing, so the
  // text still counts as new and reaches the embedder again.
  embedder->passage("second block of text", refused);
  auto failed = index_snapshot_text(s, frame, blocks({"first block of text", "second block of text"}), "");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), refused) << "the embedder's own error comes back";
  EXPECT_EQ(state(), before);
}

TEST_F(SemanticIndexingTest, AStoringFailureLeavesTheIndexUntouched) {
  const SemanticServices s = services(embedder);
  embedder->passage("a passage to store", axes({1.0f}));
  // No frame has the id 12345, so embedding succeeds and the foreign key of the link fails. The
  // index may take vectors only after the archive has stored them, and the chunk row must not
  // remain either.
  auto missing_frame = index_snapshot_text(s, 12345, block("a passage to store", 0.5), "");
  ASSERT_FALSE(missing_frame.has_value());
  EXPECT_EQ(missing_frame.error().kind, SemanticErrorKind::Archive);
  EXPECT_EQ(describe_semantic_error(missing_frame.error()),
            "archive error during semantic operation: archive SQLite error: FOREIGN KEY constraint failed");
  EXPECT_EQ(s.index->size(), 0u);
  EXPECT_EQ(query_int("SELECT count(*) FROM semantic_chunk"), 0);
}

// Unlike chunk texts, an app name is embedded again on each call, hence two equal calls. The
// second result replaces the row of the same bundle id and name, and the count stays 1.
TEST_F(SemanticIndexingTest, AppNamesAreEmbeddedByNameAndReplacedPerPair) {
  const SemanticServices s = services(embedder);
  embedder->passage("Mail", axes({1.0f}));
  ASSERT_TRUE(embed_app_name(s, "exe:thunderbird", "Mail").has_value());
  ASSERT_TRUE(embed_app_name(s, "exe:thunderbird", "Mail").has_value());
  EXPECT_EQ(embedder->calls(), (std::vector<std::string>{std::string(kPassagePrefix) + "Mail",
                                                         std::string(kPassagePrefix) + "Mail"}));
  EXPECT_EQ(query_int("SELECT count(*) FROM semantic_app_embedding"), 1);
  EXPECT_EQ(query_text("SELECT bundle_id || '/' || app_name FROM semantic_app_embedding"), "exe:thunderbird/Mail");

  // A vector of zeros is refused with the same text as a non-finite one, and the row stored before
  // is left alone.
  embedder->passage("Broken", Embedding{});
  auto unusable = embed_app_name(s, "exe:broken", "Broken");
  ASSERT_FALSE(unusable.has_value());
  EXPECT_EQ(unusable.error().message, "non-finite app name embedding");
  EXPECT_EQ(query_int("SELECT count(*) FROM semantic_app_embedding"), 1);
}

}  // namespace
}  // namespace vantrel::semantic
