// Frame, text and usage writes, frame deletion and storage statistics on a real archive.

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>

#include "page_size.hpp"
#include "archive_fixture.hpp"
#include "vantrel/archive/notes.hpp"
#include "vantrel/archive/labels.hpp"
#include "vantrel/archive/writes.hpp"

namespace vantrel::archive {
namespace {

using namespace std::chrono_literals;
using testing::ArchiveTest;

// Drives the archive's write functions against a real SQLite archive and checks what they leave
// behind. A test seeds frames through add_frame or raw SQL, calls the function under test, then
// reads the tables back with query_int and query_text. Coordinator counters taken before and after
// a call show which revisions it moved. Several tests cause a failure and then check that nothing
// was half written, so their assertions depend on the order of the inserts inside a write. The
// last test covers page_size_from_text and needs no archive.
class WritesTest : public ArchiveTest {};

// Storing a frame moves mutation_revision by exactly 2 and leaves content_revision alone. In the
// tests below, saving OCR text or deleting a frame moves content_revision by 1.
TEST_F(WritesTest, FrameWithThumbnailAndFingerprintStoresEveryRow) {
  const std::vector<std::uint8_t> data(100, 7), thumb(30, 8), fingerprint(64, 1);
  const auto before = store().coordinator().read_coordinator_counters();
  NewSnapshot s;
  s.filename = "a.webp";
  s.data = data;
  s.thumbnail = thumb;
  // The fraction matters: sqlar.mtime holds whole seconds, so 1700000123.75 must be stored there
  // as 1700000123.
  s.start_time = 1700000123.75;
  s.duration = 2.5;
  s.display_id = 3;
  s.display_width = 2560;
  s.display_height = 1440;
  s.bundle_id = "exe:editor";
  s.app_name_at_capture = "Editor";
  s.fingerprint = std::span<const std::uint8_t>(fingerprint);
  auto receipt = insert_snapshot(store(), s);
  ASSERT_TRUE(receipt) << receipt.error().display();
  EXPECT_EQ(receipt->stability_token.mutation_revision, before.mutation_revision + 2);
  EXPECT_EQ(receipt->stability_token.content_revision, before.content_revision);
  EXPECT_EQ(receipt->frame_summary.display_width, 2560);
  EXPECT_EQ(receipt->frame_summary.app_name_at_capture, "Editor");
  EXPECT_EQ(query_int("SELECT mtime FROM sqlar WHERE name = 'a.webp'"), 1700000123);
  // The thumbnail column of sqlar stays NULL even though a thumbnail was given, because those
  // bytes go to sqlar_thumbnails. sz is the length of data, 100 bytes.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM sqlar WHERE mode = 420 AND is_keyframe = 1 AND thumbnail IS NULL AND sz = 100"), 1);
  // The state is 1 when the frame names its app; a frame without a bundle_id gets 0, as the next
  // test checks.
  EXPECT_EQ(query_int("SELECT app_attribution_state FROM snapshot_index WHERE id = " + std::to_string(receipt->snapshot_id)), 1);
  EXPECT_EQ(query_int("SELECT length(fingerprint) FROM snapshot_visual"), 64);
  // A new frame counts as not yet indexed. indexed_at stays NULL until save_ocr_result fills it
  // with the time it is given.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_index WHERE indexed_at IS NULL"), 1);
  auto stats = get_storage_stats(store());
  ASSERT_TRUE(stats) << stats.error().display();
  EXPECT_EQ(stats->snapshot_count, 1);
  EXPECT_EQ(stats->visible_snapshot_count, 1);
  EXPECT_EQ(stats->sqlar_total_bytes, 100);
  EXPECT_EQ(stats->sqlar_thumb_total_bytes, 30);
  // The one frame is counted in both figures: its sqlar thumbnail is NULL, and it has a split
  // thumbnail of 30 bytes in sqlar_thumbnails.
  EXPECT_EQ(stats->sqlar_null_thumb_count, 1);
  EXPECT_EQ(stats->sqlar_split_thumb_count, 1);
  // In SQLite, auto_vacuum 2 is incremental mode, where free pages go back to the file system only
  // on request.
  EXPECT_EQ(stats->auto_vacuum, 2);
  EXPECT_GT(stats->page_size, 0);
  EXPECT_GT(stats->page_count, 0);
}

TEST_F(WritesTest, FrameWithoutOptionalPartsStoresNulls) {
  const std::vector<std::uint8_t> data(10, 1);
  NewSnapshot s;
  s.filename = "b.webp";
  s.data = data;
  // A NaN time binds as NULL, which start_time refuses; nothing of the frame is kept.
  s.start_time = std::numeric_limits<double>::quiet_NaN();
  auto refused = insert_snapshot(store(), s);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text.starts_with("insert snapshot_index: NOT NULL constraint failed")) << refused.error().text;
  // The sqlar row is written before the snapshot_index row, so a count of zero shows that the
  // first insert was rolled back when the second one failed.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM sqlar"), 0);
  // Only the time changes. The same file name can be used again because the refused insert kept no
  // row that would collide with it.
  s.start_time = 0.0;
  auto receipt = insert_snapshot(store(), s);
  ASSERT_TRUE(receipt);
  // The receipt fills in 1920 by 1080 when no display size was given, while the stored columns
  // stay NULL. Code that reads the table therefore can't expect the receipt's numbers there.
  EXPECT_EQ(receipt->frame_summary.display_width, 1920);
  EXPECT_EQ(receipt->frame_summary.display_height, 1080);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_index WHERE display_id IS NULL AND display_width IS NULL"
                      " AND display_height IS NULL AND bundle_id IS NULL AND app_attribution_state = 0"),
            1);
  EXPECT_EQ(query_int("SELECT mtime FROM sqlar"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM sqlar_thumbnails"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_visual"), 0);
  // Times outside the int64 range are clamped to its ends, since a plain C++ cast of 1e300 would
  // be undefined. Inside the range the fraction is cut toward zero, so -2.7 gives -2 and not -3.
  for (const auto& [start, mtime] : std::vector<std::pair<double, std::int64_t>>{
           {1e300, std::numeric_limits<std::int64_t>::max()}, {-1e300, std::numeric_limits<std::int64_t>::min()}, {-2.7, -2}}) {
    // Building the name from the expected mtime gives each pass its own file name, as a repeated
    // one would fail the UNIQUE constraint.
    const std::string name = "t" + std::to_string(mtime);
    s.filename = name;
    s.start_time = start;
    ASSERT_TRUE(insert_snapshot(store(), s));
    EXPECT_EQ(query_int("SELECT mtime FROM sqlar WHERE name = '" + name + "'"), mtime);
  }
}

TEST_F(WritesTest, DuplicateFileNameLeavesNothingBehind) {
  add_frame("dup.webp", 10.0);
  // Packs two counters into one number for a single comparison. If the refused frame of 50 bytes
  // were counted after all, the value would rise by 1000 + 50 = 1050.
  const auto before_counts = query_int("SELECT snapshot_count * 1000 + sqlar_total_bytes FROM storage_counters");
  const auto before = store().coordinator().read_coordinator_counters();
  const std::vector<std::uint8_t> data(50, 2), thumb(5, 3);
  NewSnapshot s;
  s.filename = "dup.webp";
  s.data = data;
  s.thumbnail = thumb;
  s.start_time = 20.0;
  auto again = insert_snapshot(store(), s);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ArchiveErrorKind::Sqlite);
  EXPECT_TRUE(again.error().text.starts_with("insert sqlar: UNIQUE constraint failed")) << again.error().text;
  EXPECT_EQ(query_int("SELECT snapshot_count * 1000 + sqlar_total_bytes FROM storage_counters"), before_counts);
  // The one row belongs to the frame from add_frame; the 5-byte thumbnail of the refused frame
  // must not appear beside it.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM sqlar_thumbnails"), 1);
  // Compares all the counters at once: a write that is rolled back must not announce a change
  // through any revision.
  EXPECT_EQ(store().coordinator().read_coordinator_counters(), before);
  // The same file name in snapshot_index alone fails there, with nothing of the frame kept.
  exec("DELETE FROM sqlar WHERE name = 'dup.webp'");
  // With the sqlar row gone, the insert gets past sqlar and collides in snapshot_index instead.
  // The error prefix tells which of the two steps failed.
  auto third = insert_snapshot(store(), s);
  ASSERT_FALSE(third);
  EXPECT_TRUE(third.error().text.starts_with("insert snapshot_index: ")) << third.error().text;
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM sqlar"), 0);
}

TEST_F(WritesTest, OcrRegionsAreCheckedAtTheirBoundaries) {
  const std::int64_t id = add_frame("f.webp", 5.0);
  const std::string text_fault = "text region exceeds 4096 UTF-8 bytes or contains NUL";
  const std::string coord_fault = "text region contains non-finite or out-of-range coordinates";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    TextRegion region;
    std::string error;
  };
  // Each region is a text followed by four numbers. The first and third may add up to 1.000001, as
  // may the second and fourth, but 0.5 + 0.500002 = 1.000002 is refused. Text may have 4096 bytes,
  // not 4097, and bytes that are not valid UTF-8 get the same message as overlong text. The
  // explicit length 3 keeps the NUL inside the string, which would otherwise end at "a".
  const std::vector<Case> cases = {
      {{std::string(4096, 'a'), 0, 0, 0.5, 0.5}, ""},
      {{std::string(4097, 'a'), 0, 0, 0.5, 0.5}, text_fault},
      {{std::string("a\0b", 3), 0, 0, 0.5, 0.5}, text_fault},
      {{"\xff\xfe", 0, 0, 0.5, 0.5}, text_fault},
      {{std::string(4097, 'a'), nan, 0, 0.5, 0.5}, text_fault},  // the text is examined first
      {{"ok", 0.0, 0.25, 1.000001, 0.75}, ""},
      {{"ok", 0.25, 0.0, 0.75, 1.000001}, ""},
      {{"ok", 0.5, 0.5, 0.500002, 0.1}, coord_fault},
      {{"ok", 0.1, 0.5, 0.1, 0.500002}, coord_fault},
      {{"ok", nan, 0, 0.1, 0.1}, coord_fault},
      {{"ok", 0, inf, 0.1, 0.1}, coord_fault},
      {{"ok", -0.01, 0, 0.1, 0.1}, coord_fault},
      {{"ok", 0, 0, -0.1, 0.1}, coord_fault},
      {{"", 0, 0, 0, 0}, ""},
  };
  for (const Case& c : cases) {
    // The region under test comes second, after a good one, so a check that stopped at the first
    // region would be noticed. One bad region refuses the whole call.
    auto r = save_ocr_result(store(), id, "hello", {TextRegion{"fine", 0, 0, 0.1, 0.1}, c.region}, 100.0);
    if (c.error.empty()) {
      // GoogleTest evaluates the streamed message only when the check fails, so error() is not
      // read from a successful result.
      EXPECT_TRUE(r) << c.region.text.size() << " " << r.error().display();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), ArchiveError::invalid_input(c.error));
    }
  }
}

TEST_F(WritesTest, OcrResultIsStoredIndexedAndReplaced) {
  const std::int64_t id = add_frame("f.webp", 5.0);
  ASSERT_TRUE(save_ocr_result(store(), id, "", {}, 1.0));
  // The column holds a blob, so it is cast to TEXT before reading. No regions are stored as an
  // empty JSON array, not as NULL.
  EXPECT_EQ(query_text("SELECT CAST(ocr_bounding_boxes AS TEXT) FROM snapshot_text"), "[]");
  EXPECT_EQ(query_text("SELECT typeof(ocr_bounding_boxes) FROM snapshot_text"), "blob");
  // Quotes and non-ASCII letters exercise the JSON escaping. 1.0 / 3.0 and 1e-7 would come back
  // changed if the numbers were written with too few digits.
  const std::vector<TextRegion> regions = {{"Grüße \"quoted\"", 0.1, 0.2, 0.3, 0.1}, {"x", 1.0 / 3.0, 0.0, 1e-7, 0.5}};
  const auto before = store().coordinator().read_coordinator_counters();
  ASSERT_TRUE(save_ocr_result(store(), id, "Grüße quarterly", regions, 42.5));
  const auto after = store().coordinator().read_coordinator_counters();
  // Saving one OCR result is one step for readers: the text, the regions and the search index
  // change together under a single new content_revision.
  EXPECT_EQ(after.content_revision, before.content_revision + 1);
  EXPECT_EQ(after.semantic_preparation_revision, before.semantic_preparation_revision + 1);
  auto stored = ocr::read_text_region_json(query_text("SELECT CAST(ocr_bounding_boxes AS TEXT) FROM snapshot_text"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, regions);  // every coordinate reads back to the same double
  // ocr_length counts bytes, not characters: in UTF-8 this text has 15 characters but 17 bytes, as
  // ü and ß take two each.
  EXPECT_EQ(query_int("SELECT ocr_length FROM snapshot_index"), static_cast<std::int64_t>(std::string("Grüße quarterly").size()));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_index WHERE indexed_at = 42.5"), 1);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM fts_ocr WHERE fts_ocr MATCH 'quarterly'"), 1);
  // A second save for the same frame replaces the first. The old words must also leave fts_ocr, or
  // a search would still find text the frame no longer has.
  ASSERT_TRUE(save_ocr_result(store(), id, "annual", {}, 43.0));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM fts_ocr WHERE fts_ocr MATCH 'quarterly'"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_text"), 1);
  // No frame has this id, so the foreign key of snapshot_text refuses the row. save_ocr_result
  // reports that as an error and doesn't create a frame.
  auto missing = save_ocr_result(store(), id + 100, "ghost", {}, 1.0);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text.starts_with("upsert snapshot_text: FOREIGN KEY constraint failed")) << missing.error().text;
}

TEST_F(WritesTest, AppUsageIsOneAutocommitRow) {
  // Each call leaves out a different optional value, so mixing up app_name and window_title would
  // fail the two queries below. An absent value is stored as NULL, not as empty text.
  auto first = insert_app_usage(store(), 10.0, "exe:editor", "Editor", std::nullopt);
  auto second = insert_app_usage(store(), 11.0, "exe:term", std::nullopt, "bash");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*second, *first + 1);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM app_usage WHERE window_title IS NULL AND app_name = 'Editor'"), 1);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM app_usage WHERE app_name IS NULL AND window_title = 'bash'"), 1);
}

TEST_F(WritesTest, AFrameDeletionWhoseChunkCountCannotBeKeptIsRolledBack) {
  // Committing the deletion without the counter update would leave the chunk count wrong.
  const std::int64_t a = add_frame("a.webp", 10.0);
  exec("INSERT INTO semantic_chunk(chunk_id, content_hash, source_kind, model_generation, vector) VALUES"
       " (1, zeroblob(16), 0, 1, zeroblob(260))");
  exec("INSERT INTO snapshot_chunk(snapshot_id, chunk_id) VALUES (" + std::to_string(a) + ", 1)");
  exec("UPDATE semantic_chunk_state SET chunk_count = 1");
  // The trigger lets the deletes run and fails only the counter update. RAISE(ABORT) undoes just
  // its own statement and leaves the transaction open, so the rows come back only if
  // delete_snapshot rolls back itself.
  exec("CREATE TRIGGER refuse_count BEFORE UPDATE OF chunk_count ON semantic_chunk_state"
       " BEGIN SELECT RAISE(ABORT, 'chunk count refused'); END");
  auto outcome = delete_snapshot(store(), "a.webp");
  ASSERT_FALSE(outcome);
  EXPECT_NE(outcome.error().text.find("chunk count refused"), std::string::npos) << outcome.error().display();
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_index"), 1);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM semantic_chunk"), 1);
  EXPECT_EQ(query_int("SELECT chunk_count FROM semantic_chunk_state"), 1);
}

TEST_F(WritesTest, DeletingAFrameRemovesEverythingTiedToIt) {
  const std::int64_t a = add_frame("a.webp", 10.0);
  add_frame("b.webp", 20.0);
  ASSERT_TRUE(save_ocr_result(store(), a, "secret plans", {}, 11.0));
  // Chunk 1 will be linked to the deleted frame and chunk 2 to no frame at all. Deleting a frame
  // also clears away chunks that were orphaned earlier, so both go.
  exec("INSERT INTO semantic_chunk(chunk_id, content_hash, source_kind, model_generation, vector) VALUES"
       " (1, zeroblob(16), 0, 1, zeroblob(260)), (2, x'01000000000000000000000000000000', 0, 1, zeroblob(260))");
  exec("INSERT INTO snapshot_chunk(snapshot_id, chunk_id) VALUES (" + std::to_string(a) + ", 1)");
  // The count is set to 5 though only two chunks exist. Ending at 3 shows that the deletion
  // subtracts the number removed, 5 - 2; a recount would give 0.
  exec("UPDATE semantic_chunk_state SET chunk_count = 5");
  auto label = create_label(store(), "work", "blue", 1.0);
  ASSERT_TRUE(label);
  ASSERT_TRUE(attach_label_to_segment(store(), "a.webp", *label, 1.0));
  // Three notes hang on the frame: one with audio, one whose audio name is only spaces, and one
  // that is also attached to b.webp below and so must survive.
  auto only = create_note(store(), {"only here", "voice-1.vtaudio", std::nullopt, 1.0, 1, "a.webp"});
  auto blank_audio = create_note(store(), {"blank audio", "   ", std::nullopt, 2.0, std::nullopt, "a.webp"});
  auto shared = create_note(store(), {"shared", "voice-2.vtaudio", std::nullopt, 3.0, 1, "a.webp"});
  ASSERT_TRUE(only && blank_audio && shared);
  ASSERT_TRUE(attach_note_to_segment(store(), "b.webp", *shared, 3.0));
  const auto before = store().coordinator().read_coordinator_counters();

  auto outcome = delete_snapshot(store(), "a.webp");
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_TRUE(outcome->deleted);
  // Lists the audio names of notes removed with the frame. The blank name is left out, and voice-2
  // is missing because its note still has a frame.
  EXPECT_EQ(outcome->orphaned_audio_filenames, std::vector<std::string>{"voice-1.vtaudio"});
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM notes"), 1);
  EXPECT_EQ(query_int("SELECT id FROM notes"), *shared);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM fts_note_text WHERE fts_note_text MATCH 'only'"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM segment_labels"), 0);
  // Only the link between label and frame goes. The label itself stays, even with no frame left
  // that uses it.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM labels"), 1);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM sqlar"), 1);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM sqlar_thumbnails"), 1);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_text"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM fts_ocr WHERE fts_ocr MATCH 'secret'"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM semantic_chunk"), 0);  // both unreferenced frame-text chunks
  EXPECT_EQ(query_int("SELECT chunk_count FROM semantic_chunk_state"), 3);
  EXPECT_EQ(query_int("SELECT snapshot_count FROM storage_counters"), 1);
  const auto after = store().coordinator().read_coordinator_counters();
  EXPECT_EQ(after.content_revision, before.content_revision + 1);

  // Deleting the last frame of the shared note removes it too.
  auto last = delete_snapshot(store(), "b.webp");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->orphaned_audio_filenames, std::vector<std::string>{"voice-2.vtaudio"});
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM notes"), 0);
}

TEST_F(WritesTest, PurgeAmongCandidatesLooksOnlyAtThem) {
  const std::int64_t a = add_frame("a.webp", 10.0);
  add_frame("b.webp", 20.0);
  // 1: linked to a only; 2: linked to a and b; 3: orphaned long ago; 4: not frame text.
  exec("INSERT INTO semantic_chunk(chunk_id, content_hash, source_kind, model_generation, vector) VALUES"
       " (1, x'01000000000000000000000000000000', 0, 1, zeroblob(260)),"
       " (2, x'02000000000000000000000000000000', 0, 1, zeroblob(260)),"
       " (3, x'03000000000000000000000000000000', 0, 1, zeroblob(260)),"
       " (4, x'04000000000000000000000000000000', 1, 1, zeroblob(260))");
  // Adds three links: a to chunk 1, a to chunk 2 and b to chunk 2. Deleting a therefore orphans
  // chunk 1 but not chunk 2.
  exec("INSERT INTO snapshot_chunk(snapshot_id, chunk_id) SELECT id, 1 FROM snapshot_index WHERE filename = 'a.webp'"
       " UNION ALL SELECT id, 2 FROM snapshot_index");
  exec("UPDATE semantic_chunk_state SET chunk_count = 4, state_revision = 0");
  // A note without any frame. The candidate list limits only the chunks, so the purge removes this
  // note too and returns its audio name.
  ASSERT_TRUE(create_note(store(), {"unlinked", "voice-9.vtaudio", std::nullopt, 1.0, 1, std::nullopt}));
  exec("DELETE FROM snapshot_index WHERE id = " + std::to_string(a));
  std::vector<std::string> audio;
  {
    // purge_orphans_among works on the raw write connection, so the caller holds the write state
    // around it. The block ends that hold before the queries below, and the names are copied out
    // first.
    auto state = store().lock_write_state();
    // Chunk 1 is listed twice but may lower the count only once. Chunk 2 still has a frame and
    // chunk 4 has another source_kind, so both stay; chunk 3 is orphaned but not listed, so it
    // stays as well.
    const std::vector<std::int64_t> candidates = {1, 2, 4, 1};
    auto purged = purge_orphans_among(state->write_connection, candidates);
    ASSERT_TRUE(purged) << purged.error().display();
    audio = *purged;
  }
  EXPECT_EQ(audio, std::vector<std::string>{"voice-9.vtaudio"});
  // The inner query sorts first because group_concat on its own promises no order.
  EXPECT_EQ(query_text("SELECT group_concat(chunk_id) FROM (SELECT chunk_id FROM semantic_chunk ORDER BY chunk_id)"), "2,3,4");
  // The count falls from 4 to 3, and state_revision moves from 0 to 1.
  EXPECT_EQ(query_text("SELECT chunk_count || ' ' || state_revision FROM semantic_chunk_state"), "3 1");
}

TEST_F(WritesTest, DeletingAnUnknownFrameChangesNothing) {
  add_frame("a.webp", 1.0);
  const auto before = store().coordinator().read_coordinator_counters();
  auto outcome = delete_snapshot(store(), "nope.webp");
  // An unknown file name is a success with deleted set to false, not an error, and no revision
  // moves. Callers must look at the flag as well as the result.
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->deleted);
  EXPECT_TRUE(outcome->orphaned_audio_filenames.empty());
  EXPECT_EQ(store().coordinator().read_coordinator_counters(), before);
}

TEST_F(WritesTest, FailedFrameLookupIsAnErrorNotNothingDeleted) {
  add_frame("a.webp", 1.0);
  // Make the lookup itself fail: the table it reads is gone.
  exec("ALTER TABLE snapshot_index RENAME TO snapshot_index_moved");
  auto outcome = delete_snapshot(store(), "a.webp");
  // A lookup that fails must not look like a lookup that found nothing. Otherwise the caller would
  // be told the frame doesn't exist while it is still stored.
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, ArchiveErrorKind::Sqlite);
  EXPECT_NE(outcome.error().text.find("no such table: snapshot_index"), std::string::npos) << outcome.error().text;
}

TEST_F(WritesTest, WritesAreRefusedAtOnceDuringAnExclusiveOperation) {
  const std::int64_t id = add_frame("a.webp", 1.0);
  // The guard stays in scope to the end of the test, so every write below meets the running
  // exclusive operation.
  auto guard = store().coordinator().begin_exclusive_operation(ExclusiveOperationKind::DataMigration, 1s);
  ASSERT_TRUE(guard);
  const ArchiveError refused = ArchiveError::exclusive_active(ExclusiveOperationKind::DataMigration);
  const std::vector<std::uint8_t> data(4, 1);
  NewSnapshot s;
  s.filename = "b.webp";
  s.data = data;
  EXPECT_EQ(insert_snapshot(store(), s).error(), refused);
  EXPECT_EQ(save_ocr_result(store(), id, "x", {}, 1.0).error(), refused);
  EXPECT_EQ(insert_app_usage(store(), 1.0, "exe:x", std::nullopt, std::nullopt).error(), refused);
  EXPECT_EQ(delete_snapshot(store(), "a.webp").error(), refused);
  EXPECT_EQ(create_note(store(), {"n", std::nullopt, std::nullopt, 1.0, std::nullopt, "a.webp"}).error(), refused);
  // No note or label with id 1 was created, yet these calls return the same error as the others.
  // The refusal thus comes before any lookup of the note or label.
  EXPECT_EQ(attach_note_to_segment(store(), "a.webp", 1, 1.0).error(), refused);
  EXPECT_EQ(update_note_text(store(), 1, "x").error(), refused);
  EXPECT_EQ(replace_note_voice_audio(store(), 1, "a.vtaudio", std::nullopt, std::nullopt).error(), refused);
  EXPECT_EQ(delete_note(store(), 1).error(), refused);
  EXPECT_EQ(create_label(store(), "x", "red", 1.0).error(), refused);
  EXPECT_EQ(update_label(store(), 1, "x", "red").error(), refused);
  EXPECT_EQ(delete_label(store(), 1).error(), refused);
  EXPECT_EQ(attach_label_to_segment(store(), "a.webp", 1, 1.0).error(), refused);
  EXPECT_EQ(detach_label_from_segment(store(), "a.webp", 1).error(), refused);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM sqlar"), 1);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_text"), 0);
}

TEST_F(WritesTest, WritesOnAClosedArchiveFailAsClosed) {
  // The temporary write state lives only until the end of this statement, so the insert that
  // follows can take it again and finds the connection closed.
  store().lock_write_state()->write_connection.close();
  auto r = insert_app_usage(store(), 1.0, "exe:x", std::nullopt, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "archive is closed or suspended");
  // A write that fails early must still end its registration with the coordinator, or the archive
  // would go on counting a mutation that is no longer running.
  EXPECT_EQ(store().coordinator().snapshot().active_mutations, 0u);
}

TEST_F(WritesTest, CountersStayEqualToARecountThroughTheStoreOperations) {
  std::vector<std::string> names;
  for (int i = 0; i < 30; ++i) {
    names.push_back("f" + std::to_string(i));
    // Every fourth frame has no app, 8 of 30; the others share three bundle ids by i % 3.
    add_frame(names.back(), 100.0 + i, i % 4 == 0 ? std::nullopt : std::optional<std::string>("exe:app" + std::to_string(i % 3)));
  }
  // Removes 10 frames, among them all 7 of exe:app0, so that app loses its last frame. 20 frames
  // remain, 15 of them with a bundle_id.
  for (int i = 0; i < 30; i += 3) ASSERT_TRUE(delete_snapshot(store(), names[i]));
  EXPECT_EQ(query_int("SELECT snapshot_count FROM storage_counters"), query_int("SELECT COUNT(*) FROM snapshot_index"));
  EXPECT_EQ(query_int("SELECT visible_snapshot_count FROM storage_counters"), query_int("SELECT COUNT(*) FROM snapshot_index"));
  EXPECT_EQ(query_int("SELECT sqlar_total_bytes FROM storage_counters"), query_int("SELECT SUM(length(data)) FROM sqlar"));
  EXPECT_EQ(query_int("SELECT sqlar_thumb_total_bytes FROM storage_counters"),
            query_int("SELECT SUM(length(thumbnail)) FROM sqlar_thumbnails"));
  EXPECT_EQ(query_int("SELECT SUM(capture_count) FROM app_facet_summary"),
            query_int("SELECT COUNT(*) FROM snapshot_index WHERE bundle_id IS NOT NULL"));
  // The newest time per app must match the frames still stored. For exe:app1 that is 125.0 from
  // frame 25, since frame 28 has no app.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM app_facet_summary afs WHERE newest_start_time != "
                      "(SELECT MAX(start_time) FROM snapshot_index si WHERE si.bundle_id = afs.bundle_id)"),
            0);
}

}  // namespace
TEST(PageSizeText, TakesADecimalIntegerWithOneSignAndSurroundingSpace) {
  // An empty value means the text is refused, which keeps it apart from a parsed number such as
  // -1.
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> value;
  };
  // Space is accepted around the number but not inside it, and the whole text must be used, so
  // "4k" fails. "+-1" would slip through if a plus were stripped and the rest given to a parser
  // that takes a minus. "-1" parses, so a caller that needs a positive size must check the range
  // itself.
  const Case cases[] = {{"4096", 4096},       {" +4096 ", 4096},   {"\t-1\n", -1},     {"+-1", std::nullopt},
                        {"--1", std::nullopt}, {"4k", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
                        {"40 96", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(page_size_from_text(c.text), c.value) << c.text;
}

}  // namespace vantrel::archive
