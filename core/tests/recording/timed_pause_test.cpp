/*
 * Checks the text format of a timed pause and the store that keeps one pause in a JSON file. The
 * format tests go through serialize_timed_pause and parse_timed_pause alone. The file tests open a
 * store with load_timed_pause, drive it with create, extend and clear calls, and compare its
 * memory with the file on disk. A second load_timed_pause on the same path plays the part of a
 * restart. Times are passed in as arguments, so boundary seconds can be hit exactly.
 */
#include "vantrel/recording/timed_pause.hpp"

#include "uuid_text.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

namespace vantrel::recording {
namespace {
namespace fs = std::filesystem;

// Literal JSON in the format tests is derived from this value: 1749999940 is kNow - 60 and
// 1750000600 is kNow + 600. Changing it means changing those strings too.
constexpr std::int64_t kNow = 1'750'000'000;
// Kept in hyphenated lower case because that is the form the reader returns, so parsed pauses
// compare equal to sample_pause().
constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

class TimedPauseFiles : public ::testing::Test {
 protected:
  // The "data" folder is not made by the fixture, so it is created here. Tests that check folder
  // creation, or that nothing was written, must not call this first.
  void write_file(const std::string& text) const {
    fs::create_directories(path_.parent_path());
    testing::put_text(path_, text);
  }
  [[nodiscard]] std::string read_file() const { return testing::file_text(path_); }
  // Every entry of the pause file's folder, so leftovers of a write show up.
  [[nodiscard]] std::vector<std::string> folder_entries() const {
    // Directory iteration has no fixed order. The callers compare with a single name; an
    // expectation of two or more names would need a sort first.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_.parent_path())) names.push_back(entry.path().filename());
    return names;
  }

  // Must stay declared before path_, whose initializer calls root_.path(); members are initialized
  // in declaration order.
  const testing::TempFolder root_{"timed-pause"};
  const fs::path path_ = root_.path() / "data" / kTimedPauseFileName;
};

// Revision 3 differs from the 1 that a newly created pause gets, so a reader that reset the
// revision would fail the comparisons.
TimedPause sample_pause(std::int64_t resumes_at = kNow + 600) {
  return TimedPause{.version = 1, .id = kId, .revision = 3, .paused_at_unix = kNow - 60, .resumes_at_unix = resumes_at};
}

TEST(TimedPauseFormat, IsWrittenWithFixedKeysAndIndentation) {
  // Pins the exact bytes: key order, two-space indentation and no newline after the closing brace.
  EXPECT_EQ(serialize_timed_pause(sample_pause()),
            "{\n"
            "  \"version\": 1,\n"
            "  \"id\": \"0f8fad5b-d9cb-469f-a165-70867728950e\",\n"
            "  \"revision\": 3,\n"
            "  \"paused_at_unix\": 1749999940,\n"
            "  \"resumes_at_unix\": 1750000600\n"
            "}");
  // The start time is signed, and a value before the Unix epoch must survive the round trip.
  const TimedPause negative{.version = 1, .id = kId, .revision = 1, .paused_at_unix = -5, .resumes_at_unix = 9};
  EXPECT_EQ(parse_timed_pause(serialize_timed_pause(negative)), negative);
}

TEST(TimedPauseFormat, ReaderAcceptsAnyKeyOrderOrAnArray) {
  const TimedPause expected = sample_pause();
  // The array form is positional: version, id, revision, start, end. The object form may have its
  // keys in another order, an upper-case id, or an unknown key such as "note", which is ignored.
  const char* accepted[] = {
      R"({"resumes_at_unix":1750000600,"paused_at_unix":1749999940,"revision":3,"id":"0f8fad5b-d9cb-469f-a165-70867728950e","version":1})",
      R"([1,"0f8fad5b-d9cb-469f-a165-70867728950e",3,1749999940,1750000600])",
      R"({"version":1,"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","revision":3,"paused_at_unix":1749999940,"resumes_at_unix":1750000600,"note":"x"})",
      // Every standard UUID form is read, and kept in the hyphenated lower-case form.
      R"([1,"{0f8fad5b-d9cb-469f-a165-70867728950e}",3,1749999940,1750000600])",
      R"([1,"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e",3,1749999940,1750000600])",
      R"([1,"0f8fad5bd9cb469fa16570867728950e",3,1749999940,1750000600])",
  };
  for (const char* text : accepted) EXPECT_EQ(parse_timed_pause(text), expected) << text;
}

TEST(TimedPauseFormat, ReaderRefusesMissingOrMistypedFields) {
  // One defect per kind: a missing field, a number given as text, 3.0 where an integer is needed,
  // a negative revision, a repeated key, a short array, a null id. The version 4294967296 is 2^32,
  // one more than 32 unsigned bits can hold, so it must be refused and not wrapped to 0.
  const char* refused[] = {
      R"({"version":1,"id":"0f8fad5b-d9cb-469f-a165-70867728950e","revision":3,"paused_at_unix":1749999940})",
      R"({"version":"1","id":"0f8fad5b-d9cb-469f-a165-70867728950e","revision":3,"paused_at_unix":1,"resumes_at_unix":2})",
      R"({"version":1,"id":"0f8fad5b-d9cb-469f-a165-70867728950e","revision":3.0,"paused_at_unix":1,"resumes_at_unix":2})",
      R"({"version":1,"id":"not-a-uuid","revision":3,"paused_at_unix":1,"resumes_at_unix":2})",
      R"({"version":1,"id":"","revision":3,"paused_at_unix":1,"resumes_at_unix":2})",
      R"({"version":1,"id":"0f8fad5b-d9cb-469f-a165-70867728950e","revision":-1,"paused_at_unix":1,"resumes_at_unix":2})",
      R"({"version":4294967296,"id":"0f8fad5b-d9cb-469f-a165-70867728950e","revision":1,"paused_at_unix":1,"resumes_at_unix":2})",
      R"({"version":1,"version":1,"id":"0f8fad5b-d9cb-469f-a165-70867728950e","revision":1,"paused_at_unix":1,"resumes_at_unix":2})",
      R"([1,"0f8fad5b-d9cb-469f-a165-70867728950e",3,1749999940])",
      R"({"version":1,"id":null,"revision":3,"paused_at_unix":1,"resumes_at_unix":2})",
      "{} trailing",
      "",
  };
  for (const char* text : refused) EXPECT_FALSE(parse_timed_pause(text).has_value()) << text;
}

// Idle means no pause and no fail-closed state. It applies when the path holds no regular file, in
// contrast to a regular file with unusable content, which makes the store fail closed.
TEST_F(TimedPauseFiles, MissingFileOrOtherKindOfEntryStartsIdle) {
  {
    const auto store = load_timed_pause(path_);
    EXPECT_FALSE(store->current());
    EXPECT_FALSE(store->fail_closed());
  }
  fs::create_directories(path_);  // a folder where the file should be
  {
    const auto store = load_timed_pause(path_);
    EXPECT_FALSE(store->current());
    EXPECT_FALSE(store->fail_closed());
  }
  fs::remove(path_);
  const fs::path real = root_.path() / "elsewhere.json";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the store is loaded.
  std::ofstream(real) << serialize_timed_pause(sample_pause());
  fs::create_symlink(real, path_);  // even a link to a valid pause is not trusted
  const auto store = load_timed_pause(path_);
  EXPECT_FALSE(store->current());
  EXPECT_FALSE(store->fail_closed());
}

TEST_F(TimedPauseFiles, UnusableFileKeepsRecordingPausedWithoutEnd) {
  const std::string valid = serialize_timed_pause(sample_pause());
  // Edits the first match in a copy of the valid text. The searched part must match the
  // serializer's spacing exactly: if find fails, replace throws std::out_of_range.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string text = valid;
    return text.replace(text.find(from), from.size(), to);
  };
  // The first four cases are well-formed JSON with a value out of range: another version, revision
  // 0, or an end that is not positive. The later ones include a file cut in half and a valid pause
  // behind 100 KiB of spaces.
  const std::string cases[] = {
      with("\"version\": 1", "\"version\": 2"),
      with("\"revision\": 3", "\"revision\": 0"),
      with("\"resumes_at_unix\": 1750000600", "\"resumes_at_unix\": 0"),
      with("\"resumes_at_unix\": 1750000600", "\"resumes_at_unix\": -4"),
      "not json at all",
      "",
      valid.substr(0, valid.size() / 2),
      std::string(100 * 1024, ' ') + valid,  // far larger than any pause file
  };
  for (const std::string& text : cases) {
    write_file(text);
    const auto store = load_timed_pause(path_);
    // The cut keeps a failure message readable for the 100 KiB case.
    EXPECT_FALSE(store->current()) << text.substr(0, 200);
    EXPECT_TRUE(store->fail_closed()) << text.substr(0, 200);
  }
}

TEST_F(TimedPauseFiles, APauseSurvivesARestartEvenWhenItHasEnded) {
  // Loading does not drop a pause whose end has passed: current() returns what is stored, and only
  // active_at() weighs it against a time.
  for (const std::int64_t resumes_at : {kNow + 600, kNow - 600}) {
    write_file(serialize_timed_pause(sample_pause(resumes_at)));
    const auto store = load_timed_pause(path_);
    EXPECT_EQ(store->current(), sample_pause(resumes_at));
    EXPECT_FALSE(store->fail_closed());
  }
  // The ended one no longer counts as active, and the next non-forced clear removes it.
  const auto store = load_timed_pause(path_);
  // The file is the one from the last round of the loop, whose end is kNow - 600.
  EXPECT_FALSE(store->active_at(kNow));
  EXPECT_EQ(store->clear_timed_pause(kNow, false), true);
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(TimedPauseFiles, CreateWritesThenRestartReadsTheSamePause) {
  // create_timed_pause has to make the missing folder itself.
  const auto store = load_timed_pause(path_);  // its folder does not exist yet
  const auto created = store->create_timed_pause(kCustomTimedPauseKind, 30, kNow);
  ASSERT_TRUE(created.has_value()) << created.error().message;
  EXPECT_EQ(created->version, 1u);
  EXPECT_EQ(created->revision, 1u);
  EXPECT_EQ(created->paused_at_unix, kNow);
  // 30 minutes times 60 gives 1800 seconds after kNow.
  EXPECT_EQ(created->resumes_at_unix, kNow + 1800);
  EXPECT_TRUE(is_uuid_v4_text(created->id)) << created->id;
  EXPECT_EQ(store->current(), *created);
  EXPECT_EQ(read_file(), serialize_timed_pause(*created));
  // A single entry shows that the write left no temporary file beside the real one.
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"timed_pause.json"});

  const auto restarted = load_timed_pause(path_);
  EXPECT_EQ(restarted->current(), *created);
  // The end is exclusive: second 1799 is still paused, second 1800 is not.
  EXPECT_EQ(restarted->active_at(kNow + 1799), *created);
  EXPECT_FALSE(restarted->active_at(kNow + 1800));

  // A new pause replaces the old one completely.
  const auto replaced = store->create_timed_pause(1, 0, kNow + 5);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_NE(replaced->id, created->id);
  EXPECT_EQ(replaced->revision, 1u);
  EXPECT_EQ(load_timed_pause(path_)->current(), *replaced);
}

TEST_F(TimedPauseFiles, DurationsByKind) {
  // Kinds 1 to 3 have fixed lengths of 30, 60 and 120 minutes. Kind 4 uses the minutes argument,
  // up to 9999 * 60 = 599940 seconds. Other kinds fall back to 900 seconds and ignore the
  // argument: kind 7 with 50 minutes gives 900, not 3000.
  const struct {
    std::uint32_t kind;
    std::uint32_t minutes;
    std::int64_t seconds;
  } cases[] = {{1, 0, 1800}, {2, 0, 3600}, {3, 0, 7200}, {4, 1, 60}, {4, 9999, 599940}, {0, 0, 900}, {7, 50, 900}};
  const auto store = load_timed_pause(path_);
  for (const auto& c : cases) {
    const auto created = store->create_timed_pause(c.kind, c.minutes, kNow);
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->resumes_at_unix - kNow, c.seconds) << c.kind << " " << c.minutes;
  }
  // Adding 3600 to a time 10 below the maximum would overflow, so the end is clamped to the
  // largest value.
  const auto saturated = store->create_timed_pause(2, 0, std::numeric_limits<std::int64_t>::max() - 10);
  ASSERT_TRUE(saturated.has_value());
  EXPECT_EQ(saturated->resumes_at_unix, std::numeric_limits<std::int64_t>::max());
}

TEST_F(TimedPauseFiles, InvalidCustomMinutesAreRefusedBeforeAnythingIsWritten) {
  const auto store = load_timed_pause(path_);
  // These are the nearest values outside the accepted range of 1 to 9999.
  for (const std::uint32_t minutes : {0u, 10000u}) {
    const auto created = store->create_timed_pause(kCustomTimedPauseKind, minutes, kNow);
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().kind, TimedPauseErrorKind::InvalidCustomDuration);
    EXPECT_EQ(created.error().message, "invalid custom timed pause duration");
  }
  // Not even the folder exists, so the duration is checked before the disk is touched.
  EXPECT_FALSE(fs::exists(path_.parent_path()));

  ASSERT_TRUE(store->create_timed_pause(kCustomTimedPauseKind, 10, kNow));
  for (const std::uint32_t minutes : {0u, 10000u}) {
    const auto extended = store->extend_timed_pause_record(minutes, kNow);
    ASSERT_FALSE(extended.has_value());
    EXPECT_EQ(extended.error().message, "invalid custom timed pause duration");
  }
  // A refused extension must not count as a change; a successful one would have made this 2.
  EXPECT_EQ(store->current()->revision, 1u);
}

TEST_F(TimedPauseFiles, ExtendingMovesTheEndOfTheActivePauseOnly) {
  const auto store = load_timed_pause(path_);
  // The result has two layers: the outer one holds an error or a value, and the inner one is empty
  // when there was no active pause to extend.
  const auto nothing = store->extend_timed_pause_record(15, kNow);  // none to extend
  ASSERT_TRUE(nothing.has_value());
  EXPECT_FALSE(nothing->has_value());
  EXPECT_FALSE(fs::exists(path_));

  const auto created = store->create_timed_pause(kCustomTimedPauseKind, 10, kNow);
  ASSERT_TRUE(created.has_value());
  const auto extended = store->extend_timed_pause_record(15, kNow);
  ASSERT_TRUE(extended.has_value());
  ASSERT_TRUE(extended->has_value());
  const TimedPause& pause = **extended;
  // Minutes are added to the old end and not to the current time: 10 + 15 = 25 minutes after kNow.
  EXPECT_EQ(pause.resumes_at_unix, kNow + 25 * 60);
  EXPECT_EQ(pause.revision, 2u);
  EXPECT_EQ(pause.id, created->id);
  EXPECT_EQ(pause.paused_at_unix, created->paused_at_unix);
  EXPECT_EQ(load_timed_pause(path_)->current(), pause);

  // At its end second the pause is over and can no longer be extended.
  const std::string before = read_file();
  const auto ended = store->extend_timed_pause_record(5, pause.resumes_at_unix);
  ASSERT_TRUE(ended.has_value());
  EXPECT_FALSE(ended->has_value());
  EXPECT_EQ(read_file(), before);
  EXPECT_EQ(store->current(), pause);
}

TEST_F(TimedPauseFiles, ClearingEndsExpiredPausesOrAnyPauseWhenForced) {
  const auto store = load_timed_pause(path_);
  EXPECT_EQ(store->clear_timed_pause(kNow, false), false);
  EXPECT_EQ(store->clear_timed_pause(kNow, true), false);  // nothing stored, not fail-closed

  const auto created = store->create_timed_pause(kCustomTimedPauseKind, 10, kNow);
  ASSERT_TRUE(created.has_value());
  // An unforced clear uses the same boundary as active_at(): one second before the end it returns
  // false and keeps the file, at the end second it removes it.
  EXPECT_EQ(store->clear_timed_pause(created->resumes_at_unix - 1, false), false);
  EXPECT_TRUE(fs::exists(path_));
  EXPECT_EQ(store->clear_timed_pause(created->resumes_at_unix, false), true);
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_FALSE(store->current());

  ASSERT_TRUE(store->create_timed_pause(kCustomTimedPauseKind, 10, kNow));
  EXPECT_EQ(store->clear_timed_pause(kNow, true), true);
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_FALSE(load_timed_pause(path_)->current());
}

TEST_F(TimedPauseFiles, FailClosedEndsOnlyByANewPauseOrAForcedClear) {
  write_file("garbage");
  {
    const auto store = load_timed_pause(path_);
    // An unusable file gives no end time that could pass, so an unforced clear has nothing to act
    // on and the state stays.
    EXPECT_EQ(store->clear_timed_pause(kNow, false), false);
    EXPECT_TRUE(store->fail_closed());
    EXPECT_EQ(store->clear_timed_pause(kNow, true), true);
    EXPECT_FALSE(store->fail_closed());
    EXPECT_FALSE(fs::exists(path_));
  }
  write_file("garbage");
  const auto store = load_timed_pause(path_);
  // Creating a pause overwrites the unusable file as well as the state in memory; the fresh load
  // below confirms the file part.
  ASSERT_TRUE(store->create_timed_pause(kCustomTimedPauseKind, 5, kNow));
  EXPECT_FALSE(store->fail_closed());
  EXPECT_TRUE(load_timed_pause(path_)->current().has_value());
}

TEST_F(TimedPauseFiles, AFailedWriteChangesNeitherFileNorMemory) {
  const auto store = load_timed_pause(path_);
  const auto created = store->create_timed_pause(kCustomTimedPauseKind, 10, kNow);
  ASSERT_TRUE(created.has_value());

  // A folder in the file's place makes the rename fail.
  fs::remove(path_);
  // The inner folder keeps this one non-empty. An empty folder could be deleted by a plain remove,
  // and the forced clear below needs the delete to fail.
  fs::create_directories(path_ / "blocker");
  const auto replaced = store->create_timed_pause(kCustomTimedPauseKind, 20, kNow);
  ASSERT_FALSE(replaced.has_value());
  EXPECT_EQ(replaced.error().kind, TimedPauseErrorKind::Io);
  EXPECT_TRUE(replaced.error().message.starts_with("timed pause persistence I/O failed: ")) << replaced.error().message;
  const auto extended = store->extend_timed_pause_record(5, kNow);
  ASSERT_FALSE(extended.has_value());
  EXPECT_EQ(extended.error().kind, TimedPauseErrorKind::Io);
  // Memory may change only after the disk step succeeds, so the first pause is still there after
  // both failed calls.
  EXPECT_EQ(store->current(), *created);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"timed_pause.json"});  // no temporary file left

  // The same folder cannot be deleted either: a forced clear fails and the pause stays.
  const auto cleared = store->clear_timed_pause(kNow, true);
  ASSERT_FALSE(cleared.has_value());
  EXPECT_EQ(cleared.error().kind, TimedPauseErrorKind::Io);
  EXPECT_TRUE(cleared.error().message.starts_with("timed pause persistence I/O failed: "));
  EXPECT_EQ(store->current(), *created);
}

TEST_F(TimedPauseFiles, AFileWhereTheFolderShouldBeIsAnIoError) {
  fs::create_directories(root_.path());
  // A regular file named "data" takes the place of the parent folder, so the folder cannot be
  // created. Loading still yields a store, and the error appears on the first write.
  std::ofstream(root_.path() / "data") << "x";
  const auto store = load_timed_pause(path_);
  const auto created = store->create_timed_pause(kCustomTimedPauseKind, 10, kNow);
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().kind, TimedPauseErrorKind::Io);
  EXPECT_FALSE(store->current());
}

}  // namespace
}  // namespace vantrel::recording
