#pragma once
// Search by meaning, and the timeline search that answers in exact, meaning and smart modes.
// A query is embedded, scored against the index (and the archive where the index is
// incomplete) and against application names; the best chunks that reach a visible frame
// passing the user's filter become hits, newest frame first, each with a snippet and the text
// regions to highlight.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/archive/search.hpp"
#include "vantrel/archive/sqlite.hpp"
#include "vantrel/archive/timeline_filter.hpp"
#include "vantrel/common/result.hpp"
#include "vantrel/ocr/text_region.hpp"
#include "vantrel/semantic/error.hpp"
#include "vantrel/semantic/services.hpp"

namespace vantrel::semantic {

inline constexpr float kMinChunkScore = 0.71f;
inline constexpr float kChunkScoreMargin = 0.035f;
inline constexpr std::uint64_t kMaxChunkCandidates = 500;
inline constexpr float kMinAppScore = 0.81f;
inline constexpr std::size_t kMaxMatchingApps = 32;
inline constexpr std::int64_t kFramesPerMatchingApp = 64;
inline constexpr std::size_t kHydrationBatch = 500;
inline constexpr float kHighlightTolerance = 0.015f;
inline constexpr double kHighlightOverlap = 0.35;
inline constexpr std::size_t kMaxHighlightRegions = 256;
inline constexpr std::size_t kSnippetCharacters = 180;
inline constexpr std::uint64_t kMaxSearchLimit = 2000;

struct TimelineSearchHit {
  std::int64_t snapshot_id = 0;
  std::string filename;
  double start_time = 0.0;
  // "semanticOcr", "semanticAppName", or the keyword search's names ("ocr", "typedNote", …).
  std::vector<std::string> match_sources;
  std::string snippet;
  std::vector<ocr::TextRegion> highlight_regions;
  bool exact_match = false;
  bool semantic_match = false;
  friend bool operator==(const TimelineSearchHit&, const TimelineSearchHit&) = default;
};

// The semantic half: at most `limit` hits, newest first. The query is trimmed and the limit
// clamped by the caller.
Result<std::vector<TimelineSearchHit>, SemanticError> semantic_search(const SemanticServices& services,
                                                                      std::string_view query,
                                                                      const archive::TimelineFilterSpec& filter,
                                                                      std::uint64_t limit);

// Stored chunks of `generation` that the index lacks (outside its window, not appended to it),
// scoring at least 0.71, in descending chunk id.
archive::ArchiveResult<std::vector<SemanticHit>> load_chunk_vectors(const SemanticServices& services,
                                                                    archive::ReadLane lane, const Embedding& query,
                                                                    std::optional<IndexWindow> window,
                                                                    std::int64_t generation);

// Bundle ids whose name scores at least 0.81, best first, at most 32.
archive::ArchiveResult<std::vector<std::string>> load_app_embeddings(const SemanticServices& services,
                                                                     archive::ReadLane lane, std::int64_t generation,
                                                                     const Embedding& query);

struct HitHydrationRequest {
  std::vector<SemanticHit> candidates;  // best first
  archive::TimelineFilterSpec filter;
  std::vector<std::string> bundle_ids;  // matching applications, best first
  std::uint64_t limit = 0;
};

// Frames of the request: the best candidates that reach a visible frame passing the filter (the
// relative margin and the 500-candidate limit are taken over those alone), and the newest
// frames of each matching application.
archive::ArchiveResult<std::vector<TimelineSearchHit>> lease_and_hydrate_hits(const SemanticServices& services,
                                                                              archive::ReadLane lane,
                                                                              const HitHydrationRequest& request);
archive::ArchiveResult<std::vector<TimelineSearchHit>> hydrate_semantic_hits(archive::Connection& connection,
                                                                             const HitHydrationRequest& request);

struct ChunkMatch {
  float score = 0.0f;
  std::optional<ChunkBox> box;
};

// The OCR regions that the frame's best chunks cover (each once), or the chunk boxes where they
// cover none; at most 256.
std::vector<ocr::TextRegion> semantic_highlight_regions(std::span<const ocr::TextRegion> ocr_regions,
                                                        std::span<const ChunkMatch> matches);

enum class SearchMode { Smart, Exact, Meaning };

// "exact" and "meaning" in any ASCII letter case; anything else is the smart mode.
SearchMode parse_search_mode(std::string_view mode);

struct TimelineSearchOutcome {
  std::vector<TimelineSearchHit> hits;
  bool smart_fallback = false;  // smart mode answered without its semantic half
};

TimelineSearchHit archive_hit_to_search_hit(const archive::ArchiveSearchHit& hit);

Result<TimelineSearchOutcome, SemanticError> run_timeline_search(const SemanticServices& services, std::string_view query,
                                                                 SearchMode mode,
                                                                 const archive::TimelineFilterSpec& filter,
                                                                 std::uint64_t limit);

// "meaning" for a hit found by meaning alone, else "smartExactFallback" when the semantic half
// failed, else "exact".
std::string_view matched_mode_label(const TimelineSearchHit& hit, bool smart_fallback);

struct SearchCommandAnswer {
  std::vector<TimelineSearchHit> hits;
  std::vector<std::string_view> matched_modes;  // one per hit
  bool smart_exact_fallback = false;
};

// The search command's body on the slot (read lock held throughout): "Search service
// unavailable" while no archive is open, else the search's error text.
Result<SearchCommandAnswer, std::string> answer_search_command(const SemanticSlot& slot, std::string_view query,
                                                               std::string_view mode,
                                                               const archive::TimelineFilterSpec& filter,
                                                               std::uint64_t limit);

}  // namespace vantrel::semantic
