// A child process works on a real archive and is killed with SIGKILL at a chosen moment:
// inside a deletion batch of finite retention, and inside the vacuum of a compaction. The
// reopened archive must be sound, its counters right, its deletions whole batches, and the
// interrupted retention must finish when resumed.

#include <poll.h>

#include <gtest/gtest.h>

#include "journal.hpp"
#include "retention_fixture.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/common/process.hpp"

namespace vantrel::retention {
namespace {

using testing::RetentionTest;

class CrashTest : public RetentionTest {
 protected:
  // Starts the child with `args` once this process has let go of the archive, waits for it to
  // reach its hook, kills it there and opens the archive again.
  void kill_child_at_its_hook(const std::vector<std::string>& args) {
    store_.reset();
    std::vector<std::string> argv = {db_path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = ChildProcess::spawn({VANTREL_RETENTION_CRASH_CHILD, argv});
    ASSERT_TRUE(child) << child.error().message;
    const std::string key_line = to_hex(key_) + "\n";
    ASSERT_TRUE(write_all(child->input.get(), crypto::as_bytes(key_line)));
    child->input.reset();
    pollfd ready{child->output.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 120000), 1) << "the child never reached its hook";
    std::array<std::uint8_t, 16> line{};
    auto n = read_some(child->output.get(), line);
    ASSERT_TRUE(n && *n > 0) << "the child ended before its hook, exit code " << child->process.wait();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(line.data()), *n), "ready\n");
    child->process.terminate();
    auto reopened = archive::open_archive(db_path(), key_, clock_);
    ASSERT_TRUE(reopened) << reopened.error().display();
    store_.emplace(std::move(*reopened));
  }

  void expect_sound_archive() {
    auto state = store().lock_write_state();
    archive::Connection& c = state->write_connection;
    auto cipher = c.prepare("PRAGMA cipher_integrity_check");
    ASSERT_TRUE(cipher);
    auto row = cipher->step();
    ASSERT_TRUE(row) << row.error().message;
    EXPECT_FALSE(*row) << "cipher_integrity_check: " << cipher->column_text(0);
    auto integrity = c.query_text("PRAGMA integrity_check");
    ASSERT_TRUE(integrity);
    EXPECT_EQ(*integrity, "ok");
    EXPECT_EQ(testing::counter_mismatches(c), "");
  }

  std::int64_t older_frames() { return query_int("SELECT COUNT(*) FROM snapshot_index WHERE start_time < 1000"); }
};

TEST_F(CrashTest, RetentionKilledInsideABatchKeepsWholeBatchesAndResumes) {
  for (int i = 0; i < 400; ++i) {
    add_frame("old" + std::to_string(i), 100.0 + i);
    if (i % 50 == 0) add_voice_note("old" + std::to_string(i), "voice_" + std::string(31, '0') + std::to_string(i % 10) + ".vtaudio");
  }
  for (int i = 0; i < 50; ++i) add_frame("new" + std::to_string(i), 5000.0 + i);
  for (int i = 0; i < 300; ++i) add_usage(100.0 + i);
  add_usage(6000.0);
  // Two batches of 128 commit; the child dies ten frames into the third.
  kill_child_at_its_hook({"retention", "1000", std::to_string(2 * 128 + 10)});
  expect_sound_archive();
  EXPECT_EQ(older_frames(), 400 - 256);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM app_usage WHERE timestamp < 1000"), 300 - 256);
  EXPECT_EQ(query_int("SELECT journal_revision FROM storage_cleanup_journal"), 2);
  EXPECT_EQ(query_int("SELECT destructive_commit_count FROM storage_cleanup_journal"), 2);
  auto journal = read_cleanup_journal(store());
  ASSERT_TRUE(journal && journal->has_value());
  EXPECT_EQ((*journal)->deleted_snapshots, 256u);
  EXPECT_EQ((*journal)->cutoff_unix_secs, 1000.0);

  auto resumed = resume_interrupted_cleanup(maintenance_, store());
  ASSERT_TRUE(resumed) << resumed.error().display();
  ASSERT_TRUE(resumed->has_value());
  EXPECT_NE((*resumed)->operation_id, (*journal)->operation_id);
  EXPECT_EQ((*resumed)->deleted_snapshots, 144u);
  EXPECT_EQ((*resumed)->deleted_app_usage, 44u);
  EXPECT_EQ(older_frames(), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_index WHERE start_time >= 1000"), 50);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM storage_cleanup_journal"), 0);
  expect_sound_archive();
}

TEST_F(CrashTest, CompactionKilledInsideTheVacuumLeavesTheArchiveAsItWas) {
  struct Case {
    const char* why;
    bool older_archive;    // before incremental auto-vacuum: the pass runs a full VACUUM
    const char* statement;  // the text the child's hook waits for
  };
  for (const Case& c : {Case{"full VACUUM", true, "VACUUM;"}, Case{"incremental vacuum", false, "incremental_vacuum"}}) {
    SCOPED_TRACE(c.why);
    exec("DELETE FROM snapshot_index; DELETE FROM sqlar;");
    if (c.older_archive) exec("PRAGMA auto_vacuum = NONE; VACUUM;");
    for (int i = 0; i < 90; ++i) add_sized_frame("f" + std::to_string(i), 100.0 + i, 131072);
    for (int i = 0; i < 90; i += 2) ASSERT_TRUE(archive::delete_snapshot(store(), "f" + std::to_string(i)));
    exec("UPDATE sqlar SET thumbnail = x'0102' WHERE name IN ('f1', 'f3')");
    const std::int64_t free = query_int("PRAGMA freelist_count");
    const std::int64_t auto_vacuum = query_int("PRAGMA auto_vacuum");
    ASSERT_GT(free, 1000);
    kill_child_at_its_hook({"compaction", c.statement});
    expect_sound_archive();
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM snapshot_index"), 45);
    // The thumbnail split committed before the vacuum began; the vacuum itself did not.
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM sqlar WHERE thumbnail IS NOT NULL"), 0);
    EXPECT_EQ(query_int("PRAGMA freelist_count"), free);
    EXPECT_EQ(query_int("PRAGMA auto_vacuum"), auto_vacuum);
    // The next pass does the work.
    const std::atomic<bool> never{false};
    auto report = run_storage_compaction(store(), never, false);
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_EQ(report->freelist_after, 0);
    EXPECT_EQ(query_int("PRAGMA auto_vacuum"), 2);
    expect_sound_archive();
  }
}

}  // namespace
}  // namespace vantrel::retention
