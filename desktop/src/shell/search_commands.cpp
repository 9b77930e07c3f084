#include "vantrel/shell/search_commands.hpp"

#include <algorithm>
#include <vector>

#include "vantrel/archive/media.hpp"
#include "vantrel/archive/search.hpp"
#include "vantrel/archive/timeline.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/shell/app_lock.hpp"
#include "vantrel/shell/command_guard.hpp"

namespace vantrel::shell {
namespace {

constexpr std::string_view kArchiveSearchErrorPrefix = "archive error during semantic operation: ";
constexpr std::uint64_t kMaxSearchLimit = 2000;

// The keyword search: the query trimmed (blank: no hits, no search), the limit within 1..2000.
Result<std::vector<archive::ArchiveSearchHit>, std::string> keyword_search(const archive::ArchiveStore& store,
                                                                           std::string_view query,
                                                                           const archive::TimelineFilterSpec& filter,
                                                                           std::uint64_t limit) {
  const std::string_view text = trim_white_space(query);
  if (text.empty()) return std::vector<archive::ArchiveSearchHit>{};
  auto hits = archive::search_archive(store, text, filter, std::clamp<std::uint64_t>(limit, 1, kMaxSearchLimit));
  if (!hits) return fail(std::string(kArchiveSearchErrorPrefix) + hits.error().display());
  return std::move(*hits);
}

records::SearchHit exact_hit(archive::ArchiveSearchHit hit) {
  return records::SearchHit{hit.snapshot_id,     std::move(hit.filename),         hit.start_time, "exact",
                            std::move(hit.match_sources), std::move(hit.text), std::move(hit.highlight_regions)};
}

// The hits' frames, oldest first; empty without an archive or when the read fails.
std::vector<archive::SnapshotRow> matching_frames(const DesktopAppState& state,
                                                  const std::vector<records::SearchHit>& hits) {
  const std::optional<archive::ArchiveStore> store = state.archive.get();
  if (!store || hits.empty()) return {};
  std::vector<std::int64_t> ids;
  ids.reserve(hits.size());
  for (const records::SearchHit& hit : hits) ids.push_back(hit.snapshot_id);
  return archive::get_snapshots_by_ids(*store, ids).value_or(std::vector<archive::SnapshotRow>{});
}

}  // namespace

Result<records::SearchResults, std::string> handle_search_timeline(const DesktopAppState& state, std::string_view query,
                                                                   std::string_view mode, std::uint64_t limit,
                                                                   const std::optional<archive::TimelineFilterSpec>& filter) {
  if (auto unlocked = refuse_while_app_locked(state); !unlocked) return fail(std::move(unlocked.error()));
  // Searching by meaning needs the semantic services, which no archive has installed here.
  if (ascii_lowercase(mode) != "exact") return fail(std::string(kSearchServiceUnavailable));
  const std::optional<archive::ArchiveStore> store = state.archive.get();
  if (!store) return fail(std::string(kSearchServiceUnavailable));
  auto hits = keyword_search(*store, query, filter.value_or(archive::TimelineFilterSpec{}), limit);
  if (!hits) return fail(std::move(hits.error()));
  records::SearchResults results;
  for (archive::ArchiveSearchHit& hit : *hits) results.hits.push_back(exact_hit(std::move(hit)));
  results.matching_frames = matching_frames(state, results.hits);
  return results;
}

Result<std::optional<std::string>, std::string> handle_get_frame_ocr_text(const DesktopAppState& state,
                                                                          std::string_view filename) {
  return run_archive_command(state,
                             [&](const archive::ArchiveStore& store) { return archive::get_ocr_text(store, filename); });
}

}  // namespace vantrel::shell
