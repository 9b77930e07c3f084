#include "vantrel/shell/search_commands.hpp"

#include <vector>

#include "vantrel/archive/media.hpp"
#include "vantrel/archive/timeline.hpp"
#include "vantrel/semantic/search.hpp"
#include "vantrel/shell/app_lock.hpp"
#include "vantrel/shell/command_guard.hpp"

namespace vantrel::shell {
namespace {

records::SearchHit search_hit(semantic::TimelineSearchHit hit, std::string_view matched_mode) {
  return records::SearchHit{hit.snapshot_id,
                            std::move(hit.filename),
                            hit.start_time,
                            std::string(matched_mode),
                            std::move(hit.match_sources),
                            std::move(hit.snippet),
                            std::move(hit.highlight_regions)};
}

// The hits' frames, oldest first, read with the archive slot held; empty without an archive or
// when the read fails.
std::vector<archive::SnapshotRow> matching_frames(const DesktopAppState& state,
                                                  const std::vector<records::SearchHit>& hits) {
  if (hits.empty()) return {};
  std::vector<std::int64_t> ids;
  ids.reserve(hits.size());
  for (const records::SearchHit& hit : hits) ids.push_back(hit.snapshot_id);
  return state.archive.read([&](const std::optional<archive::ArchiveStore>& store) {
    if (!store) return std::vector<archive::SnapshotRow>{};
    return archive::get_snapshots_by_ids(*store, ids).value_or(std::vector<archive::SnapshotRow>{});
  });
}

}  // namespace

Result<records::SearchResults, std::string> handle_search_timeline(const DesktopAppState& state, std::string_view query,
                                                                   std::string_view mode, std::uint64_t limit,
                                                                   const std::optional<archive::TimelineFilterSpec>& filter) {
  if (auto unlocked = refuse_while_app_locked(state); !unlocked) return fail(std::move(unlocked.error()));
  auto answer = semantic::answer_search_command(state.semantic, query, mode,
                                                filter.value_or(archive::TimelineFilterSpec{}), limit);
  if (!answer) return fail(std::move(answer.error()));
  records::SearchResults results;
  results.smart_exact_fallback = answer->smart_exact_fallback;
  results.hits.reserve(answer->hits.size());
  for (std::size_t i = 0; i < answer->hits.size(); ++i) {
    results.hits.push_back(search_hit(std::move(answer->hits[i]), answer->matched_modes[i]));
  }
  results.matching_frames = matching_frames(state, results.hits);
  return results;
}

Result<std::optional<std::string>, std::string> handle_get_frame_ocr_text(const DesktopAppState& state,
                                                                          std::string_view filename) {
  return run_archive_command(state,
                             [&](const archive::ArchiveStore& store) { return archive::get_ocr_text(store, filename); });
}

}  // namespace vantrel::shell
