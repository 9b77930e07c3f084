/*
 * Writes semantic chunks, their links to snapshots and app embeddings to SQLite, and looks up
 * chunk ids by content hash. A frame is stored under the archive's write lock in a single
 * transaction: known chunks are linked, new ones are inserted and linked, then the state counters
 * are raised and the new revision is read back. Any failure on the way rolls the whole frame back.
 * Lookups run on a leased read connection, after first passing through the write lock. Identical
 * content shares one chunk row, because chunks are keyed by their hash.
 */
#include "vantrel/semantic/storage.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace vantrel::semantic {
namespace {

using archive::ArchiveError;
using archive::ArchiveResult;
using archive::Connection;
using archive::DbError;
using archive::DbResult;
using archive::Statement;

constexpr const char* kLinkChunkSql =
    "INSERT OR REPLACE INTO snapshot_chunk(snapshot_id, chunk_id, bbox) VALUES (?1, ?2, ?3)";
// A hash that is already stored keeps its old row, including its generation and vector. The
// conflict clause needs a unique index on content_hash.
constexpr const char* kInsertChunkSql =
    "INSERT INTO semantic_chunk(content_hash, source_kind, model_generation, vector) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT(content_hash) DO NOTHING";
constexpr const char* kChunkIdSql = "SELECT chunk_id FROM semantic_chunk WHERE content_hash = ?1";
// "excluded" holds the values offered for insertion, so ?3 is an increment once the row exists: a
// chunk_count of 40 at revision 7 with 3 new rows becomes 43 at revision 8. The generation,
// dimension and time are overwritten.
constexpr const char* kCountersSql =
    "INSERT INTO semantic_chunk_state( singleton, model_generation, embedding_dimension, chunk_count, "
    "state_revision, updated_at ) VALUES (1, ?1, ?2, ?3, 1, ?4) ON CONFLICT(singleton) DO UPDATE SET "
    "model_generation = excluded.model_generation, embedding_dimension = excluded.embedding_dimension, "
    "chunk_count = semantic_chunk_state.chunk_count + excluded.chunk_count, "
    "indexed_snapshot_count = semantic_chunk_state.indexed_snapshot_count + 1, "
    "state_revision = semantic_chunk_state.state_revision + 1, updated_at = excluded.updated_at";
constexpr const char* kUpsertAppSql =
    "INSERT OR REPLACE INTO semantic_app_embedding( bundle_id, app_name, model_generation, vector ) "
    "VALUES (?1, ?2, ?3, ?4)";

// Keeps only the message; the numeric code of the DbError is dropped.
ArchiveError db_error(const DbError& error) { return ArchiveError::sqlite(error.message); }

// A chunk without a box is stored with a NULL bbox.
DbResult<void> bind_box(Statement& statement, int position, const std::optional<ChunkBox>& box) {
  return box ? statement.bind_blob(position, *box) : statement.bind_null(position);
}

// The frame's link to one chunk.
DbResult<void> link_chunk(Connection& c, std::int64_t snapshot_id, std::int64_t chunk_id,
                          const std::optional<ChunkBox>& box) {
  auto statement = c.cached(kLinkChunkSql);
  if (!statement) return fail(statement.error());
  Statement& st = **statement;
  if (auto r = st.bind(1, snapshot_id); !r) return r;
  if (auto r = st.bind(2, chunk_id); !r) return r;
  if (auto r = bind_box(st, 3, box); !r) return r;
  return st.run();
}

// Inserts the chunk unless its hash is stored; its chunk id and whether a row was added.
DbResult<std::pair<std::int64_t, bool>> store_chunk(Connection& c, const NewChunkVector& chunk,
                                                    std::int64_t model_generation) {
  auto insert = c.cached(kInsertChunkSql);
  if (!insert) return fail(insert.error());
  Statement& in = **insert;
  if (auto r = in.bind_blob(1, chunk.chunk->content_hash); !r) return fail(r.error());
  if (auto r = in.bind(2, chunk.chunk->source_kind); !r) return fail(r.error());
  if (auto r = in.bind(3, model_generation); !r) return fail(r.error());
  if (auto r = in.bind_blob(4, chunk.vector.bytes); !r) return fail(r.error());
  if (auto r = in.run(); !r) return fail(r.error());
  // Zero when the conflict clause skipped the insert. It has to be read before the next write on
  // this connection, such as the link that follows, replaces the count.
  const bool inserted = c.changes() > 0;

  // The id is fetched by hash because a skipped insert creates no new row id to ask for. The hash
  // alone decides, so a row of another generation is found too.
  auto select = c.cached(kChunkIdSql);
  if (!select) return fail(select.error());
  Statement& sel = **select;
  if (auto r = sel.bind_blob(1, chunk.chunk->content_hash); !r) return fail(r.error());
  auto row = sel.step();
  if (!row) return fail(row.error());
  if (!*row) return fail(DbError{0, std::string(archive::kNoRowsText)});
  const std::int64_t chunk_id = sel.column_int(0);
  // Only one row is stepped, so the query has not run to its end; without the reset the cached
  // statement would stay active. The id is read first, while the row is still current.
  sel.reset();
  return std::pair{chunk_id, inserted};
}

DbResult<void> raise_counters(Connection& c, std::int64_t model_generation, std::int64_t new_rows, double now) {
  auto statement = c.cached(kCountersSql);
  if (!statement) return fail(statement.error());
  Statement& st = **statement;
  if (auto r = st.bind(1, model_generation); !r) return r;
  if (auto r = st.bind(2, static_cast<std::int64_t>(kVectorDimension)); !r) return r;
  if (auto r = st.bind(3, new_rows); !r) return r;
  if (auto r = st.bind(4, now); !r) return r;
  return st.run();
}

// Steps 2 to 7 of one frame's transaction; the caller commits or rolls back.
ArchiveResult<SnapshotChunkWriteResult> write_frame_chunks(Connection& c, const SnapshotChunkWrite& write, double now) {
  SnapshotChunkWriteResult result;
  for (const ExistingChunkLink& link : write.existing_links) {
    if (auto r = link_chunk(c, write.snapshot_id, link.chunk_id, link.bbox); !r) return fail(db_error(r.error()));
    ++result.link_count;
  }
  std::int64_t new_rows = 0;
  for (const NewChunkVector& chunk : write.new_chunks) {
    auto stored = store_chunk(c, chunk, write.model_generation);
    if (!stored) return fail(db_error(stored.error()));
    const auto [chunk_id, inserted] = *stored;
    // Two new chunks with the same hash in one frame both resolve to the same id, say 12: new_rows
    // rises by 1, while link_count rises by 2 and stored_vectors gets two entries.
    if (inserted) ++new_rows;
    if (auto r = link_chunk(c, write.snapshot_id, chunk_id, chunk.chunk->bbox); !r) return fail(db_error(r.error()));
    ++result.link_count;
    result.stored_vectors.push_back(
        {chunk_id, static_cast<std::uint8_t>(chunk.chunk->source_kind & 0xFF), chunk.vector});
  }
  // Runs even when new_rows is 0, so a frame made only of known chunks still moves the revision.
  // It must come before the read below, which then returns the revision this frame produced.
  if (auto r = raise_counters(c, write.model_generation, new_rows, now); !r) return fail(db_error(r.error()));
  auto revision = read_semantic_state_revision(c);
  if (!revision) return fail(revision.error());
  result.state_revision = *revision;
  return result;
}

std::string lookup_sql(std::size_t count) {
  // The unary "+" keeps the planner off the (model_generation, chunk_id) index: without
  // statistics it would rather scan a whole generation than probe the unique hashes.
  std::string sql =
      "SELECT content_hash, chunk_id FROM semantic_chunk WHERE +model_generation = ?1 AND content_hash IN (";
  // Hash parameters start at ?2 because ?1 is the generation; a count of 3 gives "?2, ?3, ?4".
  // SQLite caps parameter numbers, so an overlong list fails when the statement is prepared.
  for (std::size_t i = 0; i < count; ++i) sql += fmt::format("{}?{}", i == 0 ? "" : ", ", i + 2);
  sql += ")";
  return sql;
}

}  // namespace

ArchiveResult<std::map<ContentHash, std::int64_t>> find_chunk_ids_by_hash(const archive::ArchiveStore& store,
                                                                          archive::ReadLane lane,
                                                                          std::span<const SemanticChunk> chunks,
                                                                          std::int64_t model_generation) {
  // A lookup that starts while a frame is being stored waits for it and sees its chunks.
  (void)store.lock_write_state();
  // The write lock is already free again here, so the query does not hold up writers. Leasing
  // after it lets the read see the frame that was waited for.
  auto lease = store.lease_read(lane);
  if (!lease) return fail(lease.error());
  auto connection = lease->connection();
  if (!connection) return fail(ArchiveError::sqlite(connection.error()));
  std::map<ContentHash, std::int64_t> known;
  // Returns before lookup_sql would build an empty IN list.
  if (chunks.empty()) return known;
  auto statement = (*connection)->cached(lookup_sql(chunks.size()));
  if (!statement) return fail(db_error(statement.error()));
  Statement& st = **statement;
  if (auto r = st.bind(1, model_generation); !r) return fail(db_error(r.error()));
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (auto r = st.bind_blob(static_cast<int>(i + 2), chunks[i].content_hash); !r) return fail(db_error(r.error()));
  }
  for (;;) {
    auto row = st.step();
    if (!row) return fail(db_error(row.error()));
    if (!*row) break;
    const std::vector<std::uint8_t> hash = st.column_blob(0);
    // The copy below writes into a fixed-size key, so a blob of another length is skipped. Hashes
    // without a match are simply absent from the result.
    if (hash.size() != kContentHashBytes) continue;
    ContentHash key{};
    std::ranges::copy(hash, key.begin());
    known[key] = st.column_int(1);
  }
  return known;
}

ArchiveResult<SnapshotChunkWriteResult> index_snapshot_chunks(const archive::ArchiveStore& store,
                                                              const SnapshotChunkWrite& write) {
  // Held until return, so no other user of this lock can slip statements into the open
  // transaction.
  auto state = store.lock_write_state();
  if (!state->write_connection.is_open()) return fail(ArchiveError::closed());
  Connection& c = state->write_connection;
  // IMMEDIATE takes SQLite's write lock up front, so contention with another connection shows here
  // and not halfway through the frame.
  if (auto r = c.execute_batch("BEGIN IMMEDIATE"); !r) return fail(db_error(r.error()));
  auto result = write_frame_chunks(c, write, archive::now_unix_seconds(store.clock()));
  if (!result) {
    // SQLite ends the transaction by itself on some errors, such as a full disk, and a ROLLBACK
    // would then fail. The original error is what the caller gets.
    if (c.in_transaction()) (void)c.execute_batch("ROLLBACK");
    return result;
  }
  auto commit = c.execute_batch("COMMIT");
  if (!commit) {
    // A COMMIT that fails because the database is busy leaves the transaction open, and the next
    // BEGIN on this connection would be refused.
    if (c.in_transaction()) (void)c.execute_batch("ROLLBACK");
    return fail(db_error(commit.error()));
  }
  return result;
}

// A single statement outside any explicit transaction commits by itself, so no BEGIN is needed.
// The chunk counters and the state revision are not touched.
ArchiveResult<void> upsert_app_embedding(const archive::ArchiveStore& store, const AppEmbeddingRow& row) {
  auto state = store.lock_write_state();
  if (!state->write_connection.is_open()) return fail(ArchiveError::closed());
  auto statement = state->write_connection.cached(kUpsertAppSql);
  if (!statement) return fail(db_error(statement.error()));
  Statement& st = **statement;
  if (auto r = st.bind(1, std::string_view(row.bundle_id)); !r) return fail(db_error(r.error()));
  if (auto r = st.bind(2, std::string_view(row.app_name)); !r) return fail(db_error(r.error()));
  if (auto r = st.bind(3, row.model_generation); !r) return fail(db_error(r.error()));
  if (auto r = st.bind_blob(4, row.vector.bytes); !r) return fail(db_error(r.error()));
  if (auto r = st.run(); !r) return fail(db_error(r.error()));
  return {};
}

// Unlike the generation read during hydration, a failure here has no fallback value; inside
// write_frame_chunks it makes the frame roll back.
ArchiveResult<std::int64_t> read_semantic_state_revision(Connection& connection) {
  auto revision = connection.query_int("SELECT state_revision FROM semantic_chunk_state WHERE singleton = 1");
  if (!revision) return fail(db_error(revision.error()));
  return *revision;
}

}  // namespace vantrel::semantic
