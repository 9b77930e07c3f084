// The stored forms (quantised vector, chunk box, content hash) and the indexing side's archive
// operations on a real encrypted archive.

#include "vantrel/semantic/storage.hpp"

#include <bit>
#include <cctype>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "archive_fixture.hpp"
#include "vantrel/common/crypto.hpp"
#include "vantrel/common/hex.hpp"

namespace vantrel::semantic {
namespace {

// SQLite's hex() spelling.
std::string upper_hex(std::span<const std::uint8_t> bytes) {
  std::string text = to_hex(bytes);
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

Embedding unit_axis(std::size_t axis, float value = 1.0f) {
  Embedding e{};
  e[axis] = value;
  return e;
}

TEST(QuantizedVectorFormat, ScalesTheLargestMagnitudeTo127AndStoresTheInverseNorm) {
  Embedding e{};
  e[0] = 0.1f;
  e[5] = -0.3f;
  e[9] = 0.15f;
  const auto q = quantize_embedding(e);
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->components()[5], -127);
  EXPECT_EQ(q->components()[0], 42);  // 0.1 × 127 / 0.3 = 42.33
  EXPECT_EQ(q->components()[9], 64);  // 63.5 rounds away from zero
  const float sum = 127.0f * 127.0f + 42.0f * 42.0f + 64.0f * 64.0f;
  EXPECT_EQ(q->inverse_norm(), 1.0f / std::sqrt(sum));
  // Bytes 256 to 259 are that float, little-endian.
  const auto bits = std::bit_cast<std::uint32_t>(1.0f / std::sqrt(sum));
  EXPECT_EQ(q->bytes[256], bits & 0xFF);
  EXPECT_EQ(q->bytes[259], bits >> 24);
  EXPECT_EQ(q->bytes[5], 0x81);

  // With the largest value 127 the scale is exactly 1, so halves are exact.
  Embedding halves{};
  halves[0] = 127.0f;
  halves[1] = 2.5f;
  halves[2] = -2.5f;
  halves[3] = 0.49f;
  const auto h = quantize_embedding(halves);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->components()[1], 3);
  EXPECT_EQ(h->components()[2], -3);
  EXPECT_EQ(h->components()[3], 0);
}

TEST(QuantizedVectorFormat, RefusesWhatCannotBeQuantised) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* name;
    Embedding values;
  } cases[] = {
      {"all zeros", Embedding{}},
      {"a NaN", unit_axis(7, nan)},
      {"an infinity", unit_axis(7, -inf)},
      {"a subnormal largest value", unit_axis(7, std::numeric_limits<float>::denorm_min())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quantize_embedding(c.values), std::nullopt);
  }
  Embedding nan_beside_value = unit_axis(0);
  nan_beside_value[200] = nan;
  EXPECT_EQ(quantize_embedding(nan_beside_value), std::nullopt);
}

TEST(QuantizedVectorFormat, UsableRecordsHave260BytesAndAPositiveFiniteInverseNorm) {
  auto record_with = [](float inverse) {
    std::vector<std::uint8_t> record(260, 1);
    const auto bits = std::bit_cast<std::uint32_t>(inverse);
    for (int i = 0; i < 4; ++i) record[256 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return record;
  };
  const float subnormal = std::numeric_limits<float>::denorm_min();
  EXPECT_EQ(usable_inverse_norm(record_with(0.25f)), 0.25f);
  EXPECT_EQ(usable_inverse_norm(record_with(subnormal)), subnormal);
  for (const float bad : {0.0f, -0.0f, -0.25f, std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_EQ(usable_inverse_norm(record_with(bad)), std::nullopt) << bad;
  }
  auto short_record = record_with(0.25f);
  short_record.pop_back();
  EXPECT_EQ(usable_inverse_norm(short_record), std::nullopt);
}

TEST(ChunkBoxFormat, FractionsOf65535RoundedAndClamped) {
  const struct {
    double x, y, w, h;
    ChunkBox bytes;
  } cases[] = {
      {0.5, 0.25, 1.2, -0.1, {0x00, 0x80, 0x00, 0x40, 0xFF, 0xFF, 0x00, 0x00}},
      {0.0, 1.0, std::nan(""), 1.0 / 65535.0, {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_chunk_box(c.x, c.y, c.w, c.h), c.bytes);
}

TEST(ContentHashFormat, FirstSixteenBytesOfSha256OverKindBarAndText) {
  const auto digest = crypto::sha256(std::string_view("0|quarterly report"));
  const ContentHash hash = chunk_content_hash(0, "quarterly report");
  EXPECT_TRUE(std::equal(hash.begin(), hash.end(), digest.begin()));
  EXPECT_NE(chunk_content_hash(1, "quarterly report"), hash);
}

class SemanticStorageTest : public archive::testing::ArchiveTest {
 protected:
  static SemanticChunk chunk(const std::string& text, std::optional<ChunkBox> box = std::nullopt) {
    return make_semantic_chunk(0, text, box);
  }
  // Distinct vectors per chunk index, so each stored blob can be recognised.
  static QuantizedVector vector_for(std::size_t i) { return *quantize_embedding(unit_axis(i % 256)); }

  SnapshotChunkWrite write_of(std::int64_t snapshot_id, const std::vector<SemanticChunk>& chunks) {
    SnapshotChunkWrite write;
    write.snapshot_id = snapshot_id;
    write.model_generation = 1;
    for (std::size_t i = 0; i < chunks.size(); ++i) write.new_chunks.push_back({&chunks[i], vector_for(i)});
    return write;
  }

  struct Counters {
    std::int64_t chunk_count, indexed, revision, chunks, links;
    friend bool operator==(const Counters&, const Counters&) = default;
  };
  Counters counters() {
    return {query_int("SELECT chunk_count FROM semantic_chunk_state"),
            query_int("SELECT indexed_snapshot_count FROM semantic_chunk_state"),
            query_int("SELECT state_revision FROM semantic_chunk_state"), query_int("SELECT count(*) FROM semantic_chunk"),
            query_int("SELECT count(*) FROM snapshot_chunk")};
  }
};

TEST_F(SemanticStorageTest, SharedTextIsOneChunkLinkedFromBothFrames) {
  const std::int64_t first = add_frame("a.webp", 100.0);
  const std::int64_t second = add_frame("b.webp", 101.0);
  const std::vector<SemanticChunk> chunks = {chunk("meeting notes", encode_chunk_box(0.1, 0.2, 0.3, 0.4))};

  auto one = index_snapshot_chunks(store(), write_of(first, chunks));
  ASSERT_TRUE(one.has_value()) << one.error().display();
  auto two = index_snapshot_chunks(store(), write_of(second, chunks));
  ASSERT_TRUE(two.has_value()) << two.error().display();

  EXPECT_EQ(counters(), (Counters{1, 2, 2, 1, 2}));
  EXPECT_EQ(one->link_count, 1u);
  EXPECT_EQ(one->state_revision, 1);
  EXPECT_EQ(two->state_revision, 2);
  ASSERT_EQ(one->stored_vectors.size(), 1u);
  ASSERT_EQ(two->stored_vectors.size(), 1u);
  EXPECT_EQ(one->stored_vectors[0].chunk_id, two->stored_vectors[0].chunk_id);
  EXPECT_EQ(query_int("SELECT model_generation FROM semantic_chunk_state"), 1);
  EXPECT_EQ(query_int("SELECT embedding_dimension FROM semantic_chunk_state"), 256);
  EXPECT_EQ(query_text("SELECT hex(bbox) FROM snapshot_chunk WHERE snapshot_id = " + std::to_string(second)),
            upper_hex(*chunks[0].bbox));
  EXPECT_EQ(query_text("SELECT hex(vector) FROM semantic_chunk"), upper_hex(vector_for(0).bytes));
}

TEST_F(SemanticStorageTest, KnownChunksOnlyWriteLinksAndStillCountTheFrame) {
  const std::int64_t first = add_frame("a.webp", 100.0);
  const std::int64_t second = add_frame("b.webp", 101.0);
  const std::vector<SemanticChunk> chunks = {chunk("alpha text"), chunk("beta text")};
  auto stored = index_snapshot_chunks(store(), write_of(first, chunks));
  ASSERT_TRUE(stored.has_value()) << stored.error().display();

  auto known = find_chunk_ids_by_hash(store(), archive::ReadLane::Background, chunks, 1);
  ASSERT_TRUE(known.has_value()) << known.error().display();
  ASSERT_EQ(known->size(), 2u);
  SnapshotChunkWrite links;
  links.snapshot_id = second;
  links.model_generation = 1;
  for (const auto& c : chunks) links.existing_links.push_back({known->at(c.content_hash), std::nullopt});
  auto linked = index_snapshot_chunks(store(), links);
  ASSERT_TRUE(linked.has_value()) << linked.error().display();
  EXPECT_EQ(linked->link_count, 2u);
  EXPECT_TRUE(linked->stored_vectors.empty());
  EXPECT_EQ(counters(), (Counters{2, 2, 2, 2, 4}));
  EXPECT_EQ(query_int("SELECT count(*) FROM snapshot_chunk WHERE bbox IS NULL"), 4);
}

TEST_F(SemanticStorageTest, LookupFindsOnlyTheGivenGenerationAndWellFormedHashes) {
  const std::int64_t frame = add_frame("a.webp", 100.0);
  const std::vector<SemanticChunk> stored = {chunk("first"), chunk("second")};
  ASSERT_TRUE(index_snapshot_chunks(store(), write_of(frame, stored)).has_value());
  const std::vector<SemanticChunk> asked = {chunk("second"), chunk("never stored"), chunk("first")};

  auto found = find_chunk_ids_by_hash(store(), archive::ReadLane::Background, asked, 1);
  ASSERT_TRUE(found.has_value()) << found.error().display();
  EXPECT_EQ(found->size(), 2u);
  EXPECT_TRUE(found->contains(stored[0].content_hash));
  EXPECT_TRUE(found->contains(stored[1].content_hash));

  auto other_generation = find_chunk_ids_by_hash(store(), archive::ReadLane::Background, asked, 2);
  ASSERT_TRUE(other_generation.has_value());
  EXPECT_TRUE(other_generation->empty());
  auto nothing_asked = find_chunk_ids_by_hash(store(), archive::ReadLane::Background, {}, 1);
  ASSERT_TRUE(nothing_asked.has_value());
  EXPECT_TRUE(nothing_asked->empty());
}

TEST_F(SemanticStorageTest, AFailureAtTheThirdOfFiveNewChunksLeavesNothing) {
  const std::int64_t frame = add_frame("a.webp", 100.0);
  const Counters before = counters();
  const std::int64_t other = add_frame("b.webp", 90.0);
  ASSERT_TRUE(index_snapshot_chunks(store(), write_of(other, {chunk("unrelated")})).has_value());
  const Counters after_other = counters();
  {
    // From here the third insert into semantic_chunk on this connection aborts.
    auto state = store().lock_write_state();
    ASSERT_TRUE(state->write_connection
                    .execute_batch("CREATE TEMP TABLE insert_count(n INTEGER); INSERT INTO insert_count VALUES (0);"
                                   "CREATE TEMP TRIGGER third_chunk_fails BEFORE INSERT ON main.semantic_chunk BEGIN "
                                   "UPDATE insert_count SET n = n + 1; "
                                   "SELECT RAISE(ABORT, 'injected failure') WHERE (SELECT n FROM insert_count) = 3; END;")
                    .has_value());
  }
  std::vector<SemanticChunk> chunks;
  for (int i = 0; i < 5; ++i) chunks.push_back(chunk("chunk number " + std::to_string(i)));
  const SnapshotChunkWrite write = write_of(frame, chunks);

  auto failed = index_snapshot_chunks(store(), write);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, archive::ArchiveErrorKind::Sqlite);
  EXPECT_EQ(failed.error().display(), "archive SQLite error: injected failure");
  EXPECT_EQ(counters(), after_other);
  EXPECT_NE(counters(), before);
  EXPECT_EQ(query_int("SELECT count(*) FROM snapshot_chunk WHERE snapshot_id = " + std::to_string(frame)), 0);
  EXPECT_EQ(query_int("SELECT n FROM insert_count"), 0) << "the count rolled back with the frame's transaction";
  // The connection is usable again and outside any transaction.
  exec("DROP TRIGGER temp.third_chunk_fails");
  auto retried = index_snapshot_chunks(store(), write);
  ASSERT_TRUE(retried.has_value()) << retried.error().display();
  EXPECT_EQ(retried->link_count, 5u);
}

TEST_F(SemanticStorageTest, AMissingStateRowIsRecreatedWhileItsPlainReadFails) {
  const std::int64_t frame = add_frame("a.webp", 100.0);
  exec("DELETE FROM semantic_chunk_state");
  auto failed = index_snapshot_chunks(store(), write_of(frame, {chunk("text")}));
  // The counter upsert recreates the row inside the transaction, so the revision reads 1; the
  // plain read of a missing row is what fails.
  ASSERT_TRUE(failed.has_value()) << failed.error().display();
  EXPECT_EQ(failed->state_revision, 1);
  exec("DELETE FROM semantic_chunk_state");
  auto state = store().lock_write_state();
  auto revision = read_semantic_state_revision(state->write_connection);
  ASSERT_FALSE(revision.has_value());
  EXPECT_EQ(revision.error(), archive::ArchiveError::sqlite(std::string(archive::kNoRowsText)));
}

TEST_F(SemanticStorageTest, AppEmbeddingsAreReplacedPerPair) {
  const auto count = [&] { return query_int("SELECT count(*) FROM semantic_app_embedding"); };
  ASSERT_TRUE(upsert_app_embedding(store(), {"exe:editor", "Editor", 1, vector_for(1)}).has_value());
  ASSERT_TRUE(upsert_app_embedding(store(), {"exe:editor", "Editor", 2, vector_for(2)}).has_value());
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(query_int("SELECT model_generation FROM semantic_app_embedding"), 2);
  EXPECT_EQ(query_text("SELECT hex(vector) FROM semantic_app_embedding"), upper_hex(vector_for(2).bytes));
  ASSERT_TRUE(upsert_app_embedding(store(), {"exe:editor", "editor", 1, vector_for(3)}).has_value());
  EXPECT_EQ(count(), 2) << "names compare as bytes";
}

TEST_F(SemanticStorageTest, AClosedArchiveIsRefusedAndNothingChanges) {
  const std::int64_t frame = add_frame("a.webp", 100.0);
  store().lock_write_state()->write_connection.close();
  const std::vector<SemanticChunk> chunks = {chunk("text")};
  auto indexed = index_snapshot_chunks(store(), write_of(frame, chunks));
  ASSERT_FALSE(indexed.has_value());
  EXPECT_EQ(indexed.error().display(), "archive is closed or suspended");
  auto upserted = upsert_app_embedding(store(), {"exe:editor", "Editor", 1, vector_for(1)});
  ASSERT_FALSE(upserted.has_value());
  EXPECT_EQ(upserted.error().display(), "archive is closed or suspended");
  auto lease = store().lease_read(archive::ReadLane::Background);
  ASSERT_TRUE(lease.has_value());
  auto connection = lease->connection();
  ASSERT_TRUE(connection.has_value());
  EXPECT_EQ(*(*connection)->query_int("SELECT count(*) FROM semantic_chunk"), 0);
}

TEST_F(SemanticStorageTest, ASuspendedReadPoolFailsTheLookupWithItsText) {
  store().read_pool().suspend();
  auto found = find_chunk_ids_by_hash(store(), archive::ReadLane::Background, std::vector{chunk("text")}, 1);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().kind, archive::ArchiveErrorKind::Sqlite);
  EXPECT_EQ(found.error().text, "archive read pool is suspended");
}

}  // namespace
}  // namespace vantrel::semantic
