// Notes with their full-text rows and links; labels with their names, links and counts.

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <cstring>

#include "archive_fixture.hpp"
#include "vantrel/archive/labels.hpp"
#include "vantrel/archive/notes.hpp"

namespace vantrel::archive {
namespace {

using testing::ArchiveTest;

// Checks that notes and labels stay consistent with the rows that depend on them: full-text rows,
// links to frames, and counts. The tests write through the archive functions and then look into
// the tables with plain SQL, so a leftover row shows even when the call reported success. Failures
// are provoked inside the database, by a trigger or by the authorizer set in
// refuse_audio_name_reads, to prove that a write which fails partway leaves nothing changed. A
// refusal set that way stays on the connection until it is lifted.
class NotesTest : public ArchiveTest {
 protected:
  // Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
  // that returns one. A failed creation is reported here and gives -1.
  std::int64_t note(NewNote n) {
    auto r = create_note(store(), n);
    EXPECT_TRUE(r) << (r ? "" : r.error().display());
    return r ? *r : -1;
  }
  std::int64_t index_rows(const std::string& table, std::int64_t id) {
    return query_int("SELECT COUNT(*) FROM " + table + " WHERE note_id = " + std::to_string(id));
  }
  // Makes every read of notes.audio_filename on the write connection fail, as a broken or
  // busy database would; the other statements run as usual.
  void refuse_audio_name_reads(bool refuse) {
    // The lock covers only the change of authorizer and ends with this function, so the archive
    // calls made afterwards can take the write state themselves. The authorizer itself stays in
    // force.
    auto state = store().lock_write_state();
    sqlite3* db = state->write_connection.raw();
    if (!refuse) {
      sqlite3_set_authorizer(db, nullptr, nullptr);
      return;
    }
    sqlite3_set_authorizer(
        db,
        [](void*, int action, const char* table, const char* column, const char*, const char*) {
          // SQLite passes null names for some actions, and strcmp on null is undefined, so the
          // null tests must come before the comparisons.
          const bool audio_name = action == SQLITE_READ && table != nullptr && column != nullptr &&
                                  std::strcmp(table, "notes") == 0 && std::strcmp(column, "audio_filename") == 0;
          // SQLITE_DENY makes preparing the statement fail. SQLITE_IGNORE would let it run and
          // read the column as NULL, which would look just like a note without audio.
          return audio_name ? SQLITE_DENY : SQLITE_OK;
        },
        nullptr);
  }
};

TEST_F(NotesTest, CreatingKeepsTheIndexRowsInStepWithTheNote) {
  struct Case {
    NewNote note;
    std::int64_t text_rows, transcription_rows, is_transcribed;
  };
  // An index row depends on text that is more than whitespace. The last case has audio and a
  // transcription of only a space and a tab, so it gets no transcription row and is not marked as
  // transcribed.
  const std::vector<Case> cases = {
      {{"  meeting notes ", std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt}, 1, 0, 0},
      {{"   ", std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt}, 0, 0, 0},
      {{std::nullopt, "a.vtaudio", "spoken words", 1.0, 3, std::nullopt}, 0, 1, 1},
      {{std::nullopt, "b.vtaudio", " \t", 1.0, 3, std::nullopt}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const std::int64_t id = note(c.note);
    EXPECT_EQ(index_rows("fts_note_text", id), c.text_rows);
    EXPECT_EQ(index_rows("fts_note_transcription", id), c.transcription_rows);
    EXPECT_EQ(query_int("SELECT is_transcribed FROM notes WHERE id = " + std::to_string(id)), c.is_transcribed);
  }
  // Text is stored unchanged, spaces and all.
  EXPECT_EQ(query_text("SELECT text FROM notes ORDER BY id LIMIT 1"), "  meeting notes ");
  EXPECT_EQ(query_int("SELECT audio_key_generation FROM notes WHERE audio_filename = 'a.vtaudio'"), 3);
}

TEST_F(NotesTest, NoteCreatedForAFrameIsLinkedInTheSameTransaction) {
  add_frame("a.webp", 1.0);
  const std::int64_t id = note({"linked", std::nullopt, std::nullopt, 5.0, std::nullopt, "a.webp"});
  // The link takes over the note's creation time, 5.0.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM segment_notes WHERE note_id = " + std::to_string(id) +
                      " AND segment_filename = 'a.webp' AND created_at = 5.0"),
            1);
  // A deletion of another frame (which purges unlinked notes) leaves it alone.
  add_frame("b.webp", 2.0);
  ASSERT_TRUE(delete_snapshot(store(), "b.webp"));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM notes"), 1);
  // A failing link rolls the whole note back.
  exec("CREATE TRIGGER refuse_link BEFORE INSERT ON segment_notes BEGIN SELECT RAISE(ABORT, 'no links'); END");
  auto refused = create_note(store(), {"orphan", std::nullopt, std::nullopt, 6.0, std::nullopt, "a.webp"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "insert segment_notes: no links");
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM notes"), 1);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM fts_note_text"), 1);
}

// The second attach succeeds but adds no row. No frame "a.webp" is added here, so a link demands
// an existing note but not an existing frame.
TEST_F(NotesTest, LinkingIsIdempotentAndNeedsANote) {
  const std::int64_t id = note({"x", std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt});
  ASSERT_TRUE(attach_note_to_segment(store(), "a.webp", id, 1.0));
  ASSERT_TRUE(attach_note_to_segment(store(), "a.webp", id, 2.0));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM segment_notes"), 1);
  auto missing = attach_note_to_segment(store(), "a.webp", id + 50, 1.0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "insert segment_notes: FOREIGN KEY constraint failed");
}

// Editing trims the text, whereas creating stores it with its spaces. Blank text empties the note
// and removes its index row, but the note itself stays.
TEST_F(NotesTest, EditingTextTrimsAndReindexes) {
  const std::int64_t id = note({"old words", std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt});
  ASSERT_TRUE(update_note_text(store(), id, "  new words \n"));
  EXPECT_EQ(query_text("SELECT text FROM notes"), "new words");
  EXPECT_EQ(query_text("SELECT content FROM fts_note_text WHERE note_id = " + std::to_string(id)), "new words");
  ASSERT_TRUE(update_note_text(store(), id, "   "));
  EXPECT_EQ(query_text("SELECT text FROM notes"), "");
  EXPECT_EQ(index_rows("fts_note_text", id), 0);
}

TEST_F(NotesTest, ReplacingVoiceAudioReturnsThePreviousFileAndKeepsTheGeneration) {
  const std::int64_t id = note({std::nullopt, "old.vtaudio", "first take", 1.0, 4, std::nullopt});
  // Without a new generation the stored 4 is kept; the later call passes 7 and replaces it.
  auto previous = replace_note_voice_audio(store(), id, "new.vtaudio", std::string("second take"), std::nullopt);
  ASSERT_TRUE(previous);
  EXPECT_EQ(*previous, "old.vtaudio");
  EXPECT_EQ(query_int("SELECT audio_key_generation FROM notes"), 4);
  EXPECT_EQ(query_text("SELECT content FROM fts_note_transcription"), "second take");
  auto again = replace_note_voice_audio(store(), id, "third.vtaudio", std::nullopt, 7);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, "new.vtaudio");
  // One number checks two columns: generation 7 times 10 plus is_transcribed 0 gives 70. Replacing
  // the audio without a transcription clears the old one.
  EXPECT_EQ(query_int("SELECT audio_key_generation * 10 + is_transcribed FROM notes"), 70);
  EXPECT_EQ(index_rows("fts_note_transcription", id), 0);
  auto audio = get_note_audio_filename(store(), id);
  ASSERT_TRUE(audio);
  EXPECT_EQ(*audio, "third.vtaudio");
  EXPECT_EQ(*get_note_audio_filename(store(), id + 9), std::nullopt);

  // A note that is not there is not replaced, and nothing else changes.
  auto gone = replace_note_voice_audio(store(), id + 9, "fourth.vtaudio", std::string("lost take"), 1);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), ArchiveError::invalid_input(std::string(kNoteNotFound)));
  EXPECT_EQ(*get_note_audio_filename(store(), id), "third.vtaudio");
  EXPECT_EQ(index_rows("fts_note_transcription", id + 9), 0);
}

TEST_F(NotesTest, DeletingANoteRemovesItsRowsAndLinks) {
  const std::int64_t id = note({"text", "v.vtaudio", "words", 1.0, 1, "a.webp"});
  auto audio = delete_note(store(), id);
  ASSERT_TRUE(audio);
  EXPECT_EQ(*audio, "v.vtaudio");
  for (const char* table : {"notes", "segment_notes", "fts_note_text", "fts_note_transcription"}) {
    EXPECT_EQ(query_int(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  }
  // Deleting an unknown id succeeds with no name, unlike replacing its audio, which is an error.
  auto none = delete_note(store(), 999);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
}

TEST_F(NotesTest, AFailedLookupOfTheAudioFileFailsTheWriteThatWouldLoseItsName) {
  // Returning no name here would leave the encrypted audio file behind with nothing pointing
  // at it while the write reported success.
  const std::int64_t id = note({"text", "kept.vtaudio", "words", 1.0, 1, "a.webp"});
  refuse_audio_name_reads(true);
  auto deleted = delete_note(store(), id);
  auto replaced = replace_note_voice_audio(store(), id, "new.vtaudio", std::string("again"), std::nullopt);
  // The refusal is lifted before the checks, since they read audio_filename themselves.
  refuse_audio_name_reads(false);
  EXPECT_FALSE(deleted);
  EXPECT_FALSE(replaced);
  EXPECT_EQ(query_text("SELECT audio_filename FROM notes"), "kept.vtaudio");
  // The link and the transcription are still there, so neither failed write kept part of its work.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM segment_notes"), 1);
  EXPECT_EQ(query_text("SELECT content FROM fts_note_transcription"), "words");
}

// Rows come newest first, and the shared note appears twice, so four notes give five rows. The
// status is "none" without audio, even if a transcription was given; with audio it is "pending"
// until transcribed, then "ready" or, if the text is blank, "empty".
TEST_F(NotesTest, ListingGivesOneRowPerLinkWithItsStatus) {
  note({"unlinked", std::nullopt, "ignored", 1.0, std::nullopt, std::nullopt});
  const std::int64_t shared = note({"shared", "s.vtaudio", std::nullopt, 2.0, std::nullopt, "a.webp"});
  ASSERT_TRUE(attach_note_to_segment(store(), "b.webp", shared, 2.0));
  note({std::nullopt, "e.vtaudio", "  ", 3.0, std::nullopt, "c.webp"});
  note({std::nullopt, "r.vtaudio", "ready text", 4.0, std::nullopt, "c.webp"});
  // Set by hand, because creating a note with a blank transcription leaves the flag at 0.
  exec("UPDATE notes SET is_transcribed = 1 WHERE audio_filename = 'e.vtaudio'");
  auto notes = list_notes(store(), 100);
  ASSERT_TRUE(notes);
  ASSERT_EQ(notes->size(), 5u);
  EXPECT_EQ(transcription_status_text((*notes)[0].transcriptionStatus), "ready");
  EXPECT_EQ(transcription_status_text((*notes)[1].transcriptionStatus), "empty");
  EXPECT_EQ(transcription_status_text((*notes)[2].transcriptionStatus), "pending");
  EXPECT_EQ(transcription_status_text((*notes)[4].transcriptionStatus), "none");
  EXPECT_EQ((*notes)[4].filename, "");
  EXPECT_EQ((*notes)[2].id, (*notes)[3].id);
  EXPECT_EQ(list_notes(store(), 0)->size(), 1u);
  // More than 500 rows are needed to see the upper limit. A limit of 0 is raised to 1, as checked
  // above.
  for (int i = 0; i < 510; ++i) exec("INSERT INTO notes(text, created_at) VALUES ('n', 0)");
  EXPECT_EQ(list_notes(store(), 10000)->size(), 500u);
}

// The preview falls back in steps: trimmed text, then trimmed transcription, then "Voice note" if
// there is audio, and last "Untitled note". Notes come newest first, so the one created at 4.0 is
// notes[0]; its second link, to "b.webp", makes it shared.
TEST_F(NotesTest, DeletionImpactPreviewsAndSharing) {
  add_frame("a.webp", 1.0);
  auto label = create_label(store(), "work", "blue", 1.0);
  ASSERT_TRUE(label && attach_label_to_segment(store(), "a.webp", *label, 1.0));
  note({"", "voice.vtaudio", std::nullopt, 1.0, std::nullopt, "a.webp"});
  note({std::string(200, 'w') + "ü", std::nullopt, std::nullopt, 2.0, std::nullopt, "a.webp"});
  note({"  ", std::nullopt, "  heard this  ", 3.0, std::nullopt, "a.webp"});
  const std::int64_t shared = note({" ", std::nullopt, std::nullopt, 4.0, std::nullopt, "a.webp"});
  ASSERT_TRUE(attach_note_to_segment(store(), "b.webp", shared, 4.0));
  auto impact = get_segment_annotations(store(), "a.webp");
  ASSERT_TRUE(impact);
  ASSERT_EQ(impact->labels.size(), 1u);
  EXPECT_EQ(impact->labels[0].name, "work");
  ASSERT_EQ(impact->notes.size(), 4u);
  EXPECT_EQ(impact->notes[0].preview, "Untitled note");
  EXPECT_TRUE(impact->notes[0].sharedWithOtherMoments);
  EXPECT_EQ(impact->notes[1].preview, "heard this");
  EXPECT_EQ(impact->notes[2].preview, std::string(120, 'w'));
  EXPECT_EQ(impact->notes[3].preview, "Voice note");
  EXPECT_TRUE(impact->notes[3].hasAudio);
  EXPECT_FALSE(impact->notes[3].sharedWithOtherMoments);
}

class LabelsTest : public ArchiveTest {};

TEST_F(LabelsTest, NamesAreTrimmedAndUniqueIgnoringCase) {
  auto id = create_label(store(), "  Work  ", "#123456", 1.0);
  ASSERT_TRUE(id);
  EXPECT_EQ(query_text("SELECT name FROM labels"), "Work");
  auto dup = create_label(store(), " WORK ", "red", 2.0);
  ASSERT_FALSE(dup);
  // The message quotes the name as typed and trimmed, not the stored "Work".
  EXPECT_EQ(dup.error().display(), "invalid query or input: A label named \"WORK\" already exists.");
  // The last name is a tab and a no-break space, so trimming has to know more than ASCII
  // whitespace.
  for (const char* blank : {"", "   ", "\t\u00a0"}) {
    auto empty = create_label(store(), blank, "red", 1.0);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), ArchiveError::invalid_input("label name cannot be empty"));
  }
  // The uniqueness check must leave out the label being changed, or a label could not change the
  // case of its own name.
  ASSERT_TRUE(update_label(store(), *id, "wORK", "green"));  // its own name in other case
  EXPECT_EQ(query_text("SELECT name || ' ' || color FROM labels"), "wORK green");
  auto other = create_label(store(), "Home", "red", 3.0);
  ASSERT_TRUE(other);
  EXPECT_EQ(update_label(store(), *other, "work", "x").error().text, "A label named \"work\" already exists.");
  // "Fresh" is not taken, so the error can only come from the missing id.
  EXPECT_EQ(update_label(store(), 999, "Fresh", "x").error(), ArchiveError::invalid_input("label not found"));
  EXPECT_EQ(update_label(store(), *id, " ", "x").error(), ArchiveError::invalid_input("label name cannot be empty"));
}

TEST_F(LabelsTest, LinksAreIdempotentAndDeletingALabelKeepsTheFrames) {
  add_frame("a.webp", 1.0);
  auto id = create_label(store(), "work", "blue", 1.0);
  ASSERT_TRUE(id);
  ASSERT_TRUE(attach_label_to_segment(store(), "a.webp", *id, 1.0));
  ASSERT_TRUE(attach_label_to_segment(store(), "a.webp", *id, 2.0));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM segment_labels"), 1);
  EXPECT_EQ(attach_label_to_segment(store(), "a.webp", *id + 5, 1.0).error().text,
            "insert segment_labels: FOREIGN KEY constraint failed");
  ASSERT_TRUE(detach_label_from_segment(store(), "a.webp", *id));
  ASSERT_TRUE(detach_label_from_segment(store(), "a.webp", *id));
  // Linked again so that deleting the label has a link to remove along with it.
  ASSERT_TRUE(attach_label_to_segment(store(), "a.webp", *id, 3.0));
  ASSERT_TRUE(delete_label(store(), *id));
  ASSERT_TRUE(delete_label(store(), *id));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM segment_labels"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_index"), 1);
}

TEST_F(LabelsTest, CountsOnlyVisibleFramesWithinTheFilter) {
  const double day = 86400.0;
  add_frame("today-1", 10 * day + 100);
  add_frame("today-2", 10 * day + 200);
  add_frame("yesterday", 9 * day + 100);
  add_frame("export", 10 * day + 300);
  exec("UPDATE snapshot_index SET is_export_dependency = 1 WHERE filename = 'export'");
  auto work = create_label(store(), "work", "blue", 1.0);
  auto old = create_label(store(), "old", "grey", 2.0);
  auto hidden = create_label(store(), "hidden", "red", 3.0);
  ASSERT_TRUE(work && old && hidden);
  for (const char* f : {"today-1", "today-2", "yesterday"}) ASSERT_TRUE(attach_label_to_segment(store(), f, *work, 1.0));
  ASSERT_TRUE(attach_label_to_segment(store(), "yesterday", *old, 1.0));
  ASSERT_TRUE(attach_label_to_segment(store(), "export", *hidden, 1.0));
  auto all = list_labels_with_counts(store(), {});
  ASSERT_TRUE(all);
  // A label whose only frame is an export dependency is still listed, with 0. Counting must
  // therefore start from the labels and not from the links.
  EXPECT_EQ(*all, (std::vector<LabelSummary>{{*work, "work", "blue", 3}, {*old, "old", "grey", 1}, {*hidden, "hidden", "red", 0}}));
  TimelineFilterSpec today;
  today.startTime = 10 * day;
  today.endTime = 11 * day;
  auto filtered = list_labels_with_counts(store(), today);
  ASSERT_TRUE(filtered);
  // The filter lowers the counts but removes no label: "yesterday" lies before the start at 10
  // days, so work drops from 3 to 2 and old from 1 to 0.
  EXPECT_EQ(*filtered, (std::vector<LabelSummary>{{*work, "work", "blue", 2}, {*old, "old", "grey", 0}, {*hidden, "hidden", "red", 0}}));
}

}  // namespace
}  // namespace vantrel::archive
