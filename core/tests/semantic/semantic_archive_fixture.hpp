#pragma once
// A real encrypted archive with frames whose chunks and vectors a test chooses, and semantic
// services over it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive_fixture.hpp"
#include "scripted_embedder.hpp"
#include "vantrel/semantic/services.hpp"
#include "vantrel/semantic/storage.hpp"

namespace vantrel::semantic::testing {

class SemanticArchiveTest : public archive::testing::ArchiveTest {
 protected:
  SemanticServices services(SharedSemanticEmbedder embedder, std::uint64_t budget = kShellIndexBudgetBytes) {
    return make_semantic_services(store(), std::move(embedder), budget);
  }

  // Stores `text` as a new chunk of the frame with `vector`; its chunk id.
  std::int64_t store_chunk(std::int64_t snapshot_id, const std::string& text, const Embedding& vector,
                           std::optional<ChunkBox> box = std::nullopt, std::int64_t generation = 1) {
    const SemanticChunk chunk = make_semantic_chunk(0, text, box);
    SnapshotChunkWrite write;
    write.snapshot_id = snapshot_id;
    write.model_generation = generation;
    write.new_chunks.push_back({&chunk, *quantize_embedding(vector)});
    auto stored = index_snapshot_chunks(store(), write);
    EXPECT_TRUE(stored.has_value()) << stored.error().display();
    return stored ? stored->stored_vectors.at(0).chunk_id : -1;
  }

  // Links the frame to a chunk stored before.
  void link_chunk(std::int64_t snapshot_id, std::int64_t chunk_id, std::optional<ChunkBox> box = std::nullopt) {
    SnapshotChunkWrite write;
    write.snapshot_id = snapshot_id;
    write.model_generation = 1;
    write.existing_links.push_back({chunk_id, box});
    auto stored = index_snapshot_chunks(store(), write);
    EXPECT_TRUE(stored.has_value()) << stored.error().display();
  }

  // The frame's recognised text as the OCR loop saves it.
  void save_text(std::int64_t snapshot_id, const std::string& text, const std::vector<ocr::TextRegion>& regions = {}) {
    auto saved = archive::save_ocr_result(store(), snapshot_id, text, regions, 1.0);
    EXPECT_TRUE(saved.has_value()) << saved.error().display();
  }

  void app_vector(const std::string& bundle_id, const std::string& name, const Embedding& vector) {
    auto upserted = upsert_app_embedding(store(), {bundle_id, name, 1, *quantize_embedding(vector)});
    EXPECT_TRUE(upserted.has_value()) << upserted.error().display();
  }

  std::shared_ptr<ScriptedEmbedder> embedder = std::make_shared<ScriptedEmbedder>();
};

}  // namespace vantrel::semantic::testing
