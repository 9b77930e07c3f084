#pragma once
// What the OCR indexer asks of semantic search: embedding a frame's text and an
// application's name. Failures are reported but the indexer ignores them.

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "vantrel/common/result.hpp"
#include "vantrel/ocr/text_region.hpp"

namespace vantrel::runtime {

class SemanticEmbedder {
 public:
  virtual ~SemanticEmbedder() = default;
  // Chunks the frame's text by its regions and stores embeddings of the chunks not stored yet.
  virtual Result<void, MessageError> index_snapshot_text(std::int64_t snapshot_id,
                                                         const std::vector<ocr::TextRegion>& regions,
                                                         std::string_view text) = 0;
  // Embeds the application's name and stores it under its bundle id.
  virtual Result<void, MessageError> embed_app_name(std::string_view bundle_id, std::string_view app_name) = 0;
};

// The loaded embedder, or none; readers hold the lock (shared) for as long as they use it.
struct SemanticEmbedderSlot {
  std::shared_mutex lock;
  std::unique_ptr<SemanticEmbedder> embedder;
};

}  // namespace vantrel::runtime
