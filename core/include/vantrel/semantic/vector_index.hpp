#pragma once
// The newest stored chunk vectors of one archive in memory, bounded by a byte budget: filled
// by hydration in the background, extended by the indexer, read by every semantic search.
// When it does not hold every stored vector, searches also scan the archive outside its window.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <shared_mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "vantrel/common/uuid.hpp"
#include "vantrel/semantic/storage.hpp"
#include "vantrel/semantic/vectors.hpp"

namespace vantrel::semantic {

// Chunk id, source kind, components and inverse norm: what one entry costs, the map aside.
inline constexpr std::uint64_t kIndexEntryPayloadBytes = 8 + 1 + kVectorDimension + 4;
inline constexpr std::uint64_t kMaxIndexEntries = 748425;
// What the shell gives every index (192 MiB), and reports to the UI.
inline constexpr std::uint64_t kShellIndexBudgetBytes = 201326592;

// The budget's entries: at least 1, at most 748,425.
std::uint64_t index_capacity_for_budget(std::uint64_t budget_bytes);

// One scored chunk.
struct SemanticHit {
  std::uint8_t source_kind = 0;
  std::int64_t chunk_id = 0;
  float score = 0.0f;
  friend bool operator==(const SemanticHit&, const SemanticHit&) = default;
};

// The stored vector's score against the query: inverse norm × Σ qᵢ·xᵢ in 32-bit floats.
float score_components(std::span<const std::int8_t, kVectorDimension> components, float inverse_norm,
                       const Embedding& query);

// The lowest and highest chunk id a hydration loaded.
struct IndexWindow {
  std::int64_t low = 0;
  std::int64_t high = 0;
  friend bool operator==(const IndexWindow&, const IndexWindow&) = default;
};

// Everything the index holds. Built whole by a hydration's archive read, then swapped in.
class VectorIndexContent {
 public:
  // Room for `capacity` entries is set aside at once and never grown; the pages are touched
  // only as entries arrive.
  explicit VectorIndexContent(std::uint64_t capacity = 0);

  [[nodiscard]] std::size_t size() const { return chunk_ids_.size(); }
  [[nodiscard]] std::uint64_t capacity() const { return capacity_; }
  [[nodiscard]] bool full() const { return chunk_ids_.size() >= capacity_; }
  [[nodiscard]] bool contains(std::int64_t chunk_id) const { return positions_.contains(chunk_id); }
  [[nodiscard]] std::int64_t chunk_id(std::size_t i) const { return chunk_ids_[i]; }
  // Adds an entry unless the id is present, the index is full or the inverse norm is unusable.
  bool add(std::int64_t chunk_id, std::uint8_t source_kind, std::span<const std::int8_t, kVectorDimension> components,
           float inverse_norm);

  std::optional<IndexWindow> window;
  std::int64_t model_generation = 0;
  std::optional<UuidBytes> archive_identity;
  bool complete = false;

 private:
  friend class SemanticVectorIndex;
  std::uint64_t capacity_ = 0;
  std::vector<std::int64_t> chunk_ids_;
  std::vector<std::uint8_t> source_kinds_;
  std::vector<std::int8_t> components_;  // 256 per entry, one contiguous buffer
  std::vector<float> inverse_norms_;
  std::unordered_map<std::int64_t, std::uint32_t> positions_;
};

// A hydration's place in the order of hydration starts; only the latest may swap its content in.
struct HydrationTicket {
  std::uint64_t start = 0;
};

class SemanticVectorIndex {
 public:
  explicit SemanticVectorIndex(std::uint64_t capacity) : capacity_(capacity), content_(0) {}
  SemanticVectorIndex(const SemanticVectorIndex&) = delete;
  SemanticVectorIndex& operator=(const SemanticVectorIndex&) = delete;

  [[nodiscard]] std::uint64_t capacity() const { return capacity_; }

  // Empty and incomplete again, with its storage released.
  void clear();
  [[nodiscard]] bool contains(std::int64_t chunk_id) const;
  // Adds freshly stored chunks. Another archive or generation takes over the index (entries
  // kept, no longer complete); a full index stops taking entries and is no longer complete.
  void append(const UuidBytes& archive_identity, std::int64_t model_generation,
              std::span<const StoredChunkVector> entries);

  // Every entry of a kind the mask admits (0xFF: all) scoring at least `min_score` and at least
  // the best score less `margin`, best first (ties: higher chunk id first), at most `k`.
  [[nodiscard]] std::vector<SemanticHit> top_matches(const Embedding& query, float min_score, float margin,
                                                     std::uint64_t k, std::uint8_t kind_mask) const;

  [[nodiscard]] bool is_complete() const;
  [[nodiscard]] std::optional<IndexWindow> window() const;
  [[nodiscard]] std::size_t size() const;

  // Hydration: take a ticket before reading the archive; the content read is swapped in only
  // if no later hydration has started. Entries appended meanwhile (chunk ids above the newest
  // one the read saw) are carried over. False when the content was dropped.
  HydrationTicket begin_hydration();
  bool finish_hydration(HydrationTicket ticket, VectorIndexContent content, std::optional<std::int64_t> newest_read);

 private:
  const std::uint64_t capacity_;
  mutable std::shared_mutex lock_;
  std::uint64_t hydration_starts_ = 0;  // guarded by lock_
  VectorIndexContent content_;
};

}  // namespace vantrel::semantic
