// The three backup commands' work, taken the way the command layer runs it.

#include <gtest/gtest.h>

#include "backup_fixture.hpp"
#include "vantrel/backup/tasks.hpp"

namespace vantrel::backup {
namespace {

namespace fs = std::filesystem;
using archive::ArchiveStore;

using testing::BackupTest;
using testing::entries_of;

// Each test starts with its own seeded archive. The seed holds five segments, two labels and two
// notes, and the message texts below depend on those counts, so changing the seed means changing
// the expected strings too.
class TasksTest : public BackupTest {
 protected:
  void SetUp() override {
    BackupTest::SetUp();
    seed();
  }

  // Builds a complete export request that a test can then spoil in one place. Without a
  // destination the pair goes to root/backups under the test folder.
  ExportTaskInput input(std::optional<std::string> destination = std::nullopt) {
    ExportTaskInput in;
    in.archive = store();
    in.data_root = folder_ / "root";
    in.destination_dir = std::move(destination);
    in.machine_name = "test-host";
    in.program_version = "2.3.2";
    in.build_number = 248;
    return in;
  }

  // Stands at 1700000123.9 seconds. File names carry whole seconds with the fraction dropped, so
  // an export is named ..._1700000123. The clock does not move by itself, which lets two exports
  // fall in the same second.
  ManualClock export_clock_{1'700'000'123'900'000'000};
};

TEST_F(TasksTest, ExportThenVerifyWithoutArchiveThenRestore) {
  auto exported = export_backup_blocking(input(), export_clock_);
  ASSERT_TRUE(exported) << exported.error();
  const fs::path backups = folder_ / "root" / "backups";
  EXPECT_EQ(exported->backup_path, (backups / "Vantrel_Backup_1700000123.vantrelbackup").string());
  EXPECT_EQ(exported->key_path, (backups / "Vantrel_Backup_1700000123.vantrelkey").string());
  EXPECT_EQ(exported->segment_count, 5u);
  EXPECT_EQ(exported->message, "Exported 5 moment(s) to " + exported->backup_path);
  // An export also leaves its journal under the data root, apart from the backups folder.
  EXPECT_TRUE(fs::exists(folder_ / "root" / "backup_journal" / "slot-a.json"));

  // Verification needs no archive at all.
  store_.reset();
  auto verified = verify_backup_archive_blocking(exported->backup_path, exported->key_path);
  ASSERT_TRUE(verified) << verified.error();
  EXPECT_EQ(*verified, "Verified backup (schema v13): 5 moment(s), 2 label(s), 2 note(s) \u2014 integrity check passed.");

  ArchiveStore target = make_archive("target");
  std::vector<std::string> follow_ups;
  // Both callbacks append to one list, so the comparison below checks their order as well as that
  // each ran once.
  const RestoreFollowUp follow_up{[&] { follow_ups.push_back("caches"); }, [&] { follow_ups.push_back("index"); }};
  auto restored = restore_backup_blocking(target, exported->backup_path, exported->key_path, follow_up);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(*restored, "Restored 5 segment(s) and 2 label(s)");
  EXPECT_EQ(follow_ups, (std::vector<std::string>{"caches", "index"}));

  // A failed restore answers its error and leaves caches and index alone.
  follow_ups.clear();
  // A missing key file is answered with the key format error, not with an I/O error.
  auto refused = restore_backup_blocking(target, exported->backup_path, folder_ / "missing.vantrelkey", follow_up);
  EXPECT_EQ(refused.error(), "invalid .vantrelkey file format");
  EXPECT_TRUE(follow_ups.empty());
}

TEST_F(TasksTest, TwoExportsInOneSecondLeaveTwoPairs) {
  auto first = export_backup_blocking(input(), export_clock_);
  auto second = export_backup_blocking(input(), export_clock_);
  ASSERT_TRUE(first && second);
  // The "-2" names come first because '-' (0x2d) sorts before '.' (0x2e). Both files of a pair get
  // the same suffix.
  EXPECT_EQ(entries_of(folder_ / "root" / "backups"),
            (std::vector<std::string>{"Vantrel_Backup_1700000123-2.vantrelbackup", "Vantrel_Backup_1700000123-2.vantrelkey",
                                      "Vantrel_Backup_1700000123.vantrelbackup", "Vantrel_Backup_1700000123.vantrelkey"}));
  EXPECT_TRUE(verify_backup_archive_blocking(first->backup_path, first->key_path));
  EXPECT_TRUE(verify_backup_archive_blocking(second->backup_path, second->key_path));
}

// Number 5 is lost to its key file and 5-2 to its backup, so 5-3 is the first name with both files
// free. The taken 5-4 shows that the search stops at the first gap instead of going past the
// highest number.
TEST_F(TasksTest, NamesSkipEveryPairWithEitherFileTaken) {
  const fs::path dir = folder_ / "names";
  fs::create_directories(dir);
  ::vantrel::testing::put_text(dir / "Vantrel_Backup_5.vantrelkey", "");
  // The link points at nothing, so an existence check that follows links would call this name
  // free. It must still count as taken.
  fs::create_symlink(dir / "nowhere", dir / "Vantrel_Backup_5-2.vantrelbackup");
  ::vantrel::testing::put_text(dir / "Vantrel_Backup_5-4.vantrelbackup", "");
  const BackupPairPaths pair = choose_backup_pair_paths(dir, 5);
  EXPECT_EQ(pair.backup_path, dir / "Vantrel_Backup_5-3.vantrelbackup");
  EXPECT_EQ(pair.key_path, dir / "Vantrel_Backup_5-3.vantrelkey");
}

TEST_F(TasksTest, DestinationAndRefusals) {
  // A destination given is used as given; a blank one means the default folder.
  auto given = export_backup_blocking(input((folder_ / "chosen").string()), export_clock_);
  ASSERT_TRUE(given) << given.error();
  EXPECT_EQ(fs::path(given->backup_path).parent_path(), folder_ / "chosen");
  // U+3000 is the ideographic space, so blankness is judged by Unicode white space and not by
  // ASCII alone.
  auto blank = export_backup_blocking(input(" \t\u3000"), export_clock_);
  ASSERT_TRUE(blank) << blank.error();
  EXPECT_EQ(fs::path(blank->backup_path).parent_path(), folder_ / "root" / "backups");

  ExportTaskInput closed = input();
  closed.archive.reset();
  EXPECT_EQ(export_backup_blocking(closed, export_clock_).error(), "Archive is not open");
  EXPECT_EQ(restore_backup_blocking(std::nullopt, given->backup_path, given->key_path, {}).error(), "Archive is not open");

  ExportTaskInput empty = input();
  // This start lies after the seeded segments, so the selection is empty and the export answers an
  // error instead of a pair.
  empty.range_start = 9000.0;
  EXPECT_EQ(export_backup_blocking(empty, export_clock_).error(), "no timeline segments matched the requested backup range");
}

}  // namespace
}  // namespace vantrel::backup
