#include "vantrel/semantic/indexing.hpp"

#include <set>

#include "vantrel/semantic/chunking.hpp"
#include "vantrel/semantic/storage.hpp"

namespace vantrel::semantic {
namespace {

std::unexpected<SemanticError> unavailable(std::string text) {
  return fail(SemanticError{SemanticErrorKind::EmbedderUnavailable, std::move(text)});
}

}  // namespace

SemanticError archive_semantic_error(const archive::ArchiveError& error) {
  return SemanticError{SemanticErrorKind::Archive, error.display()};
}

Result<std::uint64_t, SemanticError> index_snapshot_text(const SemanticServices& services, std::int64_t snapshot_id,
                                                         std::span<const ocr::TextRegion> regions,
                                                         std::string_view joined_text) {
  if (!services.embedder) return unavailable("embedder not loaded");
  const std::vector<SemanticChunk> chunks = build_semantic_chunks(regions, joined_text);
  if (chunks.empty()) return 0;
  const std::int64_t generation = services.embedder->model_generation();
  auto known = find_chunk_ids_by_hash(services.archive, archive::ReadLane::Background, chunks, generation);
  if (!known) return fail(archive_semantic_error(known.error()));

  SnapshotChunkWrite write;
  write.snapshot_id = snapshot_id;
  write.model_generation = generation;
  std::set<ContentHash> embedded;
  for (const SemanticChunk& chunk : chunks) {
    if (const auto found = known->find(chunk.content_hash); found != known->end()) {
      write.existing_links.push_back({found->second, chunk.bbox});
      continue;
    }
    if (!embedded.insert(chunk.content_hash).second) continue;
    auto values = services.embedder->embed_passage(chunk.text);
    if (!values) return fail(values.error());
    auto vector = quantize_embedding(*values);
    if (!vector) return unavailable("embedder returned zero/non-finite vector");
    write.new_chunks.push_back({&chunk, *vector});
  }

  const UuidBytes identity = archive_identity_of(services.archive);
  auto stored = index_snapshot_chunks(services.archive, write);
  if (!stored) return fail(archive_semantic_error(stored.error()));
  if (!stored->stored_vectors.empty()) services.index->append(identity, generation, stored->stored_vectors);
  return stored->link_count;
}

Result<void, SemanticError> embed_app_name(const SemanticServices& services, std::string_view bundle_id,
                                           std::string_view app_name) {
  if (!services.embedder) return unavailable("embedder not loaded");
  auto values = services.embedder->embed_passage(app_name);
  if (!values) return fail(values.error());
  auto vector = quantize_embedding(*values);
  if (!vector) return unavailable("non-finite app name embedding");
  auto upserted = upsert_app_embedding(
      services.archive, {std::string(bundle_id), std::string(app_name), services.embedder->model_generation(), *vector});
  if (!upserted) return fail(archive_semantic_error(upserted.error()));
  return {};
}

}  // namespace vantrel::semantic
