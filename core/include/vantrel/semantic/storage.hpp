#pragma once
// The indexing side's archive operations: finding chunks already stored, storing a frame's
// links, new chunk vectors and counters in one transaction, and upserting an application
// name's vector. Writes hold only the archive's write-state lock (no coordinator lease), so a
// frame's links, chunks and counters become visible together.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vantrel/archive/error.hpp"
#include "vantrel/archive/read_pool.hpp"
#include "vantrel/archive/sqlite.hpp"
#include "vantrel/archive/store.hpp"
#include "vantrel/semantic/chunking.hpp"
#include "vantrel/semantic/vectors.hpp"

namespace vantrel::semantic {

// A chunk of the frame whose text is already stored for the current generation.
struct ExistingChunkLink {
  std::int64_t chunk_id = 0;
  std::optional<ChunkBox> bbox;
};

struct NewChunkVector {
  const SemanticChunk* chunk = nullptr;  // its source kind, content hash and box are stored
  QuantizedVector vector;
};

struct SnapshotChunkWrite {
  std::vector<ExistingChunkLink> existing_links;
  std::int64_t snapshot_id = 0;
  std::vector<NewChunkVector> new_chunks;
  std::int64_t model_generation = 0;
};

// What the in-memory index takes of a freshly stored chunk.
struct StoredChunkVector {
  std::int64_t chunk_id = 0;
  std::uint8_t source_kind = 0;  // the low byte of the stored kind
  QuantizedVector vector;
  friend bool operator==(const StoredChunkVector&, const StoredChunkVector&) = default;
};

struct SnapshotChunkWriteResult {
  std::vector<StoredChunkVector> stored_vectors;  // one per new chunk, in input order
  std::uint64_t link_count = 0;                   // existing links plus new chunks
  std::int64_t state_revision = 0;                // read inside the transaction
};

struct AppEmbeddingRow {
  std::string bundle_id;
  std::string app_name;
  std::int64_t model_generation = 0;
  QuantizedVector vector;
};

// The stored chunk ids of the chunks' content hashes under `model_generation`, read on a
// pooled connection of `lane` once any write in progress has ended.
archive::ArchiveResult<std::map<ContentHash, std::int64_t>> find_chunk_ids_by_hash(
    const archive::ArchiveStore& store, archive::ReadLane lane, std::span<const SemanticChunk> chunks,
    std::int64_t model_generation);

// Links the frame to its known chunks and to its new chunks (inserted unless their hash is
// stored already, under any generation), raises the counters and reads the state revision, all
// in one transaction: on any failure nothing of the call remains.
archive::ArchiveResult<SnapshotChunkWriteResult> index_snapshot_chunks(const archive::ArchiveStore& store,
                                                                       const SnapshotChunkWrite& write);

// Replaces the pair's row whatever its generation.
archive::ArchiveResult<void> upsert_app_embedding(const archive::ArchiveStore& store, const AppEmbeddingRow& row);

archive::ArchiveResult<std::int64_t> read_semantic_state_revision(archive::Connection& connection);

}  // namespace vantrel::semantic
