// The in-memory vector index: capacity, scoring, appends, and hydration from a real archive,
// with hydrations that overlap appends, deletions and each other.

#include "vantrel/semantic/vector_index.hpp"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "semantic_archive_fixture.hpp"
#include "test_support.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/testing/eventually.hpp"

namespace vantrel::semantic {
namespace {
using testing::axes;

// Components (127, k): exactly representable, scoring 127 / √(127² + k²) against the first axis.
Embedding stored_with(int k) { return axes({127.0f, static_cast<float>(k)}); }
const Embedding kFirstAxis = axes({1.0f});

StoredChunkVector entry(std::int64_t chunk_id, const Embedding& vector, std::uint8_t kind = 0) {
  return {chunk_id, kind, *quantize_embedding(vector)};
}

const UuidBytes kArchiveA = {1, 2, 3};
const UuidBytes kArchiveB = {9, 9, 9};

std::vector<std::int64_t> ids_of(const std::vector<SemanticHit>& hits) {
  std::vector<std::int64_t> ids;
  for (const auto& hit : hits) ids.push_back(hit.chunk_id);
  return ids;
}

TEST(VectorIndexCapacity, FollowsTheBudgetBetweenOneAndTheMaximum) {
  const struct {
    std::uint64_t budget, capacity;
  } cases[] = {{0, 1}, {268, 1}, {269, 1}, {538, 2}, {201326592, 748425}, {201326592ULL * 4, 748425}};
  for (const auto& c : cases) EXPECT_EQ(index_capacity_for_budget(c.budget), c.capacity) << c.budget;
}

TEST(VectorIndexScoring, InverseNormTimesTheDotProduct) {
  const Embedding stored = axes({0.3f, -0.5f, 0.2f, 0.7f, -0.1f});
  const QuantizedVector q = *quantize_embedding(stored);
  Embedding query{};
  for (std::size_t i = 0; i < query.size(); ++i) query[i] = std::sin(static_cast<float>(i) * 0.37f);
  double dot = 0.0;
  for (std::size_t i = 0; i < 256; ++i) dot += static_cast<double>(q.components()[i]) * query[i];
  EXPECT_NEAR(score_components(q.components(), q.inverse_norm(), query), dot * q.inverse_norm(), 1e-5);
  EXPECT_NEAR(score_components(q.components(), q.inverse_norm(), stored), 1.0f, 1e-3f);
}

TEST(VectorIndexTopMatches, CutsAtTheMarginBelowTheBestAndNeverBelowTheMinimum) {
  const struct {
    const char* name;
    std::vector<int> ks;  // scores 127 / √(127² + k²)
    std::vector<std::int64_t> survivors;
  } cases[] = {
      {"0.899, 0.870 and 0.861: the cut is 0.864", {62, 72, 75}, {1, 2}},
      {"0.750 and 0.721: the cut is the minimum's margin 0.715", {112, 122}, {1, 2}},
      {"0.750 and 0.700: below the minimum", {112, 130}, {1}},
      {"all at most 0.70", {130, 140}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SemanticVectorIndex index(100);
    std::vector<StoredChunkVector> entries;
    for (std::size_t i = 0; i < c.ks.size(); ++i) entries.push_back(entry(static_cast<std::int64_t>(i + 1), stored_with(c.ks[i])));
    index.append(kArchiveA, 1, entries);
    EXPECT_EQ(ids_of(index.top_matches(kFirstAxis, 0.71f, 0.035f, 500, 0xFF)), c.survivors);
  }
}

TEST(VectorIndexTopMatches, AtMostTheLimitWithTiesByHigherChunkId) {
  SemanticVectorIndex index(1000);
  std::vector<StoredChunkVector> entries;
  for (std::int64_t id = 1; id <= 600; ++id) entries.push_back(entry(id, kFirstAxis));
  entries.push_back(entry(601, stored_with(62)));  // below the others' margin
  index.append(kArchiveA, 1, entries);
  const auto hits = index.top_matches(kFirstAxis, 0.71f, 0.035f, 500, 0xFF);
  ASSERT_EQ(hits.size(), 500u);
  EXPECT_EQ(hits.front().chunk_id, 600);
  EXPECT_EQ(hits.back().chunk_id, 101);
  EXPECT_TRUE(std::ranges::is_sorted(ids_of(hits), std::greater<>()));

  EXPECT_TRUE(index.top_matches(kFirstAxis, 0.71f, 0.035f, 0, 0xFF).empty());
  EXPECT_TRUE(index.top_matches(kFirstAxis, 0.71f, 0.035f, 500, 0).empty());
  EXPECT_TRUE(SemanticVectorIndex(10).top_matches(kFirstAxis, 0.71f, 0.035f, 500, 0xFF).empty());
}

TEST(VectorIndexTopMatches, TheKindMaskSelectsKinds) {
  SemanticVectorIndex index(10);
  index.append(kArchiveA, 1, std::vector{entry(1, kFirstAxis, 0), entry(2, kFirstAxis, 1), entry(3, kFirstAxis, 2)});
  EXPECT_EQ(ids_of(index.top_matches(kFirstAxis, 0.71f, 0.035f, 10, 0b010)), std::vector<std::int64_t>{2});
  EXPECT_EQ(ids_of(index.top_matches(kFirstAxis, 0.71f, 0.035f, 10, 0b101)), (std::vector<std::int64_t>{3, 1}));
  EXPECT_EQ(index.top_matches(kFirstAxis, 0.71f, 0.035f, 10, 0xFF).size(), 3u);
}

TEST(VectorIndexAppend, SkipsKnownIdsStopsWhenFullAndTakesOverForAnotherArchive) {
  SemanticVectorIndex index(3);
  index.append(kArchiveA, 1, std::vector{entry(1, kFirstAxis), entry(2, stored_with(10))});
  EXPECT_EQ(index.size(), 2u);
  EXPECT_FALSE(index.is_complete()) << "appends alone never make the index complete";

  // A known id keeps its entry.
  index.append(kArchiveA, 1, std::vector{entry(2, kFirstAxis)});
  EXPECT_EQ(index.size(), 2u);
  EXPECT_LT(index.top_matches(kFirstAxis, 0.71f, 1.0f, 10, 0xFF).back().score, 0.999f);

  // Full after one more; the rest is skipped.
  index.append(kArchiveA, 1, std::vector{entry(3, kFirstAxis), entry(4, kFirstAxis)});
  EXPECT_EQ(index.size(), 3u);
  EXPECT_FALSE(index.contains(4));

  // After clear: empty, and the next append records its archive and generation.
  index.clear();
  EXPECT_EQ(index.size(), 0u);
  EXPECT_FALSE(index.contains(1));
  EXPECT_EQ(index.window(), std::nullopt);
  index.append(kArchiveB, 2, std::vector{entry(7, kFirstAxis)});
  EXPECT_TRUE(index.contains(7));
  EXPECT_FALSE(index.is_complete());
}

class VectorIndexHydrationTest : public testing::SemanticArchiveTest {
 protected:
  // `count` frames, each with one new chunk; their chunk ids.
  std::vector<std::int64_t> store_chunks(int count, int first_frame = 0) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < count; ++i) {
      const std::int64_t frame = add_frame("f" + std::to_string(first_frame + i) + ".webp", 100.0 + first_frame + i);
      ids.push_back(store_chunk(frame, "chunk " + std::to_string(first_frame + i), stored_with(i % 50)));
    }
    return ids;
  }
};

TEST_F(VectorIndexHydrationTest, AnArchiveWithoutChunksHydratesCompleteWithoutAWindow) {
  const SemanticServices s = services(embedder);
  ASSERT_TRUE(hydrate_vector_index(s).has_value());
  EXPECT_TRUE(s.index->is_complete());
  EXPECT_EQ(s.index->window(), std::nullopt);
  EXPECT_EQ(s.index->size(), 0u);
}

TEST_F(VectorIndexHydrationTest, TheBudgetBoundsTheEntriesAndTheWindowShowsWhatWasLoaded) {
  const std::vector<std::int64_t> ids = store_chunks(4);
  const struct {
    const char* name;
    std::uint64_t budget;
    std::size_t size;
    bool complete;
    std::optional<IndexWindow> window;
  } cases[] = {
      {"a budget below one entry still holds one", 268, 1, false, IndexWindow{ids[3], ids[3]}},
      {"room for three of four", 3 * 269, 3, false, IndexWindow{ids[1], ids[3]}},
      {"room for exactly four", 4 * 269, 4, true, IndexWindow{ids[0], ids[3]}},
      {"the shell's budget", kShellIndexBudgetBytes, 4, true, IndexWindow{ids[0], ids[3]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SemanticServices s = services(embedder, c.budget);
    ASSERT_TRUE(hydrate_vector_index(s).has_value());
    EXPECT_EQ(s.index->size(), c.size);
    EXPECT_EQ(s.index->is_complete(), c.complete);
    EXPECT_EQ(s.index->window(), c.window);
  }
}

TEST_F(VectorIndexHydrationTest, UnusableRecordsAreSkippedWithoutTakingRoom) {
  const std::vector<std::int64_t> ids = store_chunks(5);
  // Inverse norms of 0, -1, +inf and NaN (little-endian float bytes).
  const char* bad[] = {"00000000", "000080BF", "0000807F", "0000C07F"};
  for (int i = 0; i < 4; ++i) {
    exec("UPDATE semantic_chunk SET vector = unhex(substr(hex(vector), 1, 512) || '" + std::string(bad[i]) +
         "') WHERE chunk_id = " + std::to_string(ids[static_cast<std::size_t>(i)]));
  }
  const SemanticServices s = services(embedder, 269);  // room for one
  ASSERT_TRUE(hydrate_vector_index(s).has_value());
  EXPECT_EQ(s.index->size(), 1u);
  EXPECT_TRUE(s.index->contains(ids[4]));
  EXPECT_FALSE(s.index->is_complete()) << "five rows were read for room of one";

  const SemanticServices roomy = services(embedder, 2 * 269);
  ASSERT_TRUE(hydrate_vector_index(roomy).has_value());
  EXPECT_EQ(roomy.index->size(), 1u);
  EXPECT_TRUE(roomy.index->is_complete()) << "the unusable rows count against nothing";
}

TEST_F(VectorIndexHydrationTest, WithoutAnEmbedderTheStoredGenerationOrElseOneIsLoaded) {
  const std::int64_t frame = add_frame("f.webp", 100.0);
  const std::int64_t first = store_chunk(frame, "generation one", kFirstAxis);
  const std::int64_t second = store_chunk(frame, "generation two", kFirstAxis, std::nullopt, 2);
  // The last indexing recorded generation 2 in the state row.
  const SemanticServices stored = services(nullptr);
  ASSERT_TRUE(hydrate_vector_index(stored).has_value());
  EXPECT_TRUE(stored.index->contains(second));
  EXPECT_FALSE(stored.index->contains(first));

  exec("DELETE FROM semantic_chunk_state");
  const SemanticServices fallback = services(nullptr);
  ASSERT_TRUE(hydrate_vector_index(fallback).has_value());
  EXPECT_TRUE(fallback.index->contains(first));
  EXPECT_FALSE(fallback.index->contains(second));

  // With an embedder its own generation decides.
  const SemanticServices with_embedder = services(embedder);
  ASSERT_TRUE(hydrate_vector_index(with_embedder).has_value());
  EXPECT_TRUE(with_embedder.index->contains(first));
}

TEST_F(VectorIndexHydrationTest, AFailedReadLeavesTheIndexAsItWas) {
  store_chunks(2);
  const SemanticServices s = services(embedder);
  s.index->append(archive_identity_of(store()), 1, std::vector{entry(99, kFirstAxis)});
  store().read_pool().suspend();
  auto hydrated = hydrate_vector_index(s);
  ASSERT_FALSE(hydrated.has_value());
  EXPECT_EQ(hydrated.error().text, "archive read pool is suspended");
  EXPECT_EQ(s.index->size(), 1u);
  EXPECT_TRUE(s.index->contains(99));
}

// A hydration stopped between its archive read and its swap, while the indexer appends, a
// deletion refreshes the index and another hydration runs.
TEST_F(VectorIndexHydrationTest, APausedHydrationKeepsLaterAppendsAndNeverOverwritesALaterOne) {
  const std::vector<std::int64_t> ids = store_chunks(3);
  const SemanticServices s = services(embedder);
  const UuidBytes identity = archive_identity_of(store());

  // 1. Appends that arrive during the read are carried over by the swap.
  {
    const HydrationTicket ticket = s.index->begin_hydration();
    auto read = load_semantic_state_and_vectors(s, archive::ReadLane::Interactive, 1, s.capacity);
    ASSERT_TRUE(read.has_value());
    const std::int64_t frame = add_frame("late.webp", 500.0);
    const std::int64_t late = store_chunk(frame, "stored after the read", kFirstAxis);
    s.index->append(identity, 1, std::vector{entry(late, kFirstAxis)});
    ASSERT_TRUE(s.index->finish_hydration(ticket, std::move(read->content), read->newest_chunk_id));
    EXPECT_EQ(s.index->size(), 4u);
    EXPECT_TRUE(s.index->contains(late));
    EXPECT_TRUE(s.index->is_complete());
  }
  // 2. A deletion refreshes the index while an older hydration is still paused: the older one's
  //    content, which still holds the deleted frame's chunk, is dropped.
  {
    const HydrationTicket stale = s.index->begin_hydration();
    auto stale_read = load_semantic_state_and_vectors(s, archive::ReadLane::Interactive, 1, s.capacity);
    ASSERT_TRUE(stale_read.has_value());
    ASSERT_TRUE(stale_read->content.contains(ids[0]));
    ASSERT_TRUE(archive::delete_snapshot(store(), "f0.webp").has_value());
    s.index->clear();
    ASSERT_TRUE(hydrate_vector_index(s).has_value());
    EXPECT_FALSE(s.index->finish_hydration(stale, std::move(stale_read->content), stale_read->newest_chunk_id));
    EXPECT_FALSE(s.index->contains(ids[0]));
    EXPECT_EQ(s.index->size(), 3u);
    EXPECT_TRUE(s.index->is_complete());
  }
  // 3. Of two overlapping hydrations only the one started last swaps.
  {
    const HydrationTicket first = s.index->begin_hydration();
    const HydrationTicket second = s.index->begin_hydration();
    auto read = load_semantic_state_and_vectors(s, archive::ReadLane::Interactive, 1, 1);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(s.index->finish_hydration(second, std::move(read->content), read->newest_chunk_id));
    auto other = load_semantic_state_and_vectors(s, archive::ReadLane::Interactive, 1, s.capacity);
    ASSERT_TRUE(other.has_value());
    EXPECT_FALSE(s.index->finish_hydration(first, std::move(other->content), other->newest_chunk_id));
    EXPECT_EQ(s.index->size(), 1u);
    EXPECT_FALSE(s.index->is_complete());
  }
}

TEST_F(VectorIndexHydrationTest, TheRefreshEntryClearsAndHydratesOnItsThreadAndIgnoresAnEmptySlot) {
  const std::vector<std::int64_t> ids = store_chunks(2);
  SemanticSlot empty;
  refresh_semantic_index(empty);

  SemanticSlot slot;
  install_semantic_services(slot, store(), embedder);
  const auto index = slot.services->index;
  ASSERT_TRUE(vantrel::testing::eventually([&] { return index->is_complete(); }, std::chrono::seconds(30)));
  EXPECT_EQ(index->size(), 2u);
  ASSERT_TRUE(archive::delete_snapshot(store(), "f1.webp").has_value());
  refresh_semantic_index(slot);
  ASSERT_TRUE(vantrel::testing::eventually([&] { return index->is_complete(); }, std::chrono::seconds(30)));
  EXPECT_EQ(index->size(), 1u);
  EXPECT_FALSE(index->contains(ids[1]));
}

// The program may end while a hydration reads the archive; the slot waits for it, so the
// process ends cleanly instead of tearing the crypto library down under the reading thread.
TEST_F(VectorIndexHydrationTest, AProcessEndingDuringAHydrationEndsCleanly) {
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
       "INSERT INTO semantic_chunk(content_hash, source_kind, model_generation, vector) "
       "SELECT randomblob(16), 0, 1, unhex('7F' || substr(hex(zeroblob(255)), 1, 510) || '0000803F') FROM n;");
  exec("PRAGMA wal_checkpoint(TRUNCATE);");
  store_.reset();  // the probe's store is the archive's one writer
  for (int run = 0; run < 5; ++run) {
    const auto probe = testing::run_program({VANTREL_HYDRATION_EXIT_PROBE, db_path().string(), to_hex(key_)}, {});
    EXPECT_EQ(probe.exit_code, 0) << "run " << run;
    EXPECT_EQ(probe.output, "installed\n");
  }
}

}  // namespace
}  // namespace vantrel::semantic
