/*
 * Exercises the shared helpers through their public calls: text forms, clocks, bounded arithmetic,
 * file access and the search for programs. The tests share no fixture, and those that write files
 * each make a temporary folder of their own, so none relies on another having run. File errors are
 * checked through two fields: os_error holds the errno of a failed system call, or 0 where the
 * helper itself refused, and message holds the text. The PATH test changes the working folder and
 * environment of the whole process and puts both back.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <set>
#include <thread>

#include "vantrel/common/clock.hpp"
#include "vantrel/common/crypto.hpp"
#include "vantrel/common/files.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/common/process.hpp"
#include "vantrel/common/program_path.hpp"
#include "vantrel/common/saturating.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/common/uuid.hpp"
#include "vantrel/testing/environment.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel {
namespace {
namespace fs = std::filesystem;

TEST(Hex, RoundTripsAndRefusesBadText) {
  const std::vector<std::uint8_t> bytes{0x00, 0xab, 0xff};
  EXPECT_EQ(to_hex(bytes), "00abff");
  EXPECT_EQ(from_hex("00ABff"), bytes);
  // An odd number of digits is refused rather than padded.
  EXPECT_FALSE(from_hex("abc"));
  EXPECT_FALSE(from_hex("zz"));
  // The bytes start as 9 so that the zeros checked below can only come from the call.
  std::uint8_t key[2] = {9, 9};
  // Four digits are the right length for two bytes, so the 'g' alone causes the refusal, after a
  // valid first digit.
  EXPECT_FALSE(from_hex_into("0g00", key));
  EXPECT_EQ(key[0] | key[1], 0) << "a refused key leaves no partial bytes";
}

TEST(Uuid, IsVersion4TextAndUnique) {
  // The fixed '4' is the version digit, and the group starting with 8, 9, a or b carries the
  // variant bits. Only lower case is accepted here.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = uuid_v4();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Uuid, ReadsEveryStandardFormAndNothingElse) {
  const std::string canonical = "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
  struct Case {
    const char* text;
    bool accepted;
  };
  // Braces and the URN prefix, in either case, are accepted only around the hyphenated form. Bare
  // digits are accepted only without a wrapper. Outer spaces are not trimmed, and a hyphen one
  // place off is refused although the digits are right.
  const Case cases[] = {
      {"0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0", true},
      {"0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0", true},
      {"0f1e2d3c4b5a49688776a5b4c3d2e1f0", true},
      {"{0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0}", true},
      {"URN:UUID:0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0", true},
      {"", false},
      {" 0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0", false},
      {"0f1e2d3c-4b5a-4968-8776a-5b4c3d2e1f0", false},
      {"0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1fg", false},
      {"{0f1e2d3c4b5a49688776a5b4c3d2e1f0}", false},
      {"urn:uuid:0f1e2d3c4b5a49688776a5b4c3d2e1f0", false},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_uuid(c.text);
    EXPECT_EQ(parsed.has_value(), c.accepted) << c.text;
    if (parsed) {
      // Whatever form was read, the output is lower case with hyphens, so two spellings of one id
      // compare equal after formatting.
      EXPECT_EQ(format_uuid(*parsed), canonical) << c.text;
    }
  }
  const std::string fresh = uuid_v4();
  ASSERT_TRUE(parse_uuid(fresh));
  EXPECT_EQ(format_uuid(*parse_uuid(fresh)), fresh);
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
  // Only the ends are trimmed: the space between a and b stays.
  EXPECT_EQ(trim_white_space("\u00a0\u3000 a b\t\u2029"), "a b");
  EXPECT_EQ(trim_white_space("\u200bx\u200b"), "\u200bx\u200b") << "zero-width space is not White_Space";
  // As a code point U+0085 is white space, but a lone 0x85 byte is not valid UTF-8 for it.
  // Trimming byte by byte would wrongly remove it.
  EXPECT_EQ(trim_white_space(" \x85 "), "\x85") << "a stray continuation byte is kept";
  EXPECT_EQ(trim_white_space("   "), "");
  // The two UTF-8 bytes of the capital É lie outside ASCII and pass through unchanged.
  EXPECT_EQ(ascii_lowercase("AbC-É"), "abc-É");
}

TEST(Text, ValidatesUtf8) {
  EXPECT_TRUE(is_valid_utf8("plain é 漢 😀"));
  // An overlong form: two bytes for U+0000, which must take one.
  EXPECT_FALSE(is_valid_utf8("\xc0\x80"));
  // Encodes the surrogate U+D800, which UTF-8 does not allow.
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));
  // Would be U+110000, one past the last code point.
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));
  // A three-byte sequence that ends after two bytes.
  EXPECT_FALSE(is_valid_utf8("\xe2\x82"));
}

TEST(ProgramPath, IsThisTestProgramsFile) {
  const auto path = running_program_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(path->is_absolute());
  // The expected name is that of the built test program, so renaming the program means changing
  // this line.
  EXPECT_EQ(path->filename(), "test-vantrel-core-common");
}

TEST(Clock, FallsBackBefore1970) {
  // Five nanoseconds before 1970. A wall time before the epoch is replaced by the fixed 1700000000
  // instead of giving a negative time.
  ManualClock clock(-5);
  EXPECT_EQ(clock.unix_seconds(), 1700000000.0);
  EXPECT_EQ(clock.unix_seconds_whole(), 1700000000);
  // Half a second past 1500000000, so the whole-second reading has to drop the fraction.
  clock.set_wall_unix_ns(1'500'000'000'500'000'000);
  EXPECT_EQ(clock.unix_seconds_whole(), 1500000000);
}

TEST(Clock, ManualWaitEndsWhenTimeIsAdvanced) {
  using namespace std::chrono_literals;
  ManualClock clock;
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock lock(m);
  const std::int64_t start = clock.monotonic_ns();

  // Time that the test moves on ends the wait exactly at its deadline on this clock.
  EXPECT_FALSE(clock.wait_for(lock, cv, 3s, [&] {
    clock.advance(500ms);
    return false;
  }));
  EXPECT_EQ(clock.monotonic_ns() - start, std::chrono::nanoseconds(3s).count());

  // A condition that comes true ends it with no time passing.
  int checks = 0;
  // The condition comes true on its third check, so the wait has to keep checking even though this
  // clock stands still.
  EXPECT_TRUE(clock.wait_for(lock, cv, 3s, [&] { return ++checks == 3; }));
  EXPECT_EQ(clock.monotonic_ns() - start, std::chrono::nanoseconds(3s).count());

  // Another thread's advances end it too, once they reach the timeout.
  std::atomic<bool> waited{false};
  // Moves the clock by 10 ms per round with a short real pause, so about 300 rounds reach the
  // three-second timeout.
  std::thread advancer([&] {
    while (!waited) {
      clock.advance(10ms);
      std::this_thread::sleep_for(200us);
    }
  });
  const std::int64_t before = clock.monotonic_ns();
  EXPECT_FALSE(clock.wait_for(lock, cv, 3s, [] { return false; }));
  // At least, not exactly: the other thread may advance the clock again between the end of the
  // wait and this reading.
  EXPECT_GE(clock.monotonic_ns() - before, std::chrono::nanoseconds(3s).count());
  // The flag must be set before join, as the advancing loop ends only when it sees it.
  waited = true;
  lock.unlock();
  advancer.join();
}

TEST(Saturating, TimesAndCountersStopAtTheEndsOfTheirRange) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  // Fractions are cut towards zero, so -1.5 gives -1 and -0.5 gives 0. NaN gives 0, and values out
  // of range stop at the nearest end. The last literal rounds to 2^63 as a double, one more than
  // the largest integer, so a plain cast would be undefined.
  const struct {
    double seconds;
    std::int64_t whole;
  } wholes[] = {
      {1700000000.9, 1700000000}, {-1.5, -1}, {-0.5, 0}, {0.0, 0},     {std::nan(""), 0},
      {1e30, max},                {-1e30, min}, {9223372036854775807.0, max},
  };
  for (const auto& c : wholes) EXPECT_EQ(whole_seconds(c.seconds), c.whole) << c.seconds;
  EXPECT_EQ(add_seconds_saturating(10, 5), 15);
  EXPECT_EQ(add_seconds_saturating(-10, 5), -5);
  // Lands on the maximum exactly, the last sum that needs no clamping.
  EXPECT_EQ(add_seconds_saturating(max - 3, 3), max);
  EXPECT_EQ(add_seconds_saturating(max - 3, std::numeric_limits<std::uint64_t>::max()), max);
  // Not a clamped result: -2^63 + (2^64 - 1) is exactly 2^63 - 1. The addend does not fit a signed
  // 64-bit integer, so converting it first would give a wrong sum.
  EXPECT_EQ(add_seconds_saturating(min, std::numeric_limits<std::uint64_t>::max()), max);
  EXPECT_EQ(add_saturating(1, 2), 3u);
  // The true sum is one above the maximum, and plain unsigned addition would wrap it to 0.
  EXPECT_EQ(add_saturating(std::numeric_limits<std::uint64_t>::max() - 1, 2), std::numeric_limits<std::uint64_t>::max());
}

TEST(Files, StreamingReadsOnlyWhatWasOpenedAsARegularFile) {
  const testing::TempFolder folder("vantrel-files");
  const fs::path& dir = folder.path();
  testing::put_text(dir / "data.bin", std::string(10000, 'x'));
  fs::create_symlink(dir / "data.bin", dir / "link.bin");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);  // no writer: an open that waits would hang
  fs::create_directory(dir / "folder");

  // The caller's buffer sets the block size. Its 4096 bytes split the 10000-byte file into 4096,
  // 4096 and 1808.
  std::array<std::uint8_t, 4096> buffer{};
  std::vector<std::size_t> blocks;
  // Records block sizes only, so an empty list afterwards proves that no data was handed over.
  const auto keep = [&](std::span<const std::uint8_t> block) -> Result<void, FileError> {
    blocks.push_back(block.size());
    return {};
  };
  auto read = stream_regular_file(dir / "data.bin", buffer, {}, keep);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, 10000u);
  EXPECT_EQ(blocks, (std::vector<std::size_t>{4096, 4096, 1808}));

  // The pipe has os_error 0 because no system call failed: it was opened and then found to be of
  // the wrong kind. The folder gives the same message but reports EISDIR.
  const struct {
    const char* name;
    int os_error;
    std::string message_end;
  } refused[] = {
      {"link.bin", ELOOP, "Too many levels of symbolic links"},
      {"pipe", 0, "not a regular file"},
      {"folder", EISDIR, "not a regular file"},
      {"missing", ENOENT, "No such file or directory"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    blocks.clear();
    auto refusal = stream_regular_file(dir / c.name, buffer, {}, keep);
    ASSERT_FALSE(refusal);
    EXPECT_EQ(refusal.error().os_error, c.os_error);
    EXPECT_TRUE(refusal.error().message.ends_with(c.message_end)) << refusal.error().message;
    EXPECT_TRUE(blocks.empty());
  }
  // The same link is read once the caller asks for links to be followed, so refusing them is only
  // the default.
  EXPECT_TRUE(stream_regular_file(dir / "link.bin", buffer, {}, keep, LinkPolicy::Follow));

  // The size check sees the opened size before any read; a refusal from either side ends it.
  std::uint64_t seen = 0;
  blocks.clear();
  // A refusal by the size check comes back as the result of the whole call, with its own message
  // and before any block is delivered.
  auto too_big = stream_regular_file(
      dir / "data.bin", buffer,
      [&](std::uint64_t size) -> Result<void, FileError> {
        seen = size;
        return fail(FileError{"too big"});
      },
      keep);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().message, "too big");
  EXPECT_EQ(seen, 10000u);
  EXPECT_TRUE(blocks.empty());
  // An error from the block callback likewise stops the reading and is returned as it is.
  auto stopped = stream_regular_file(dir / "data.bin", buffer, {}, [&](std::span<const std::uint8_t>) -> Result<void, FileError> {
    return fail(FileError{"enough"});
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "enough");

  // Inside an open folder, a link at the name is refused however the folder was reached.
  const UniqueFd folder_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder_fd.valid());
  // The name is looked up inside the open folder. The full path is passed beside it and turns up
  // in the error text below.
  EXPECT_EQ(*stream_regular_file_at(folder_fd.get(), "data.bin", dir / "data.bin", buffer, {}, keep), 10000u);
  auto at_link = stream_regular_file_at(folder_fd.get(), "link.bin", dir / "link.bin", buffer, {}, keep);
  ASSERT_FALSE(at_link);
  EXPECT_EQ(at_link.error().os_error, ELOOP);
  EXPECT_TRUE(at_link.error().message.starts_with("open " + (dir / "link.bin").string() + ": "));
}

TEST(Files, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
  const testing::TempFolder folder("vantrel-files");
  const fs::path& dir = folder.path();
  const fs::path target = dir / "settings.json";
  ASSERT_TRUE(write_file_atomically(target, std::string_view("one")));
  // The second write goes over an existing file, which is the case where replacing matters.
  ASSERT_TRUE(write_file_atomically(target, std::string_view("two")));
  auto bytes = read_file_bytes(target, 100);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "two");
  struct stat st{};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // The file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Exactly one entry, the target itself, so neither write left its temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // Three bytes against a limit of two: the read fails rather than returning a shortened content.
  EXPECT_FALSE(read_file_bytes(target, 2)) << "over the limit";
  fs::create_symlink(target, dir / "link");
  EXPECT_FALSE(read_file_bytes(dir / "link", 100)) << "links are refused";
  // A missing parent folder is an error and is not created on the way.
  EXPECT_FALSE(write_file_atomically(dir / "missing" / "x", std::string_view("x")));
}

TEST(Files, FailuresKeepTheSystemErrorBehindThem) {
  const testing::TempFolder folder("vantrel-files");
  const fs::path target = folder.path() / "data.bin";
  ASSERT_TRUE(write_file_atomically(target, std::string_view("abc")));

  const auto over = read_file_bytes(target, 2);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().os_error, 0) << "no system call failed";
  const auto missing = read_file_bytes(folder.path() / "absent", 100);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().os_error, ENOENT);
  const auto unwritable = write_file_atomically(folder.path() / "missing" / "x", std::string_view("x"));
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error().os_error, ENOENT);
  // The errno is given both as the system's text and as a number, so a changed format shows up
  // here.
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

TEST(Files, NewFilesNeverReplaceAndNewFoldersAreOwnerOnly) {
  const testing::TempFolder folder("vantrel-files");
  const fs::path target = folder.path() / "copy.json";
  const std::string_view text = "kept";
  ASSERT_TRUE(write_new_file(target, crypto::as_bytes(text)));
  // The second write must fail with EEXIST, and the read below shows that the first content
  // survived.
  const auto again = write_new_file(target, crypto::as_bytes(std::string_view("other")));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().os_error, EEXIST);
  EXPECT_EQ(read_file_bytes(target, 100).value(), std::vector<std::uint8_t>(text.begin(), text.end()));
  // The link's target does not exist, so a write that followed the link would create "elsewhere".
  fs::create_symlink(folder.path() / "elsewhere", folder.path() / "link");
  EXPECT_FALSE(write_new_file(folder.path() / "link", crypto::as_bytes(text)));
  EXPECT_FALSE(fs::exists(folder.path() / "elsewhere")) << "nothing is written through a link";

  fs::create_directory(folder.path() / "open");
  // Sets the mode explicitly because the one given by create_directory depends on the process's
  // umask.
  chmod((folder.path() / "open").c_str(), 0755);
  const fs::path nested = folder.path() / "open" / "a" / "b";
  ASSERT_TRUE(create_private_folders(nested));
  ASSERT_TRUE(create_private_folders(nested)) << "existing folders are fine";
  // Both levels were created by the call, so both must be closed to others, not just the
  // innermost.
  for (const fs::path& path : {folder.path() / "open" / "a", nested}) {
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << path;
  }
  struct stat st{};
  ASSERT_EQ(stat((folder.path() / "open").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u) << "an existing parent keeps its mode";
  // The parent here is a regular file, so no folder can be made below it.
  const auto under_file = create_private_folders(target / "x");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().os_error, ENOTDIR);
}

TEST(Files, AFolderListingGivesEachEntryOnceWithItsFullPathThenStaysFinished) {
  const testing::TempFolder folder("vantrel-files");
  const fs::path& dir = folder.path();
  fs::create_directory(dir / "sub");
  ASSERT_TRUE(write_file_atomically(dir / "a.txt", std::string_view("a")));
  // A link to nothing is still an entry and must be listed. Checking entries by following them
  // would lose it.
  fs::create_symlink(dir / "nowhere", dir / "dangling");

  std::optional<DirListing> listing = DirListing::open(dir);
  ASSERT_TRUE(listing.has_value());
  // A set, because a folder listing has no fixed order. A failed insert in the loop means that an
  // entry was given twice.
  std::set<fs::path> seen;
  while (std::optional<fs::path> entry = collect_dir_entries(*listing)) {
    EXPECT_TRUE(seen.insert(*entry).second) << *entry;
  }
  EXPECT_EQ(seen, (std::set<fs::path>{dir / "sub", dir / "a.txt", dir / "dangling"}));
  // Asking again after the end still answers nothing, so a caller may call once too often.
  EXPECT_FALSE(collect_dir_entries(*listing).has_value());

  EXPECT_FALSE(DirListing::open(dir / "absent").has_value());
  EXPECT_FALSE(DirListing::open(dir / "a.txt").has_value());
}

TEST(Programs, BareNamesAreFoundOnlyInAbsolutePathEntries) {
  const testing::TempFolder folder("vantrel-programs");
  const fs::path& dir = folder.path();
  for (const char* sub : {"first", "second", "here"}) fs::create_directory(dir / sub);
  testing::put_script(dir / "second" / "tool", "exit 0\n");
  testing::put_script(dir / "here" / "local-tool", "exit 0\n");
  // Comes earlier on PATH than the real tool but lacks the execute bit, so the search must go on
  // to the next entry.
  testing::put_text(dir / "first" / "tool", "not executable");
  // Folders usually carry execute bits too, so testing that bit alone would pick this one.
  fs::create_directory(dir / "first" / "folder-tool");
  testing::put_script(dir / "second" / "folder-tool", "exit 0\n");

  // "here" is the working folder, named relatively (and as the empty entry) on PATH.
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  // Only "first" and "second" are absolute. The empty entry, "here" and "./here" depend on the
  // working folder and are left out, which is why local-tool cannot be found.
  const std::string path = ":here:" + (dir / "first").string() + ":" + (dir / "second").string() + ":./here";
  testing::ScopedVariable variable("PATH", path.c_str());
  EXPECT_EQ(absolute_path_entries(), (std::vector<fs::path>{dir / "first", dir / "second"}));
  EXPECT_EQ(find_program_on_path("tool"), dir / "second" / "tool") << "a file that may not be run is passed over";
  EXPECT_EQ(find_program_on_path("folder-tool"), dir / "second" / "folder-tool");
  EXPECT_FALSE(find_program_on_path("local-tool").has_value()) << "never from the working folder";
  // The file exists at this path from the working folder, but a name with a slash is not a bare
  // name and is refused.
  EXPECT_FALSE(find_program_on_path("here/local-tool").has_value());
  EXPECT_FALSE(find_program_on_path("").has_value());
  // The working folder belongs to the whole process, so it is put back for later tests. The checks
  // above are EXPECTs, so a failing one still reaches this line.
  fs::current_path(previous);
}

TEST(Programs, AProcessExecutableIsReadWithoutTheDeletedMark) {
  const std::optional<std::string> own = process_executable_path(::getpid());
  ASSERT_TRUE(own.has_value());
  // On Linux /proc/self/exe links to the running program, which gives a second source for the same
  // path.
  EXPECT_EQ(fs::path(*own), fs::canonical("/proc/self/exe"));

  const testing::TempFolder folder("vantrel-programs");
  const fs::path program = folder.path() / "short-lived";
  testing::put_program_copy(program);
  const std::vector<std::string> args{"60"};
  auto child = ChildProcess::spawn({.program = program, .args = args, .input = ChildStream::Null,
                                    .output = ChildStream::Null});
  ASSERT_TRUE(child.has_value());
  // Once the file is gone, Linux adds " (deleted)" to the link target under /proc. The path
  // expected below is the plain one, without that mark.
  fs::remove(program);
  EXPECT_EQ(process_executable_path(child->process.pid()), program.string());
  child->process.terminate();
  // After the process has ended there is no executable to name, so the answer is empty rather than
  // the old path.
  EXPECT_FALSE(process_executable_path(child->process.pid()).has_value());
}

}  // namespace
}  // namespace vantrel
