#include "vantrel/shell/annotation_commands.hpp"

#include <filesystem>
#include <system_error>

#include "vantrel/archive/writes.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/semantic/services.hpp"
#include "vantrel/shell/command_guard.hpp"
#include "vantrel/shell/data_root.hpp"
#include "vantrel/shell/media_cache.hpp"
#include "vantrel/speech/voice_audio.hpp"

namespace vantrel::shell {
namespace {

using archive::ArchiveStore;

// The rule of every voice-note removal: only names the check accepts, joined to the audio
// folder; `remove` unlinks the entry itself. The data root is copied under its lock first.
void remove_voice_audio_files(const DesktopAppState& state, const std::vector<std::string>& names) {
  if (names.empty()) return;
  const std::filesystem::path folder = state.data_root.get() / kVoiceAudioFolderName;
  for (const std::string& name : names) {
    if (!speech::is_valid_voice_note_filename(name)) continue;
    std::error_code ignored;
    std::filesystem::remove(folder / name, ignored);
  }
}

}  // namespace

Result<std::vector<archive::NoteSummary>, std::string> handle_list_notes(const DesktopAppState& state,
                                                                        std::uint64_t limit) {
  return run_archive_command(state, [&](const ArchiveStore& store) { return archive::list_notes(store, limit); });
}

Result<std::int64_t, std::string> handle_save_text_note(const DesktopAppState& state, std::string_view filename,
                                                        std::string_view text) {
  return run_archive_command(state, [&](const ArchiveStore& store) {
    archive::NewNote note;
    note.text = std::string(text);
    note.created_at = archive::now_unix_seconds(state.clock);
    if (!trim_white_space(filename).empty()) note.segment_filename = std::string(filename);
    return archive::create_note(store, note);
  });
}

Result<void, std::string> handle_update_note_text(const DesktopAppState& state, std::int64_t note_id,
                                                  std::string_view text) {
  return run_archive_command(state,
                             [&](const ArchiveStore& store) { return archive::update_note_text(store, note_id, text); });
}

Result<bool, std::string> handle_delete_note(const DesktopAppState& state, std::int64_t note_id) {
  auto audio = run_archive_command(state, [&](const ArchiveStore& store) { return archive::delete_note(store, note_id); });
  if (!audio) return fail(std::move(audio.error()));
  if (*audio) remove_voice_audio_files(state, {**audio});
  return true;
}

Result<std::vector<archive::LabelSummary>, std::string> handle_list_labels(
    const DesktopAppState& state, const std::optional<archive::TimelineFilterSpec>& filter) {
  return run_archive_command(state, [&](const ArchiveStore& store) {
    return archive::list_labels_with_counts(store, filter.value_or(archive::TimelineFilterSpec{}));
  });
}

Result<std::int64_t, std::string> handle_create_label(const DesktopAppState& state, std::string_view name,
                                                      std::string_view color) {
  return run_archive_command(state, [&](const ArchiveStore& store) {
    return archive::create_label(store, name, color, archive::now_unix_seconds(state.clock));
  });
}

Result<void, std::string> handle_update_label(const DesktopAppState& state, std::int64_t label_id,
                                              std::string_view name, std::string_view color) {
  return run_archive_command(
      state, [&](const ArchiveStore& store) { return archive::update_label(store, label_id, name, color); });
}

Result<void, std::string> handle_delete_label(const DesktopAppState& state, std::int64_t label_id) {
  return run_archive_command(state, [&](const ArchiveStore& store) { return archive::delete_label(store, label_id); });
}

Result<void, std::string> handle_assign_label(const DesktopAppState& state, std::string_view filename,
                                              std::int64_t label_id) {
  return run_archive_command(state, [&](const ArchiveStore& store) {
    return archive::attach_label_to_segment(store, filename, label_id, archive::now_unix_seconds(state.clock));
  });
}

Result<void, std::string> handle_unassign_label(const DesktopAppState& state, std::string_view filename,
                                                std::int64_t label_id) {
  return run_archive_command(state, [&](const ArchiveStore& store) {
    return archive::detach_label_from_segment(store, filename, label_id);
  });
}

Result<bool, std::string> handle_delete_snapshot(DesktopAppState& state, std::string_view filename) {
  auto outcome =
      run_archive_command(state, [&](const ArchiveStore& store) { return archive::delete_snapshot(store, filename); });
  if (!outcome) return fail(std::move(outcome.error()));
  if (!outcome->deleted) return false;
  clear_media_caches(*state.media_cache);
  purge_deleted_snapshot_media(state, outcome->orphaned_audio_filenames, true);
  return true;
}

Result<archive::SnapshotDeletionImpact, std::string> handle_get_snapshot_deletion_impact(const DesktopAppState& state,
                                                                                         std::string_view filename) {
  return run_archive_command(state,
                             [&](const ArchiveStore& store) { return archive::get_segment_annotations(store, filename); });
}

void purge_deleted_snapshot_media(const DesktopAppState& state, const std::vector<std::string>& audio_filenames,
                                  bool refresh_semantic) {
  remove_voice_audio_files(state, audio_filenames);
  if (refresh_semantic) semantic::refresh_semantic_index(state.semantic);
}

}  // namespace vantrel::shell
