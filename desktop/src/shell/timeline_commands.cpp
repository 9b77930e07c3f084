#include "vantrel/shell/timeline_commands.hpp"

#include "vantrel/shell/command_guard.hpp"

namespace vantrel::shell {
namespace {

using archive::ArchiveStore;

archive::TimelineFilterSpec filter_or_empty(const OptionalFilter& filter) {
  return filter.value_or(archive::TimelineFilterSpec{});
}

}  // namespace

Result<std::vector<archive::AppFacet>, std::string> handle_list_captured_apps(const DesktopAppState& state,
                                                                             const OptionalFilter& filter) {
  return run_archive_command(
      state, [&](const ArchiveStore& store) { return archive::list_app_facets(store, filter_or_empty(filter)); });
}

Result<archive::TimelinePage, std::string> handle_list_timeline_window(const DesktopAppState& state,
                                                                      std::uint64_t offset, std::uint64_t limit,
                                                                      const archive::TimelineFilterSpec& filter) {
  return run_archive_command(
      state, [&](const ArchiveStore& store) { return archive::list_timeline_page(store, offset, limit, filter); });
}

Result<archive::TimelinePage, std::string> handle_list_timeline_window_tail(const DesktopAppState& state,
                                                                           std::uint64_t limit,
                                                                           const archive::TimelineFilterSpec& filter) {
  return run_archive_command(
      state, [&](const ArchiveStore& store) { return archive::list_timeline_tail_page(store, limit, filter); });
}

Result<archive::TemporalContext, std::string> handle_get_temporal_context(const DesktopAppState& state,
                                                                         double anchor_timestamp,
                                                                         double window_seconds,
                                                                         const OptionalFilter& filter) {
  return run_archive_command(state, [&](const ArchiveStore& store) {
    return archive::summarize_time_window(store, anchor_timestamp, window_seconds, filter_or_empty(filter));
  });
}

Result<std::uint64_t, std::string> handle_preview_backup_count(const DesktopAppState& state,
                                                               std::optional<double> range_start,
                                                               std::optional<double> range_end) {
  return run_archive_command(state, [&](const ArchiveStore& store) {
    return archive::count_snapshots_by_time(store, range_start, range_end);
  });
}

Result<std::optional<archive::LocatedSnapshot>, std::string> handle_find_frame_by_filename(
    const DesktopAppState& state, std::string_view filename, const OptionalFilter& filter) {
  return run_archive_command(state, [&](const ArchiveStore& store) {
    return archive::locate_snapshot_by_filename(store, filename, filter_or_empty(filter));
  });
}

Result<std::optional<archive::LocatedSnapshot>, std::string> handle_find_frame_for_timestamp(
    const DesktopAppState& state, double target_unix, const OptionalFilter& filter) {
  return run_archive_command(state, [&](const ArchiveStore& store) {
    return archive::locate_snapshot_at_time(store, target_unix, filter_or_empty(filter));
  });
}

}  // namespace vantrel::shell
