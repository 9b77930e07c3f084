#pragma once
// The bodies of the label, note and moment commands: each passes the command guard, runs one
// archive operation on the handles it took and answers the result or the error's text.
// Deleting a moment (or a note) also removes the voice-note audio that hung on it, empties
// the media caches and has the semantic index load its vectors again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/archive/labels.hpp"
#include "vantrel/archive/notes.hpp"
#include "vantrel/archive/timeline_filter.hpp"
#include "vantrel/common/result.hpp"
#include "vantrel/shell/app_state.hpp"

namespace vantrel::shell {

// Notes, newest first; the archive keeps `limit` within 1..500.
Result<std::vector<archive::NoteSummary>, std::string> handle_list_notes(const DesktopAppState& state,
                                                                        std::uint64_t limit);
// A typed note, linked to the frame `filename` in the note's own transaction unless the name is
// blank after trimming (then it links nothing); the new note's id.
Result<std::int64_t, std::string> handle_save_text_note(const DesktopAppState& state, std::string_view filename,
                                                        std::string_view text);
Result<void, std::string> handle_update_note_text(const DesktopAppState& state, std::int64_t note_id,
                                                  std::string_view text);
// True also when no note has the id; its audio file goes when the name is a valid one.
Result<bool, std::string> handle_delete_note(const DesktopAppState& state, std::int64_t note_id);

// Labels with their frame counts under the filter (none: the empty filter).
Result<std::vector<archive::LabelSummary>, std::string> handle_list_labels(
    const DesktopAppState& state, const std::optional<archive::TimelineFilterSpec>& filter);
Result<std::int64_t, std::string> handle_create_label(const DesktopAppState& state, std::string_view name,
                                                      std::string_view color);
Result<void, std::string> handle_update_label(const DesktopAppState& state, std::int64_t label_id,
                                              std::string_view name, std::string_view color);
Result<void, std::string> handle_delete_label(const DesktopAppState& state, std::int64_t label_id);
Result<void, std::string> handle_assign_label(const DesktopAppState& state, std::string_view filename,
                                              std::int64_t label_id);
Result<void, std::string> handle_unassign_label(const DesktopAppState& state, std::string_view filename,
                                                std::int64_t label_id);

// Whether a frame of that name was deleted. After a deletion the media caches (with the web
// view's) are emptied and what the frame took with it is purged; when nothing
// was deleted, nothing else is touched.
Result<bool, std::string> handle_delete_snapshot(DesktopAppState& state, std::string_view filename);
Result<archive::SnapshotDeletionImpact, std::string> handle_get_snapshot_deletion_impact(const DesktopAppState& state,
                                                                                         std::string_view filename);

// After frames were deleted: removes each audio file whose name the voice-note check accepts
// from the data root's "audio" folder (the entry itself, never what a link points at; a
// refused name is skipped, a failed removal ignored), and with `refresh_semantic` empties the
// semantic index and loads its vectors again while semantic services are present.
void purge_deleted_snapshot_media(const DesktopAppState& state, const std::vector<std::string>& audio_filenames,
                                  bool refresh_semantic);

}  // namespace vantrel::shell
