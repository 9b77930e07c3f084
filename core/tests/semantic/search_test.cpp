// Search by meaning and the timeline search modes on a real archive: with vectors a test
// chooses (scripted embedder), and end to end through a generated topic model on ONNX Runtime.

#include "vantrel/semantic/search.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "semantic_archive_fixture.hpp"
#include "semantic_package.hpp"
#include "test_support.hpp"
#include "vantrel/archive/notes.hpp"
#include "vantrel/semantic/indexing.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::semantic {
namespace {
using testing::axes;
using ::testing::ElementsAre;

// Components (127, k) score 127 / √(127² + k²) against the first axis.
Embedding scoring(int k) { return axes({127.0f, static_cast<float>(k)}); }
// Each constant is named after the score it gives: k = 62 gives 127 / √(16129 + 3844) ≈ 0.899, k =
// 72 gives 0.870, k = 75 gives 0.861, k = 112 gives 0.750, k = 122 gives 0.721 and k = 133 gives
// 0.691. A larger k means a lower score, and k = 0 gives exactly 1.
constexpr int k090 = 62, k087 = 72, k086 = 75, k075 = 112, k072 = 122, k069 = 133;

// Keeps the order of the hits, so comparing the result with a list checks the sort order as well
// as the set of frames.
std::vector<std::string> names_of(const std::vector<TimelineSearchHit>& hits) {
  std::vector<std::string> names;
  for (const auto& hit : hits) names.push_back(hit.filename);
  return names;
}

// Fixture for searches with chosen scores: "alpha" is scripted to the first axis, and scoring(k)
// sets how close a chunk lies to it. Tests store frames first and build their services afterwards,
// because hydration can only pick up chunks that already exist.
class SemanticSearchTest : public testing::SemanticArchiveTest {
 protected:
  // With the query on the first axis, a chunk's score is simply its normalised first component.
  // The scripted embedder fails for unscripted texts, so a query other than "alpha" needs its own
  // answer.
  void SetUp() override {
    SemanticArchiveTest::SetUp();
    embedder->query("alpha", axes({1.0f}));
  }

  // A frame at `start` with one chunk of the given score, its text saved; its id.
  std::int64_t frame_scoring(const std::string& name, double start, int k, const std::string& bundle = "exe:editor") {
    // Each call adds exactly one frame and one chunk, so in an empty archive frame ids and chunk
    // ids advance together. Some tests below rely on that to link rows by equal ids.
    const std::int64_t id = add_frame(name, start, bundle);
    store_chunk(id, "chunk of " + name, scoring(k), encode_chunk_box(0.1, 0.1, 0.5, 0.1));
    save_text(id, "text of " + name, {{"text", 0.1, 0.1, 0.2, 0.1}});
    return id;
  }

  // Always asks for "alpha" and hands errors back, for the tests that expect a failure; found() is
  // the variant for searches that must succeed.
  Result<std::vector<TimelineSearchHit>, SemanticError> search(const SemanticServices& s,
                                                               const archive::TimelineFilterSpec& filter = {},
                                                               std::uint64_t limit = 100) {
    return semantic_search(s, "alpha", filter, limit);
  }
  std::vector<std::string> found(const SemanticServices& s, const archive::TimelineFilterSpec& filter = {},
                                 std::uint64_t limit = 100) {
    // The check is EXPECT and not ASSERT because a fatal assertion cannot leave a function that
    // returns a value. A failed search is therefore recorded here and then yields an empty list.
    auto hits = search(s, filter, limit);
    EXPECT_TRUE(hits.has_value()) << hits.error().message;
    return hits ? names_of(*hits) : std::vector<std::string>{};
  }
  // One chunk of `vector` per row of `rows` (a FROM clause), in one statement.
  void insert_chunks(const std::string& rows, const Embedding& vector) {
    // The write state is held until the function returns, so the caller must not hold one of its
    // own at that time. The fatal assertions below end only this helper; the calling test goes on.
    auto state = store().lock_write_state();
    // `rows` is pasted into the SQL and only its row count matters, since no column of it is
    // selected. randomblob(16) runs per row, which gives the chunks different content hashes
    // although they share one vector.
    auto insert = state->write_connection.prepare(
        "INSERT INTO semantic_chunk(content_hash, source_kind, model_generation, vector) "
        "SELECT randomblob(16), 0, 1, ?1 FROM " + rows);
    ASSERT_TRUE(insert.has_value()) << insert.error().message;
    ASSERT_TRUE(insert->bind_blob(1, quantize_embedding(vector)->bytes).has_value());
    ASSERT_TRUE(insert->run().has_value());
  }
  // Builds new services on each call and fills their index from the archive as it is at that
  // moment. Chunks stored later are not covered by this hydration, so tests that add rows call it
  // again or check that case on purpose.
  SemanticServices hydrated(std::uint64_t budget = kShellIndexBudgetBytes) {
    SemanticServices s = services(embedder, budget);
    EXPECT_TRUE(hydrate_vector_index(s).has_value());
    return s;
  }
};

// Runs each case once through the index and once through the archive scan, which must agree. The
// margin is 0.035 below the best score, and nothing under 0.70 counts even when it is the best
// there is.
TEST_F(SemanticSearchTest, TheBestChunksWithinTheMarginBecomeFramesNewestFirst) {
  const struct {
    const char* name;
    std::vector<int> ks;  // one frame each, newer frames later
    std::vector<std::string> expected;
  } cases[] = {
      {"0.90, 0.87, 0.86: the cut is 0.865", {k090, k087, k086}, {"f1", "f0"}},
      {"0.75 and 0.72: the cut is 0.715", {k075, k072}, {"f1", "f0"}},
      {"nothing above 0.70", {k069, k069}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases reuse the names f0, f1 and so on, and a chunk left over from the case before could
    // raise the best score and so move the cut.
    exec("DELETE FROM snapshot_index; DELETE FROM sqlar; DELETE FROM semantic_chunk;");
    for (std::size_t i = 0; i < c.ks.size(); ++i) {
      // Start times grow with i, so the expected lists run backwards: f1 comes before f0 even
      // where f0 has the better score.
      frame_scoring("f" + std::to_string(i), 100.0 + static_cast<double>(i), c.ks[i]);
    }
    for (const bool with_index : {true, false}) {
      // Hydrated, the index answers; without hydration the archive scan does.
      const SemanticServices s = with_index ? hydrated() : services(embedder);
      // In the first case the best is 0.90, so the cut is 0.90 − 0.035 = 0.865: 0.87 stays and
      // 0.86 goes. In the second, 0.75 − 0.035 = 0.715 lets 0.72 in. In the last, both chunks
      // score 0.69 and the floor removes them.
      EXPECT_EQ(found(s), c.expected) << (with_index ? "from the index" : "from the archive");
    }
  }
}

TEST_F(SemanticSearchTest, AnIncompleteIndexIsCompletedByTheArchiveOutsideItsWindow) {
  // Chunks 1 … 10; an index with room for 5 holds 6 … 10. Chunk 11 is stored after, when the
  // index has no room left for it.
  for (int i = 0; i < 10; ++i) frame_scoring("f" + std::to_string(i), 100.0 + i, 0);
  const SemanticServices s = hydrated(5 * 269);
  // The newest chunks win the limited room. The window names the id range the index holds
  // completely, which lets the archive scan leave that range out.
  ASSERT_EQ(s.index->window(), (IndexWindow{6, 10}));
  frame_scoring("late", 200.0, 0);
  // Calls the archive scan directly, so the test sees which chunks come from the archive and not
  // only the combined answer. All chunks score the same, so the ids come back highest first.
  auto ids_of = [&](std::optional<IndexWindow> window) {
    auto scanned = load_chunk_vectors(s, archive::ReadLane::Interactive, axes({1.0f}), window, 1);
    EXPECT_TRUE(scanned.has_value()) << scanned.error().display();
    std::vector<std::int64_t> ids;
    for (const auto& hit : scanned.value_or(std::vector<SemanticHit>{})) ids.push_back(hit.chunk_id);
    return ids;
  };
  // The scan supplies what the window 6 … 10 lacks: the later chunk 11 and the older 5 … 1. These
  // six and the five in the index make the 11 frames expected next, none missing and none twice.
  EXPECT_THAT(ids_of(s.index->window()), ElementsAre(11, 5, 4, 3, 2, 1));
  EXPECT_EQ(found(s).size(), 11u);

  // Cleared, with two chunks appended since: no window, and the cached ones are skipped.
  s.index->clear();
  // Ids 3 and 11 leave a gap between them, so no id range can describe what the index now holds.
  // The scan has to skip these two one by one.
  s.index->append(archive_identity_of(store()), 1,
                  std::vector{StoredChunkVector{3, 0, *quantize_embedding(scoring(0))},
                              StoredChunkVector{11, 0, *quantize_embedding(scoring(0))}});
  // Nine ids come from the archive and two from the index, again 11 in all. If the scan ignored
  // the cached ids, 3 and 11 would appear in this list.
  EXPECT_THAT(ids_of(s.index->window()), ElementsAre(10, 9, 8, 7, 6, 5, 4, 2, 1));
  EXPECT_EQ(found(s).size(), 11u);
}

TEST_F(SemanticSearchTest, AtMost500ChunksSurviveWithTiesByHigherChunkId) {
  // 600 frames of 600 equally scoring chunks, written in one statement.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
       "INSERT INTO snapshot_index(filename, start_time) SELECT 'f' || i, 1000.0 FROM n;");
  // The archive starts empty, so these chunks get the ids 1 … 600, the same as the frames above.
  // The link statement below depends on this by pairing equal ids.
  insert_chunks("(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) SELECT i FROM n)",
                scoring(0));
  exec("INSERT INTO snapshot_chunk(snapshot_id, chunk_id) SELECT id, id FROM snapshot_index;");
  const SemanticServices s = hydrated();
  // The limit lies well above 600, so the 500 hits can only come from the cap on chunks and not
  // from the caller's limit.
  auto hits = search(s, {}, 2000);
  ASSERT_TRUE(hits.has_value()) << hits.error().message;
  ASSERT_EQ(hits->size(), 500u);
  // Equal start times: newest first means higher ids first, which are also the chunks kept.
  EXPECT_EQ(hits->front().snapshot_id, 600);
  // With equal scores the chunks 600 down to 101 are kept, which is 500 of them. Frame 100 is the
  // first one left out.
  EXPECT_EQ(hits->back().snapshot_id, 101);
}

// A frame can match through its chunks, through the vector of its application, or through both; it
// must still appear once, with each source named once.
TEST_F(SemanticSearchTest, ChunkAndApplicationMatchesJoinPerFrame) {
  const std::int64_t both = add_frame("both", 300.0, "exe:mail");
  store_chunk(both, "first chunk of both", scoring(k090), encode_chunk_box(0.0, 0.0, 0.5, 0.5));
  store_chunk(both, "second chunk of both", scoring(k087), encode_chunk_box(0.5, 0.5, 0.5, 0.5));
  save_text(both, "both text");
  // This frame gets no chunk, so the application's vector is the only way to reach it.
  const std::int64_t app_only = add_frame("app-only", 200.0, "exe:mail");
  save_text(app_only, std::string(200, 'x') + "tail");
  add_frame("other-app", 250.0, "exe:editor");
  app_vector("exe:mail", "Mail", axes({1.0f}));
  // Orthogonal to the query, so this application scores 0 and its frame "other-app" stays out,
  // although it is newer than "app-only".
  app_vector("exe:editor", "Editor", axes({0.0f, 1.0f}));

  auto hits = search(hydrated());
  ASSERT_TRUE(hits.has_value()) << hits.error().message;
  ASSERT_EQ(hits->size(), 2u);
  const TimelineSearchHit& first = (*hits)[0];
  EXPECT_EQ(first.filename, "both");
  // Two matching chunks add "semanticOcr" only once, and the source from the text stands before
  // the one from the application.
  EXPECT_THAT(first.match_sources, ElementsAre("semanticOcr", "semanticAppName"));
  EXPECT_TRUE(first.semantic_match);
  EXPECT_FALSE(first.exact_match);
  EXPECT_EQ(first.snippet, "both text");
  const TimelineSearchHit& second = (*hits)[1];
  EXPECT_EQ(second.filename, "app-only");
  EXPECT_THAT(second.match_sources, ElementsAre("semanticAppName"));
  // A match on the application name has no place on the screen, so there is nothing to highlight.
  EXPECT_TRUE(second.highlight_regions.empty());
  EXPECT_EQ(second.snippet, std::string(180, 'x')) << "180 characters, no ellipsis";
}

TEST_F(SemanticSearchTest, FramesWithoutTextGetTheirChunkBoxesAsRegions) {
  // No text is saved for this frame, so the snippet stays empty and no word region exists that the
  // chunk's box could select.
  const std::int64_t id = add_frame("no-text", 100.0);
  store_chunk(id, "a chunk", scoring(0), encode_chunk_box(0.25, 0.5, 0.5, 0.25));
  auto hits = search(hydrated());
  ASSERT_TRUE(hits.has_value());
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ(hits->front().snippet, "");
  ASSERT_EQ(hits->front().highlight_regions.size(), 1u);
  const ocr::TextRegion& region = hits->front().highlight_regions.front();
  EXPECT_EQ(region.text, "");
  // Chunk boxes are stored in steps of 1/65535, and 0.25 is not a whole number of them (16383.75).
  // The tolerance of 1e-4 is several steps wide.
  EXPECT_NEAR(region.x, 0.25, 1e-4);
  EXPECT_NEAR(region.height, 0.25, 1e-4);
}

TEST_F(SemanticSearchTest, HiddenAndFilteredFramesNeverAppearAndTheLimitKeepsTheNewest) {
  // The newest of the frames, so it would lead the list, and take one of the two places under the
  // limit, if hiding were applied too late.
  const std::int64_t hidden = frame_scoring("hidden", 400.0, 0);
  frame_scoring("old", 100.0, 0);
  frame_scoring("mid", 200.0, 0, "exe:mail");
  frame_scoring("tie-a", 300.0, 0);
  frame_scoring("tie-b", 300.0, 0);
  exec("UPDATE snapshot_index SET is_export_dependency = 1 WHERE id = " + std::to_string(hidden));
  const SemanticServices s = hydrated();
  // tie-a and tie-b share a start time. The higher id goes first, so the frame added later leads.
  EXPECT_EQ(found(s), (std::vector<std::string>{"tie-b", "tie-a", "mid", "old"}));
  EXPECT_EQ(found(s, {}, 2), (std::vector<std::string>{"tie-b", "tie-a"}));
  archive::TimelineFilterSpec mail;
  mail.bundleId = "exe:mail";
  EXPECT_EQ(found(s, mail), std::vector<std::string>{"mid"});
  archive::TimelineFilterSpec window;
  window.startTime = 150.0;
  window.endTime = 250.0;
  EXPECT_EQ(found(s, window), std::vector<std::string>{"mid"});
}

// A better chunk outside the filter, or on a hidden frame, must not cut the matches the user
// can see: the margin and the limit count only candidates that reach such frames.
TEST_F(SemanticSearchTest, BetterChunksOutsideTheFilterDoNotCutTheMatchesInside) {
  // Kept apart from the filtered frames by time alone. Its score of 1.00 sets the cut when no
  // filter is given.
  const std::int64_t last_month = frame_scoring("last-month", 100.0, 0);      // 1.00
  const std::int64_t dependency = frame_scoring("dependency", 5000.0, 0);     // 1.00, hidden
  frame_scoring("this-month-best", 4000.0, k087);                             // 0.87
  frame_scoring("this-month-close", 4100.0, k086);                            // 0.86
  frame_scoring("this-month-far", 4200.0, k075);                              // 0.75: below 0.87's margin
  exec("UPDATE snapshot_index SET is_export_dependency = 1 WHERE id = " + std::to_string(dependency));
  (void)last_month;
  archive::TimelineFilterSpec this_month;
  this_month.startTime = 3000.0;
  for (const bool with_index : {true, false}) {
    SCOPED_TRACE(with_index ? "from the index" : "from the archive");
    const SemanticServices s = with_index ? hydrated() : services(embedder);
    // Within the filter the best is 0.87 and the cut 0.835, so 0.86 stays and 0.75 goes. Had the
    // hidden or the older 1.00 set the cut at 0.965, the list would be empty.
    EXPECT_EQ(found(s, this_month), (std::vector<std::string>{"this-month-close", "this-month-best"}));
    // Without the filter, last-month is visible and scores 1.00, so the cut is 0.965 and the
    // chunks of this month fall below it.
    EXPECT_EQ(found(s), std::vector<std::string>{"last-month"}) << "without a filter the result is unchanged";
  }

  // 500 better candidates on hidden frames leave room for the visible one.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
       "INSERT INTO snapshot_index(filename, start_time, is_export_dependency) SELECT 'hidden' || i, 9000.0, 1 FROM n;");
  // Five frames with one chunk each exist already, so the 500 hidden frames and their 500 chunks
  // both continue at id 6. The join below uses these equal ids to give each hidden frame one
  // chunk.
  insert_chunks("snapshot_index WHERE filename LIKE 'hidden%'", scoring(0));
  exec("INSERT INTO snapshot_chunk(snapshot_id, chunk_id) SELECT si.id, sc.chunk_id FROM snapshot_index si "
       "JOIN semantic_chunk sc ON sc.chunk_id = si.id WHERE si.filename LIKE 'hidden%';");
  // Hidden chunks scoring 1.00 alone could fill all 500 places. The two visible frames are found
  // only because places are given to chunks that reach a frame passing the filter.
  EXPECT_EQ(found(hydrated(), this_month), (std::vector<std::string>{"this-month-close", "this-month-best"}));
}

// Chunks shown on many frames, as toolbars and recurring windows are: the hits are the newest
// frames that show a surviving chunk, each with its surviving chunks best first, whatever the
// number of frames, hidden frames, equal times, ids out of time order and filters.
TEST_F(SemanticSearchTest, ChunksShownOnManyFramesGiveTheNewestFramesWithTheirBestChunks) {
  // 1,200 frames: pairs share a time (their names sort against their ids); the last 200 came
  // later with older times (an import); every 17th is hidden; every third is in another
  // application.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
       "INSERT INTO snapshot_index(filename, start_time, is_export_dependency, bundle_id) "
       "SELECT printf('f%04d', 2000 - i), CASE WHEN i > 1000 THEN (i - 1000) * 3.0 ELSE 5000.0 + (i / 2) * 2.0 END, i % 17 = 0, "
       "CASE WHEN i % 3 = 0 THEN 'exe:mail' ELSE 'exe:editor' END FROM n;");
  const std::vector<ocr::TextRegion> regions = {
      {"top", 0.1, 0.02, 0.2, 0.02}, {"middle", 0.1, 0.30, 0.2, 0.02}, {"low", 0.1, 0.62, 0.2, 0.02}};
  {
    // The braces end this write state before insert_chunks takes its own further down.
    auto state = store().lock_write_state();
    auto text = state->write_connection.prepare(
        "INSERT INTO snapshot_text(id, ocr_text, ocr_bounding_boxes) SELECT id, 'text', ?1 FROM snapshot_index");
    ASSERT_TRUE(text.has_value());
    const std::string json = ocr::write_text_region_json(regions);
    ASSERT_TRUE(text->bind_blob(1, std::vector<std::uint8_t>(json.begin(), json.end())).has_value());
    ASSERT_TRUE(text->run().has_value());
  }
  // Chunks 1 … 20 score about 0.98 (inside the margin, outside the highlight tolerance of the
  // best), chunks 21 … 40 score 1.0; each is shown on about 110 frames, a frame shows three or
  // four, and all but every fifth have a box.
  constexpr int k098 = 26;
  // The frames table serves only as a source of 20 rows. The order of these two calls matters: the
  // first gets chunk ids 1 … 20, the second 21 … 40, and the expected answer tells the two scores
  // apart by id.
  insert_chunks("(SELECT 1 FROM snapshot_index LIMIT 20)", scoring(k098));
  insert_chunks("(SELECT 1 FROM snapshot_index LIMIT 20)", scoring(0));
  // Links are spread by a remainder. Frame 1, for example, shows chunks 2, 13, 24 and 35, since 7
  // + 13 · 2 = 33 is divisible by 11 and each step of 11 keeps it so. Each frame thus shows chunks
  // of both scores.
  exec("INSERT INTO snapshot_chunk(snapshot_id, chunk_id) SELECT si.id, c.chunk_id FROM snapshot_index AS si, "
       "semantic_chunk AS c WHERE (si.id * 7 + c.chunk_id * 13) % 11 = 0;");
  for (int chunk = 1; chunk <= 40; ++chunk) {
    // Multiples of five keep no box, so matches without a position are part of the comparison too.
    if (chunk % 5 == 0) continue;
    auto state = store().lock_write_state();
    auto box = state->write_connection.prepare("UPDATE snapshot_chunk SET bbox = ?1 WHERE chunk_id = ?2");
    ASSERT_TRUE(box.has_value());
    // The boxes move down with the chunk number. Chunk 1 spans 0.015 to 0.035 and covers 0.015 of
    // the "top" region's height of 0.02, which is 75 % and enough to select it.
    const ChunkBox encoded = encode_chunk_box(0.05, 0.015 * chunk, 0.5, 0.02);
    ASSERT_TRUE(box->bind_blob(1, std::vector<std::uint8_t>(encoded.begin(), encoded.end())).has_value());
    ASSERT_TRUE(box->bind(2, std::int64_t{chunk}).has_value());
    ASSERT_TRUE(box->run().has_value());
  }

  // What the search must answer: the frames of every visible link passing the filter, newest
  // first (ties by id), at most `limit`, each with its links by score, then by higher chunk id.
  const auto expected = [&](const std::string& condition, std::size_t limit) {
    std::vector<TimelineSearchHit> hits;
    std::vector<ChunkMatch> matches;
    // Completes the last frame in `hits` from the matches gathered for it and empties the list for
    // the next. It must run before another frame is appended, because it writes to hits.back().
    auto finish = [&] {
      // The rows arrive by falling chunk id. A stable sort keeps that order among equal scores,
      // which gives the tie rule; an unstable one could change the regions.
      std::ranges::stable_sort(matches, [](const ChunkMatch& a, const ChunkMatch& b) { return a.score > b.score; });
      // Uses the same highlight function as the search, so this test checks which matches a frame
      // gets and in what order. The coverage rule itself is tested in SemanticHighlights.
      hits.back().highlight_regions = semantic_highlight_regions(regions, matches);
      matches.clear();
    };
    auto state = store().lock_write_state();
    // Sorting by time and frame id puts all links of a frame next to each other, which the
    // grouping in the loop needs. `condition` is appended to the WHERE clause and so has to start
    // with " AND" or be empty.
    auto rows = state->write_connection.prepare(
        "SELECT si.id, si.filename, sc.chunk_id, sc.bbox FROM snapshot_chunk AS sc JOIN snapshot_index AS si ON "
        "si.id = sc.snapshot_id WHERE si.is_export_dependency = 0" + condition +
        " ORDER BY si.start_time DESC, si.id DESC, sc.chunk_id DESC");
    EXPECT_TRUE(rows.has_value());
    for (;;) {
      auto row = rows->step();
      EXPECT_TRUE(row.has_value());
      // Leaves the loop at the end of the rows and also after an error, which the EXPECT above has
      // recorded without stopping.
      if (!row || !*row) break;
      if (hits.empty() || hits.back().snapshot_id != rows->column_int(0)) {
        if (!hits.empty()) finish();
        // Checked only when a further frame begins, so the last frame within the limit has
        // received all its links and is already completed.
        if (hits.size() == limit) return hits;
        hits.push_back({});
        hits.back().snapshot_id = rows->column_int(0);
        hits.back().filename = rows->column_text(1);
      }
      std::optional<ChunkBox> box;
      // A link without a box gives a blob of another size and stays std::nullopt.
      if (const auto bytes = rows->column_blob(3); bytes.size() == sizeof(ChunkBox)) {
        box.emplace();
        std::ranges::copy(bytes, box->begin());
      }
      // Both scores lie within 0.035 of the best, so no link has to be dropped here. 0.98 stands
      // in for the computed 0.9797; only the order and the distance to 1.0 count.
      matches.push_back({rows->column_int(2) > 20 ? 1.0f : 0.98f, box});
    }
    // No further frame follows the last one to trigger its completion inside the loop.
    if (!hits.empty()) finish();
    return hits;
  };

  archive::TimelineFilterSpec mail;
  mail.bundleId = "exe:mail";
  archive::TimelineFilterSpec window;
  window.startTime = 300.0;
  // The bound falls among the frames with paired times: i = 600 and i = 601 both start at 5600 and
  // are in, while i = 602 starts at 5602 and is out.
  window.endTime = 5600.0;
  // `filter` and `condition` state the same restriction twice, once for the search and once as SQL
  // for the expected answer. A change to one needs the same change to the other.
  const struct {
    const char* name;
    const archive::TimelineFilterSpec* filter;
    std::string condition;
    std::size_t limit;
  } cases[] = {
      {"everything", nullptr, "", 2000},
      {"the newest 100", nullptr, "", 100},
      {"the newest 7", nullptr, "", 7},
      {"one application", &mail, " AND si.bundle_id = 'exe:mail'", 60},
      {"a time window reaching the imported frames", &window, " AND si.start_time >= 300.0 AND si.start_time <= 5600.0",
       500},
  };
  for (const bool with_index : {true, false}) {
    const SemanticServices s = with_index ? hydrated() : services(embedder);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (with_index ? ", from the index" : ", from the archive"));
      auto hits = search(s, c.filter ? *c.filter : archive::TimelineFilterSpec{}, c.limit);
      ASSERT_TRUE(hits.has_value()) << hits.error().message;
      const auto want = expected(c.condition, c.limit);
      // Keeps the comparison from passing on two empty or nearly empty lists.
      ASSERT_GT(want.size(), 5U);
      // Fatal, because the loop below indexes both lists with the same i and needs them equally
      // long.
      ASSERT_EQ(names_of(*hits), names_of(want));
      for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ((*hits)[i].highlight_regions, want[i].highlight_regions) << want[i].filename;
      }
    }
  }
}

TEST_F(SemanticSearchTest, WithoutAnEmbedderOrWithAFailingOneTheErrorSaysSo) {
  frame_scoring("f", 100.0, 0);
  auto none = search(services(nullptr));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(describe_semantic_error(none.error()), "semantic embedder unavailable: embedder unavailable");
  const SemanticError zero{SemanticErrorKind::EmbedderUnavailable, "ONNX embedder produced near-zero vector"};
  // Replaces the answer given in SetUp. The search must return this error unchanged and not turn
  // it into an empty result.
  embedder->query("alpha", zero);
  auto failed = search(hydrated());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), zero);
  // Comes last because the pool is not resumed in this test. "alpha" gets a working vector again
  // below; otherwise the embedder's error would come back in place of the archive's.
  store().read_pool().suspend();
  embedder->query("alpha", axes({1.0f}));
  auto suspended = search(services(embedder));
  ASSERT_FALSE(suspended.has_value());
  EXPECT_EQ(describe_semantic_error(suspended.error()),
            "archive error during semantic operation: archive SQLite error: archive read pool is suspended");
}

TEST(SemanticHighlights, RegionsCoveredFromThirtyFivePercentByTheBestChunks) {
  // In steps of 1/65535, which chunk boxes store exactly: a word 1000 steps wide and high.
  constexpr double u = 1.0 / 65535.0;
  // The size of 1000 steps makes a tenth of a percent of coverage equal to one step, so cases
  // close to the 35 % limit are free of rounding.
  const ocr::TextRegion word{"word", 0.0, 0.0, 1000 * u, 1000 * u};
  // The box starts `steps` before the word's right edge, runs far past it and is as high as the
  // word. The overlap is therefore steps / 1000 of the word: 352 gives 35.2 %.
  const auto box_covering = [&](int steps) { return encode_chunk_box((1000 - steps) * u, 0.0, 5000 * u, 1000 * u); };
  const struct {
    const char* name;
    std::vector<ChunkMatch> matches;
    std::vector<std::string> texts;  // "" stands for a chunk box
  } cases[] = {
      {"no chunk", {}, {}},
      {"35.2 % covered", {{0.9f, box_covering(352)}}, {"word"}},
      {"34 % covered: the box itself", {{0.9f, box_covering(340)}}, {""}},
      {"a chunk without a box", {{0.9f, std::nullopt}}, {}},
      {"a region once for two chunks", {{0.9f, box_covering(1000)}, {0.89f, box_covering(500)}}, {"word"}},
      {"a chunk below the best's tolerance", {{0.9f, box_covering(1000)}, {0.88f, encode_chunk_box(0.5, 0.5, 0.1, 0.1)}},
       {"word"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> texts;
    // The second region has no width and so no area to take a share of; it must never be selected.
    // The cases also show the tolerance between chunks: 0.89 still counts beside 0.90, 0.88 does
    // not.
    for (const auto& region : semantic_highlight_regions(std::vector{word, ocr::TextRegion{"empty", 0.5, 0.5, 0.0, 0.1}},
                                                         c.matches)) {
      texts.push_back(region.text);
    }
    EXPECT_EQ(texts, c.texts);
  }
  std::vector<ocr::TextRegion> many(300, word);
  // All 300 regions are fully covered, so the size shows the upper limit of 256 regions per frame.
  EXPECT_EQ(semantic_highlight_regions(many, std::vector<ChunkMatch>{{0.9f, box_covering(1000)}}).size(), 256u);
}

// The timeline search over the keyword and the semantic halves.
class TimelineSearchTest : public SemanticSearchTest {
 protected:
  // A frame whose saved text the keyword search finds, with a chunk scoring k for "alpha".
  std::int64_t frame(const std::string& name, double start, const std::string& text, std::optional<int> k) {
    // Text and chunk are independent here: the keyword half sees `text`, the semantic half only
    // the score from k. With std::nullopt the frame has no chunk, and only keywords can find it.
    const std::int64_t id = add_frame(name, start);
    save_text(id, text, {{text, 0.1, 0.1, 0.5, 0.1}});
    if (k) store_chunk(id, "chunk of " + name, scoring(*k), encode_chunk_box(0.1, 0.1, 0.5, 0.1));
    return id;
  }
  TimelineSearchOutcome run(const SemanticServices& s, std::string_view query, SearchMode mode, std::uint64_t limit = 50) {
    auto outcome = run_timeline_search(s, query, mode, {}, limit);
    EXPECT_TRUE(outcome.has_value()) << outcome.error().message;
    return outcome ? std::move(*outcome) : TimelineSearchOutcome{};
  }
};

// The three frames cover the ways to match: by keyword, by meaning and by both. A frame found by
// both halves must become one hit that carries the sources of both.
TEST_F(TimelineSearchTest, SmartModeMergesByFrameAndLabelsEachHit) {
  frame("keyword-only", 100.0, "alpha keyword text", std::nullopt);
  frame("both", 200.0, "alpha in both halves", 0);
  frame("meaning-only", 300.0, "nothing literal here", 0);
  embedder->query("alpha", axes({1.0f}));
  const SemanticServices s = hydrated();

  // The scripted embedder knows only the exact text "alpha". That smart_fallback stays false
  // therefore shows that the spaces and the ideographic space U+3000 were trimmed before
  // embedding.
  const TimelineSearchOutcome smart = run(s, "  alpha\u3000", SearchMode::Smart);
  EXPECT_FALSE(smart.smart_fallback);
  ASSERT_THAT(names_of(smart.hits), ElementsAre("meaning-only", "both", "keyword-only"));
  EXPECT_THAT(smart.hits[1].match_sources, ElementsAre("ocr", "semanticOcr"));
  EXPECT_TRUE(smart.hits[1].exact_match && smart.hits[1].semantic_match);
  EXPECT_EQ(smart.hits[1].snippet, "alpha in both halves");
  std::vector<std::string_view> labels;
  for (const auto& hit : smart.hits) labels.push_back(matched_mode_label(hit, smart.smart_fallback));
  // A frame found by both halves is labelled "exact"; "meaning" is left for hits the keywords did
  // not find.
  EXPECT_THAT(labels, ElementsAre("meaning", "exact", "exact"));

  EXPECT_THAT(names_of(run(s, "alpha", SearchMode::Smart, 0).hits), ElementsAre("meaning-only")) << "limit 0 is 1";
  EXPECT_THAT(names_of(run(s, "alpha", SearchMode::Meaning).hits), ElementsAre("meaning-only", "both"));
  EXPECT_THAT(names_of(run(s, "alpha", SearchMode::Exact).hits), ElementsAre("both", "keyword-only"));
}

TEST_F(TimelineSearchTest, SmartModeFallsBackToKeywordHitsWhenTheSemanticHalfFails) {
  frame("older", 100.0, "alpha one", 0);
  frame("newer", 200.0, "alpha two", 0);
  const SemanticServices s = services(nullptr);
  // Without an embedder the semantic half fails, yet smart mode returns the keyword hits and
  // reports the loss through smart_fallback.
  const TimelineSearchOutcome smart = run(s, "alpha", SearchMode::Smart);
  EXPECT_TRUE(smart.smart_fallback);
  ASSERT_THAT(names_of(smart.hits), ElementsAre("newer", "older"));
  for (const auto& hit : smart.hits) EXPECT_EQ(matched_mode_label(hit, true), "smartExactFallback");

  // Meaning mode has no second half to fall back on, so the same failure comes back as an error.
  auto meaning = run_timeline_search(s, "alpha", SearchMode::Meaning, {}, 10);
  ASSERT_FALSE(meaning.has_value());
  EXPECT_EQ(describe_semantic_error(meaning.error()), "semantic embedder unavailable: embedder unavailable");

  // A keyword query the full-text search refuses: an error in exact mode, no hits in smart mode.
  auto exact = run_timeline_search(s, "ab", SearchMode::Exact, {}, 10);
  ASSERT_FALSE(exact.has_value());
  EXPECT_TRUE(describe_semantic_error(exact.error()).starts_with("archive error during semantic operation: "))
      << describe_semantic_error(exact.error());
  // When both halves fail, smart mode still answers without an error: no hits, with the fallback
  // flag set.
  const TimelineSearchOutcome both_failed = run(s, "ab", SearchMode::Smart);
  EXPECT_TRUE(both_failed.hits.empty());
  EXPECT_TRUE(both_failed.smart_fallback);
}

TEST_F(TimelineSearchTest, ABlankQueryAnswersNothingInEveryMode) {
  frame("f", 100.0, "alpha", 0);
  store().read_pool().suspend();  // any read would fail
  for (const SearchMode mode : {SearchMode::Smart, SearchMode::Exact, SearchMode::Meaning}) {
    // With no embedder and a suspended pool either half would fail if it were tried. Success with
    // the flag unset shows that a blank query, here including a no-break space, ends before both.
    const TimelineSearchOutcome outcome = run(services(nullptr), " \t\u00a0", mode);
    EXPECT_TRUE(outcome.hits.empty());
    EXPECT_FALSE(outcome.smart_fallback);
  }
}

TEST_F(TimelineSearchTest, AKeywordHitWithoutRegionsTakesTheSemanticOnes) {
  const std::int64_t id = add_frame("noted", 100.0);
  store_chunk(id, "chunk", scoring(0), encode_chunk_box(0.1, 0.1, 0.5, 0.1));
  // The frame has no saved text, so the keyword half can reach it only through this note, and a
  // note brings no regions. The last value is the filename that ties the note to the frame.
  auto note = archive::create_note(store(), {"alpha note text", std::nullopt, std::nullopt, 1.0, std::nullopt, "noted"});
  ASSERT_TRUE(note.has_value()) << note.error().display();
  const TimelineSearchOutcome smart = run(hydrated(), "alpha", SearchMode::Smart);
  ASSERT_EQ(smart.hits.size(), 1u);
  EXPECT_THAT(smart.hits[0].match_sources, ElementsAre("typedNote", "semanticOcr"));
  // The one region is the chunk's box, taken over from the semantic hit of the same frame.
  EXPECT_EQ(smart.hits[0].highlight_regions.size(), 1u);
}

TEST_F(TimelineSearchTest, MoreThan2000FramesAreCutTo2000) {
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2001) "
       "INSERT INTO snapshot_index(filename, start_time) SELECT 'f' || i, i FROM n;");
  // Storing the chunk already links it to frame 1, so the statement below uses OR IGNORE to pass
  // over that existing pair.
  const std::int64_t shared = store_chunk(1, "shared by every frame", scoring(0));
  exec("INSERT OR IGNORE INTO snapshot_chunk(snapshot_id, chunk_id) SELECT id, " + std::to_string(shared) +
       " FROM snapshot_index;");
  // One shared chunk reaches all 2001 frames, so the cap on chunks plays no part, and the
  // requested 5000 lies above the cap on frames. The oldest frame, f1, is the one dropped.
  const TimelineSearchOutcome outcome = run(hydrated(), "alpha", SearchMode::Meaning, 5000);
  ASSERT_EQ(outcome.hits.size(), 2000u);
  EXPECT_EQ(outcome.hits.front().filename, "f2001");
}

TEST_F(TimelineSearchTest, TheCommandAnswersWithoutServicesAndParsesTheMode) {
  SemanticSlot slot;
  // The slot holds no services yet. The command reports this as plain text, as it does with the
  // search errors checked at the end.
  auto unavailable = answer_search_command(slot, "alpha", "smart", {}, 10);
  ASSERT_FALSE(unavailable.has_value());
  EXPECT_EQ(unavailable.error(), "Search service unavailable");

  frame("both", 200.0, "alpha text", 0);
  slot.services = hydrated();
  const struct {
    std::string_view mode;
    SearchMode parsed;
  } modes[] = {{"exact", SearchMode::Exact}, {"EXACT", SearchMode::Exact}, {"Meaning", SearchMode::Meaning},
               {"smart", SearchMode::Smart}, {"", SearchMode::Smart},        {"exactly", SearchMode::Smart}};
  // Case does not matter, but the whole word must match: "exactly" is not taken as "exact".
  // Unknown and empty names mean smart mode.
  for (const auto& m : modes) EXPECT_EQ(parse_search_mode(m.mode), m.parsed) << m.mode;
  auto answer = answer_search_command(slot, "alpha", "Meaning", {}, 10);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_THAT(answer->matched_modes, ElementsAre("meaning"));
  auto failed = answer_search_command(slot, "ab", "exact", {}, 10);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("archive error during semantic operation: ")) << failed.error();
}

// The whole semantic side on ONNX Runtime: a topic model (texts of one topic score near 1
// against each other, others near 0) indexes saved text; searches find it by meaning.
class TopicModelSearchTest : public testing::SemanticArchiveTest {
 protected:
  // The model is built once for the whole suite; each test then opens its own embedder on the
  // files. The result is only noted here, and SetUp turns a failed build into a failure of each
  // test.
  static void SetUpTestSuite() {
    folder_ = new vantrel::testing::TempFolder("vantrel-semantic-topic");
    made_ = testing::make_topic_model(folder_->path());
  }
  static void TearDownTestSuite() { delete folder_; }
  void SetUp() override {
    SemanticArchiveTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use `topic`
    // without checking it.
    ASSERT_TRUE(made_) << "semantic_models.py could not build the topic model";
    auto opened = testing::open_test_embedder(folder_->path() / "topic.model", folder_->path() / "topic.onnx");
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    topic = *opened;
  }
  static inline vantrel::testing::TempFolder* folder_ = nullptr;
  static inline bool made_ = false;
  std::shared_ptr<OnnxSemanticEmbedder> topic;
};

TEST_F(TopicModelSearchTest, SameTopicScoresAbove081AndOthersNearZero) {
  auto invoice = topic->embed_passage("Invoice payment overdue");
  auto bill = topic->embed_query("late bill");
  auto beach = topic->embed_passage("Beach holiday flights");
  auto plain = topic->embed_passage("hello world");
  ASSERT_TRUE(invoice && bill && beach && plain);
  // A plain dot product, which equals the cosine only for vectors of length 1.
  auto cosine = [](const Embedding& a, const Embedding& b) {
    float dot = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) dot += a[i] * b[i];
    return dot;
  };
  EXPECT_GT(cosine(*invoice, *bill), 0.81f);
  EXPECT_LT(cosine(*beach, *bill), 0.05f);
  EXPECT_LT(cosine(*plain, *bill), 0.05f);
}

TEST_F(TopicModelSearchTest, IndexedTextIsFoundByMeaningAndBySmartSearch) {
  const SemanticServices s = services(topic);
  // Hydrated while the archive is still empty, so the chunks below are added after hydration, by
  // index_snapshot_text, as in a running program.
  ASSERT_TRUE(hydrate_vector_index(s).has_value());
  const struct {
    const char* name;
    double start;
    const char* text;
  } frames[] = {{"invoice", 100.0, "Invoice payment overdue"},
                {"beach", 200.0, "Beach holiday flights booked"},
                {"server", 300.0, "Database server backup finished"}};
  for (const auto& f : frames) {
    const std::int64_t id = add_frame(f.name, f.start);
    std::vector<ocr::TextRegion> words;
    double x = 0.1;
    // Cuts the text at spaces and lays the words side by side on one line. At the last word find()
    // returns npos, so both min() calls hold the position at the end: with "overdue" left, end is
    // 7 and 7 characters are removed, not 8.
    for (std::string_view rest = f.text; !rest.empty();) {
      const std::size_t end = std::min(rest.find(' '), rest.size());
      words.push_back({std::string(rest.substr(0, end)), x, 0.5, 0.08, 0.03});
      x += 0.1;
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    save_text(id, f.text, words);
    auto indexed = index_snapshot_text(s, id, words, f.text);
    ASSERT_TRUE(indexed.has_value()) << indexed.error().message;
    // The few words of a frame stand on one line and form a single chunk.
    EXPECT_EQ(*indexed, 1u);
  }
  auto meaning = run_timeline_search(s, "late bill", SearchMode::Meaning, {}, 10);
  ASSERT_TRUE(meaning.has_value()) << meaning.error().message;
  ASSERT_THAT(names_of(meaning->hits), ElementsAre("invoice"));
  // The chunk's box spans the whole line, so all three words of "Invoice payment overdue" are
  // highlighted, although the query shares no word with them.
  EXPECT_EQ(meaning->hits[0].highlight_regions.size(), 3u);
  auto smart = run_timeline_search(s, "vacation trip", SearchMode::Smart, {}, 10);
  ASSERT_TRUE(smart.has_value());
  EXPECT_THAT(names_of(smart->hits), ElementsAre("beach"));
  // The keyword half finds nothing for "vacation trip". The unset flag shows that the hit comes
  // from a working semantic half.
  EXPECT_FALSE(smart->smart_fallback);
}

}  // namespace
}  // namespace vantrel::semantic
