/*
 * Runs the label, note and moment-deletion commands on an archive in a test data root, then checks
 * their answers, the audio files left on disk and the media caches. The fixture makes an audio
 * file and the archive note that names it in two separate steps, so a test has to pass the same
 * file name to both before deleting the note can take the file along. The last test leaves the
 * archive out and hands file names straight to the purge step, which has to decide from the name
 * alone what it may remove.
 */
#include "vantrel/shell/annotation_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "command_fixture.hpp"
#include "vantrel/archive/notes.hpp"
#include "vantrel/shell/data_root.hpp"
#include "vantrel/shell/media_cache.hpp"
#include "vantrel/speech/voice_audio.hpp"
#include "vantrel/testing/files.hpp"

namespace vantrel::shell {
namespace {

namespace fs = std::filesystem;

// All voice files here are written with this one key. The tests look only at whether a file exists
// and never decrypt it.
const std::vector<std::uint8_t> kMasterKey(32, 0x5a);

class AnnotationCommands : public testing::ArchiveCommandTest {
 protected:
  fs::path audio_folder() const { return root() / kVoiceAudioFolderName; }

  // A real encrypted voice-note file in the data root's audio folder.
  void add_voice_file(const std::string& name) {
    const std::vector<std::uint8_t> pcm(3200, 0x11);
    const auto written = speech::write_voice_pcm(audio_folder(), name, pcm, kMasterKey, 1);
    // ASSERT_TRUE returns from this helper only. A failed write marks the test as failed, but the
    // test body still runs on.
    ASSERT_TRUE(written) << speech::format_voice_note_error(written.error());
  }
  // A voice note on `frame` whose audio is `audio`; its id.
  std::int64_t add_voice_note(const std::string& frame, const std::string& audio) {
    archive::NewNote note;
    note.audio_filename = audio;
    note.transcription = "remember the milk";
    note.created_at = 1800000000.0;
    note.audio_key_generation = 1;
    note.segment_filename = frame;
    // The function returns a value, so it cannot use ASSERT_TRUE. On failure the error is reported
    // and the caller carries on with id 0.
    const auto id = archive::create_note(store(), note);
    EXPECT_TRUE(id) << id.error().display();
    return id.value_or(0);
  }
  // Puts one entry into each of the two caches, under the store's current database generation, so
  // cached_entries() then counts 2.
  void fill_media_caches() {
    // The round brackets make four bytes of value 1, not the two bytes 4 and 1.
    const CachedMedia media{std::make_shared<const std::vector<std::uint8_t>>(4, 1), "image/webp"};
    std::lock_guard thumbnails(state_->media_cache->thumbnails_mutex);
    state_->media_cache->thumbnails.insert(store().database_generation(), "a.webp", media);
    std::lock_guard frames(state_->media_cache->frames_mutex);
    state_->media_cache->frames.insert(store().database_generation(), "a.webp", media);
  }
  // Takes the two locks in the same order as fill_media_caches(), thumbnails before frames.
  // Opposite orders could deadlock if the two ever ran at once.
  std::size_t cached_entries() const {
    std::lock_guard thumbnails(state_->media_cache->thumbnails_mutex);
    std::lock_guard frames(state_->media_cache->frames_mutex);
    return state_->media_cache->thumbnails.size() + state_->media_cache->frames.size();
  }
};

TEST_F(AnnotationCommands, LabelsAreMadeRenamedAssignedCountedAndRefusedWithTheArchivesTexts) {
  add_frame("1800000000_a.webp", 1800000000.0);
  add_frame("1800000060_b.webp", 1800000060.0, "exe:browser");

  // Three spaces count as an empty name, so blanks are dropped before the check.
  EXPECT_EQ(handle_create_label(*state_, "   ", "#ff0000").error(), "invalid query or input: label name cannot be empty");
  EXPECT_EQ(handle_update_label(*state_, 4242, "Work", "#ff0000").error(), "invalid query or input: label not found");

  const auto work = handle_create_label(*state_, "Work", "#ff0000");
  ASSERT_TRUE(work) << work.error();
  ASSERT_TRUE(handle_update_label(*state_, *work, "Deep work", "#00ff00"));
  ASSERT_TRUE(handle_assign_label(*state_, "1800000000_a.webp", *work));
  ASSERT_TRUE(handle_assign_label(*state_, "1800000060_b.webp", *work));

  // The id is still the one from creation while name and colour are the updated ones. The count is
  // 2 because both frames carry the label.
  const std::vector<archive::LabelSummary> both = {{*work, "Deep work", "#00ff00", 2}};
  EXPECT_EQ(handle_list_labels(*state_, std::nullopt).value(), both);
  EXPECT_EQ(handle_list_labels(*state_, archive::TimelineFilterSpec{}).value(), both) << "null is the empty filter";
  archive::TimelineFilterSpec browser;
  browser.bundleId = "exe:browser";
  // Only the second frame was added for exe:browser, so the filter brings the count from 2 down to
  // 1. The label itself stays in the list.
  EXPECT_EQ(handle_list_labels(*state_, browser).value()[0].frameCount, 1);

  ASSERT_TRUE(handle_unassign_label(*state_, "1800000060_b.webp", *work));
  EXPECT_EQ(handle_list_labels(*state_, std::nullopt).value()[0].frameCount, 1);
  // The label still hangs on the first frame here, so an assignment does not block deletion.
  ASSERT_TRUE(handle_delete_label(*state_, *work));
  EXPECT_TRUE(handle_list_labels(*state_, std::nullopt).value().empty());
}

TEST_F(AnnotationCommands, ATextNoteLinksToItsFrameUnlessTheNameIsBlank) {
  add_frame("1800000000_a.webp", 1800000000.0);
  const auto linked = handle_save_text_note(*state_, "1800000000_a.webp", "call Ana back");
  ASSERT_TRUE(linked) << linked.error();
  const auto loose = handle_save_text_note(*state_, " \t ", "an idea");
  ASSERT_TRUE(loose) << loose.error();
  ASSERT_TRUE(handle_update_note_text(*state_, *linked, "call Ana back at 5"));

  const auto notes = handle_list_notes(*state_, 200);
  ASSERT_TRUE(notes) << notes.error();
  ASSERT_EQ(notes->size(), 2u);
  // Notes are told apart by id, so the test does not depend on the order of the list.
  for (const archive::NoteSummary& note : *notes) {
    if (note.id == *linked) {
      EXPECT_EQ(note.filename, "1800000000_a.webp");
      EXPECT_EQ(note.text, "call Ana back at 5");
    } else {
      EXPECT_EQ(note.id, *loose);
      EXPECT_EQ(note.filename, "") << "a blank name links nothing";
    }
  }
  // Two notes exist, but only the linked one would go with this moment.
  EXPECT_EQ(handle_get_snapshot_deletion_impact(*state_, "1800000000_a.webp").value().notes.size(), 1u);
  // The second argument caps the list: with two notes stored, a limit of 1 returns one.
  EXPECT_EQ(handle_list_notes(*state_, 1).value().size(), 1u);
}

TEST_F(AnnotationCommands, DeletingANoteAnswersTrueAndTakesItsAudioFile) {
  add_frame("1800000000_a.webp", 1800000000.0);
  add_voice_file("note-1.vtaudio");
  const std::int64_t note = add_voice_note("1800000000_a.webp", "note-1.vtaudio");

  // Deleting is repeatable: an unknown id gets the same answer as a note that was really removed.
  EXPECT_EQ(handle_delete_note(*state_, 999999), true) << "an id no note has";
  EXPECT_EQ(handle_delete_note(*state_, note), true);
  EXPECT_FALSE(fs::exists(audio_folder() / "note-1.vtaudio"));
  EXPECT_TRUE(handle_list_notes(*state_, 200).value().empty());
}

TEST_F(AnnotationCommands, DeletingAnUnknownMomentAnswersFalseAndTouchesNothing) {
  // The caches are filled first so that a deletion that finds nothing can be seen to leave both
  // entries and the web cache alone.
  fill_media_caches();
  EXPECT_EQ(handle_delete_snapshot(*state_, "1800000000_missing.webp"), false);
  EXPECT_EQ(cached_entries(), 2u);
  EXPECT_EQ(host_.cleared_web_caches.load(), 0);
}

TEST_F(AnnotationCommands, DeletingAMomentTakesItsOnlyNotesAudioAndEmptiesTheCaches) {
  add_frame("1800000000_a.webp", 1800000000.0);
  add_frame("1800000060_b.webp", 1800000060.0);
  add_voice_file("only.vtaudio");
  add_voice_file("shared.vtaudio");
  add_voice_note("1800000000_a.webp", "only.vtaudio");
  const std::int64_t shared = add_voice_note("1800000000_a.webp", "shared.vtaudio");
  // This second link is what keeps the shared note and its audio when the first moment goes. The
  // other note has no link but the one to the deleted moment.
  ASSERT_TRUE(archive::attach_note_to_segment(store(), "1800000060_b.webp", shared, 1800000001.0));
  fill_media_caches();

  EXPECT_EQ(handle_delete_snapshot(*state_, "1800000000_a.webp"), true);
  EXPECT_FALSE(fs::exists(audio_folder() / "only.vtaudio"));
  EXPECT_TRUE(fs::exists(audio_folder() / "shared.vtaudio")) << "its note still hangs on another moment";
  EXPECT_EQ(cached_entries(), 0u);
  EXPECT_EQ(host_.cleared_web_caches.load(), 1);
  EXPECT_EQ(handle_list_notes(*state_, 200).value().size(), 1u);
  // Asking about a moment that is already gone gives an empty impact, not an error.
  EXPECT_TRUE(handle_get_snapshot_deletion_impact(*state_, "1800000000_a.webp").value().notes.empty());
}

TEST_F(AnnotationCommands, PurgingRemovesOnlyNamesTheVoiceCheckAcceptsAndNeverALinksTarget) {
  fs::create_directories(audio_folder() / "sub");
  add_voice_file("gone.vtaudio");
  add_voice_file("UPPER.VTAUDIO");
  // This file lies outside the audio folder but can be reached from it in two ways, through
  // link.vtaudio and through "../settings-copy.vtaudio". The purge is given both names.
  const fs::path outside = root() / "settings-copy.vtaudio";
  vantrel::testing::put_text(outside, "precious");
  fs::create_symlink(outside, audio_folder() / "link.vtaudio");
  vantrel::testing::put_text(audio_folder() / "notes.txt", "kept");
  vantrel::testing::put_text(audio_folder() / "sub" / "deep.vtaudio", "kept");
  vantrel::testing::put_text(audio_folder() / ".vtaudio", "kept: its name is too short");
  // A non-empty folder of a valid name cannot be removed; the failure is ignored.
  fs::create_directories(audio_folder() / "folder.vtaudio" / "inside");

  // The names cover what may be removed (both letter cases of the ending, and a link), what the
  // name check must refuse (another ending, a path with a separator, a bare ending), and what
  // passes by its name but cannot be removed (a missing file, a full folder). One bad name must
  // not stop the others.
  purge_deleted_snapshot_media(*state_,
                               {"gone.vtaudio", "UPPER.VTAUDIO", "link.vtaudio", "notes.txt", "sub/deep.vtaudio",
                                "../settings-copy.vtaudio", ".vtaudio", "missing.vtaudio", "folder.vtaudio"},
                               false);

  EXPECT_FALSE(fs::exists(audio_folder() / "gone.vtaudio"));
  EXPECT_FALSE(fs::exists(audio_folder() / "UPPER.VTAUDIO"));
  // is_symlink looks at the link itself. exists would follow it and also answer false for a link
  // left dangling after its target was deleted.
  EXPECT_FALSE(fs::is_symlink(audio_folder() / "link.vtaudio"));
  EXPECT_EQ(vantrel::testing::file_text(outside), "precious");
  EXPECT_TRUE(fs::exists(audio_folder() / "notes.txt"));
  EXPECT_TRUE(fs::exists(audio_folder() / "sub" / "deep.vtaudio"));
  EXPECT_TRUE(fs::exists(audio_folder() / ".vtaudio"));
  EXPECT_TRUE(fs::exists(audio_folder() / "folder.vtaudio" / "inside"));
}

}  // namespace
}  // namespace vantrel::shell
