/*
 * Holds quantized chunk vectors in memory and finds the best matches for a query by scoring the
 * admitted entries one after another. Entries lie in parallel arrays that share one position, and
 * a shared lock lets searches run side by side while changes are exclusive. A bulk load takes a
 * ticket from begin_hydration, fills its own content and hands it to finish_hydration, which
 * refuses it if a clear or a newer start came in between. Chunks appended during the load are
 * carried over into the new content.
 */
#include "vantrel/semantic/vector_index.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantrel::semantic {
namespace {

// Each bit of the mask admits one kind. Mask 5 admits kind 2, since 5 >> 2 is 1, but not kind 1,
// since 5 >> 1 is 2 and its low bit is 0. The value 0xFF skips the bit test and admits every kind.
bool kind_admitted(std::uint8_t kind, std::uint8_t mask) { return mask == 0xFF || ((mask >> (kind & 7)) & 1) != 0; }

// Equal scores are ordered by the higher chunk id, which keeps the result order repeatable.
bool better(const SemanticHit& a, const SemanticHit& b) {
  return a.score > b.score || (a.score == b.score && a.chunk_id > b.chunk_id);
}

}  // namespace

// Even a budget of 0 yields room for one entry.
std::uint64_t index_capacity_for_budget(std::uint64_t budget_bytes) {
  return std::clamp<std::uint64_t>(budget_bytes / kIndexEntryPayloadBytes, 1, kMaxIndexEntries);
}

// Multiplying by the inverse norm scales the stored components to unit length, so the result is
// the cosine similarity if the query has unit length too.
float score_components(std::span<const std::int8_t, kVectorDimension> components, float inverse_norm,
                       const Embedding& query) {
  const std::int8_t* q = components.data();
  const float* x = query.data();
#if defined(__SSE2__)
  // Sixteen components at a time: widened to 32-bit integers (each unpack doubles a lane, the
  // arithmetic shift keeps the sign), converted to floats and multiplied into four sums.
  __m128 sums[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
  // Loads whole blocks of sixteen, so kVectorDimension must be a multiple of 16 or the last load
  // would run past both arrays.
  for (std::size_t i = 0; i < kVectorDimension; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i));
    // Unpacking a register with itself puts each byte in the upper half of its lane, and the shift
    // brings it down with its sign: 0xFE becomes 0xFEFE, then 0xFFFE, which is still -2.
    const __m128i low = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
    const __m128i high = _mm_srai_epi16(_mm_unpackhi_epi8(bytes, bytes), 8);
    const __m128i words[4] = {_mm_unpacklo_epi16(low, low), _mm_unpackhi_epi16(low, low),
                              _mm_unpacklo_epi16(high, high), _mm_unpackhi_epi16(high, high)};
    for (int k = 0; k < 4; ++k) {
      const __m128 widened = _mm_cvtepi32_ps(_mm_srai_epi32(words[k], 16));
      sums[k] = _mm_add_ps(sums[k], _mm_mul_ps(widened, _mm_loadu_ps(x + i + 4 * static_cast<std::size_t>(k))));
    }
  }
  // The aligned store requires a 16-byte boundary. The lanes are added in another order than in
  // the scalar loop, so the last bits of the two results may differ.
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, _mm_add_ps(_mm_add_ps(sums[0], sums[1]), _mm_add_ps(sums[2], sums[3])));
  const float total = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#else
  float total = 0.0f;
  for (std::size_t i = 0; i < kVectorDimension; ++i) total += static_cast<float>(q[i]) * x[i];
#endif
  return inverse_norm * total;
}

// Reserves room for the full capacity at once, so the arrays do not grow again while entries are
// added up to it.
VectorIndexContent::VectorIndexContent(std::uint64_t capacity) : capacity_(capacity) {
  chunk_ids_.reserve(capacity);
  source_kinds_.reserve(capacity);
  components_.reserve(capacity * kVectorDimension);
  inverse_norms_.reserve(capacity);
}

// Refuses an entry when full, when its id is already held, or when its inverse norm is not finite
// and positive. All checks come before the first change, so a refusal leaves the arrays in step.
bool VectorIndexContent::add(std::int64_t chunk_id, std::uint8_t source_kind,
                             std::span<const std::int8_t, kVectorDimension> components, float inverse_norm) {
  if (full() || positions_.contains(chunk_id)) return false;
  if (!std::isfinite(inverse_norm) || !(inverse_norm > 0.0f)) return false;
  // The position is the current count, so it must be recorded before the id is pushed.
  positions_.emplace(chunk_id, static_cast<std::uint32_t>(chunk_ids_.size()));
  chunk_ids_.push_back(chunk_id);
  source_kinds_.push_back(source_kind);
  components_.insert(components_.end(), components.begin(), components.end());
  inverse_norms_.push_back(inverse_norm);
  return true;
}

void SemanticVectorIndex::clear() {
  const std::unique_lock lock(lock_);
  content_ = VectorIndexContent(0);  // the old buffers are freed here, not kept for reuse
  ++hydration_starts_;               // a hydration still reading must not bring the old entries back
}

bool SemanticVectorIndex::contains(std::int64_t chunk_id) const {
  const std::shared_lock lock(lock_);
  return content_.contains(chunk_id);
}

void SemanticVectorIndex::append(const UuidBytes& archive_identity, std::int64_t model_generation,
                                 std::span<const StoredChunkVector> entries) {
  const std::unique_lock lock(lock_);
  if (content_.capacity_ == 0) {
    // New or cleared, so empty: its room is set aside now.
    VectorIndexContent fresh(capacity_);
    // A fresh content starts without these labels, so they are carried over before it replaces the
    // old one.
    fresh.window = content_.window;
    fresh.model_generation = content_.model_generation;
    fresh.archive_identity = content_.archive_identity;
    content_ = std::move(fresh);
  }
  if (content_.archive_identity != archive_identity || content_.model_generation != model_generation) {
    content_.archive_identity = archive_identity;
    content_.model_generation = model_generation;
    content_.complete = false;
  }
  for (const StoredChunkVector& entry : entries) {
    // Checked before the full test, so sending a held chunk again does not mark a full index as
    // incomplete.
    if (content_.contains(entry.chunk_id)) continue;
    if (content_.full()) {
      // From here on some stored chunk is absent from the index, so it can no longer claim to be
      // complete. The rest of the batch is dropped.
      content_.complete = false;
      return;
    }
    content_.add(entry.chunk_id, entry.source_kind, entry.vector.components(), entry.vector.inverse_norm());
  }
}

// Returns at most k hits that reach min_score and lie within `margin` of the best score. With
// min_score 0.3, margin 0.1 and the scores 0.5, 0.7, 0.55, the first is kept, the second lifts the
// cut to 0.6, the third is skipped, and the final pass removes the first.
std::vector<SemanticHit> SemanticVectorIndex::top_matches(const Embedding& query, float min_score, float margin,
                                                          std::uint64_t k, std::uint8_t kind_mask) const {
  const std::shared_lock lock(lock_);
  std::vector<SemanticHit> hits;
  if (kind_mask == 0 || k == 0 || content_.size() == 0) return hits;
  float best = -std::numeric_limits<float>::infinity();
  float running_cut = min_score;
  const std::int8_t* components = content_.components_.data();
  for (std::size_t i = 0; i < content_.size(); ++i) {
    const std::uint8_t kind = content_.source_kinds_[i];
    if (!kind_admitted(kind, kind_mask)) continue;
    const float score = score_components(
        std::span<const std::int8_t, kVectorDimension>(components + i * kVectorDimension, kVectorDimension),
        content_.inverse_norms_[i], query);
    if (score < running_cut) continue;
    if (score > best) {
      best = score;
      running_cut = std::max(min_score, score - margin);
    }
    // A kind above 2 still raises the best score, and with it the cut, but is not returned as a
    // hit.
    if (kind <= 2) hits.push_back({kind, content_.chunk_ids_[i], score});
  }
  // If no entry was admitted, `best` is still minus infinity.
  if (!std::isfinite(best) || best < min_score) return {};
  const float cut = std::max(min_score, best - margin);
  // Hits collected before the best score was found passed a lower cut, so they are tested again.
  std::erase_if(hits, [&](const SemanticHit& hit) { return hit.score < cut; });
  std::ranges::stable_sort(hits, better);
  // Cut to k only after sorting, so the strongest hits are the ones that stay.
  if (hits.size() > k) hits.resize(static_cast<std::size_t>(k));
  return hits;
}

bool SemanticVectorIndex::is_complete() const {
  const std::shared_lock lock(lock_);
  return content_.complete;
}

std::optional<IndexWindow> SemanticVectorIndex::window() const {
  const std::shared_lock lock(lock_);
  return content_.window;
}

std::size_t SemanticVectorIndex::size() const {
  const std::shared_lock lock(lock_);
  return content_.size();
}

HydrationTicket SemanticVectorIndex::begin_hydration() {
  const std::unique_lock lock(lock_);
  // Each start outdates the tickets before it: after two starts only the second ticket can finish.
  return {++hydration_starts_};
}

bool SemanticVectorIndex::finish_hydration(HydrationTicket ticket, VectorIndexContent content,
                                           std::optional<std::int64_t> newest_read) {
  const std::unique_lock lock(lock_);
  // Compared under the same lock as the swap below, so no clear can slip in between.
  if (ticket.start != hydration_starts_) return false;
  // Chunks stored after the read began have higher ids than any it saw; keep them.
  if (content_.archive_identity == content.archive_identity && content_.model_generation == content.model_generation) {
    for (std::size_t i = 0; i < content_.size(); ++i) {
      const std::int64_t id = content_.chunk_ids_[i];
      // Up to `newest_read` the loaded content decides: with 90, an old entry 88 that it lacks is
      // dropped, while 91 is kept. Without a newest id, nothing was read and every old entry is a
      // candidate.
      if ((newest_read && id <= *newest_read) || content.contains(id)) continue;
      if (content.full()) {
        content.complete = false;
        break;
      }
      content.add(id, content_.source_kinds_[i],
                  std::span<const std::int8_t, kVectorDimension>(content_.components_.data() + i * kVectorDimension,
                                                                 kVectorDimension),
                  content_.inverse_norms_[i]);
    }
  }
  content_ = std::move(content);
  return true;
}

}  // namespace vantrel::semantic
