// A process killed in the middle of an export or a restore: the archive still opens whole,
// nothing at the backup name but a pair that verifies, the journal names the last phase,
// and the next export and restore succeed.

#include <gtest/gtest.h>

#include "backup_fixture.hpp"
#include "probe.hpp"
#include "vantrel/backup/restore.hpp"
#include "vantrel/backup/verification.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/common/json.hpp"
#include "vantrel/common/process.hpp"

namespace vantrel::backup {
namespace {

namespace fs = std::filesystem;
using archive::ArchiveStore;

using testing::BackupTest;

// The defaulted comparison covers all five counts. A count that fails is stored as -1 and so
// differs from any real one.
struct ArchiveCounts {
  std::int64_t frames = 0, images = 0, labels = 0, notes = 0, usage = 0;
  friend bool operator==(const ArchiveCounts&, const ArchiveCounts&) = default;
};

// The child opens the archive by itself, so a test closes its own stores before start_child() and
// opens the archive again only after the kill.
class CrashTest : public BackupTest {
 protected:
  // Starts the child with `args` and returns once it has stopped at its step.
  static ChildProcess start_child(const std::vector<std::string>& args) {
    SpawnRequest request;
    request.program = BACKUP_CRASH_CHILD;
    request.args = args;
    request.errors = ChildStream::Null;
    auto spawned = ChildProcess::spawn(request);
    EXPECT_TRUE(spawned) << (spawned ? "" : spawned.error().message);
    std::string said;
    std::array<std::uint8_t, 64> buffer{};
    // A child that fails before its step closes its output. The read then gives 0, the loop ends,
    // and the comparison below fails instead of the test waiting forever.
    while (said.find('\n') == std::string::npos) {
      auto n = read_some(spawned->output.get(), buffer);
      if (!n || *n == 0) break;
      said.append(reinterpret_cast<const char*>(buffer.data()), *n);
    }
    EXPECT_EQ(said, "ready\n");
    // If this end closed, the child's read would return 0 and it would leave by itself with status
    // 3 instead of being killed at its step.
    input_of_last_child_ = std::move(spawned->input);  // kept open: the child waits on it
    return std::move(spawned->process);
  }

  // The archive at `path` opened afresh and checked by the engine, with its row counts.
  ArchiveCounts reopen_and_check(const fs::path& path, std::optional<ArchiveStore>& slot) {
    // The store from the previous round is closed before the new one opens. The new store stays in
    // `slot`, where the caller goes on using it.
    slot.reset();
    auto opened = archive::open_archive(path, key_, clock_);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().display());
    slot.emplace(std::move(*opened));
    auto state = slot->lock_write_state();
    archive::Connection& c = state->write_connection;
    auto cipher = c.prepare("PRAGMA cipher_integrity_check");
    EXPECT_TRUE(cipher && !cipher->step().value_or(true)) << "cipher_integrity_check reported errors";
    // The check above covers the encrypted pages; this one covers the database structure inside
    // them and answers "ok" in a single row.
    EXPECT_EQ(c.query_text("PRAGMA integrity_check").value_or(""), "ok");
    const auto count = [&](const char* table) {
      return c.query_int(std::string("SELECT count(*) FROM ") + table).value_or(-1);
    };
    return {count("snapshot_index"), count("sqlar"), count("labels"), count("notes"), count("app_usage")};
  }

  std::string last_phase(const fs::path& journal) {
    std::string phase;
    std::uint64_t highest = 0;
    for (const char* name : {"slot-a.json", "slot-b.json"}) {
      // A slot that is missing or doesn't parse is passed over, so the other one decides. With
      // Verified at generation 5 and PairPublished at 4 the result is Verified.
      auto v = json::parse_strict(::vantrel::testing::file_text(journal / name));
      if (!v) continue;
      const json::Value& record = *v->find("record");
      if (*record.find("generation")->as_u64() > highest) {
        highest = *record.find("generation")->as_u64();
        phase = record.find("phase")->as_string();
      }
    }
    return phase;
  }

  void add_frames(const ArchiveStore& target, int count, std::size_t bytes, const std::string& prefix) {
    std::vector<std::uint8_t> data(bytes);
    for (int i = 0; i < count; ++i) {
      // Every seventh byte changes from frame to frame and the rest stay zero; frame 2 has 69 at
      // offset 7, from 2 * 31 + 7.
      for (std::size_t j = 0; j < data.size(); j += 7) data[j] = static_cast<std::uint8_t>(i * 31 + j);
      const std::string name = prefix + std::to_string(i) + ".webp";
      archive::NewSnapshot s;
      s.filename = name;
      s.data = data;
      s.start_time = 1000.0 + i;
      ASSERT_TRUE(archive::insert_snapshot(target, s));
    }
  }

  // Replaced at each start, which closes the pipe of the earlier child; the tests have killed that
  // one by then.
  static inline UniqueFd input_of_last_child_;
};

TEST_F(CrashTest, ExportKilledAtEachPoint) {
  // With 300 frames, a stop at the 150th copied row falls well inside the copy.
  add_frames(store(), 300, 512, "bulk-");
  std::optional<ArchiveStore> live;
  store_.reset();  // one store on the archive at a time
  const ArchiveCounts before = reopen_and_check(db_path(), live);
  struct KillPoint {
    BackupStep step;
    long count;
    std::string last_phase;
    bool published;  // a backup sits at the name, and it verifies
  };
  // The child stops before the named step does its work, so the journal is one phase behind: at
  // RecordPairPublished the backup already has its final name, but the last record still says
  // KeyPublished.
  const std::vector<KillPoint> points = {
      {BackupStep::RowCopied, 150, "Staging", false},
      {BackupStep::RecordKeyPublished, 1, "Prepared", false},
      {BackupStep::PublishBackup, 1, "KeyPublished", false},
      {BackupStep::RecordPairPublished, 1, "KeyPublished", true},
      {BackupStep::VerifyPair, 1, "PairPublished", true},
      {BackupStep::RecordVerified, 1, "PairPublished", true},
  };
  int run = 0;
  for (const KillPoint& p : points) {
    SCOPED_TRACE(static_cast<int>(p.step));
    // The first round writes to kill-0 and then, with `run` raised, uses next-1 and target-1, so
    // no round meets files of another.
    const fs::path out = folder_ / ("kill-" + std::to_string(run++));
    const fs::path backup = out / "b.vantrelbackup";
    const fs::path key = out / "b.vantrelkey";
    // Either of the two may hold the archive from the previous round, and the child needs it for
    // itself.
    live.reset();
    store_.reset();
    ChildProcess child = start_child({"export", db_path().string(), to_hex(key_), backup.string(), key.string(),
                                      (out / "journal").string(), std::to_string(static_cast<int>(p.step)),
                                      std::to_string(p.count)});
    child.terminate();

    EXPECT_EQ(reopen_and_check(db_path(), live), before);
    // Only the backup's name is checked. A kill at PublishBackup leaves the key file behind alone,
    // because the key is published first.
    EXPECT_EQ(fs::exists(backup), p.published);
    if (fs::exists(backup)) {
      EXPECT_TRUE(verify_backup(backup, key));
    }
    EXPECT_EQ(last_phase(out / "journal"), p.last_phase);

    BackupExportRequest next = request("next-" + std::to_string(run));
    // The journal of the killed run is used again, so the new export has to cope with whatever
    // slots that run left.
    next.journal_folder = out / "journal";
    auto exported = create_backup(*live, next);
    ASSERT_TRUE(exported) << describe_backup_error(exported.error());
    EXPECT_EQ(last_phase(out / "journal"), "Verified");
    ArchiveStore target = make_archive("target-" + std::to_string(run));
    auto restored = restore_backup_file(target, next.backup_path, next.key_path);
    ASSERT_TRUE(restored) << describe_backup_error(restored.error());
    // The target starts empty, so every frame of the source has to be imported.
    EXPECT_EQ(restored->imported_segments, static_cast<std::uint64_t>(before.frames));
  }
}

// The images alone come to 1500 * 48 KiB, about 70 MiB.
TEST_F(CrashTest, RestoreKilledInALargeImport) {
  // Larger than the archive's page cache, so uncommitted pages reach its log before the kill.
  add_frames(store(), 1500, 48 * 1024, "big-");
  const BackupExportOutcome pair = export_pair(request("large"));
  ASSERT_EQ(pair.segment_count, 1500u);
  const fs::path target_db = folder_ / "target" / "vantrel.db";
  {
    ArchiveStore target = make_archive("target");
    // Three frames of its own let the test tell an undone import from an archive that was emptied.
    add_frames(target, 3, 100, "own-");
  }
  std::optional<ArchiveStore> target;
  const ArchiveCounts before = reopen_and_check(target_db, target);
  target.reset();

  ChildProcess child = start_child({"import", target_db.string(), to_hex(key_), pair.backup_path.string(),
                                    pair.key_path.string(), std::to_string(static_cast<int>(BackupStep::RowImported)),
                                    "1450"});
  child.terminate();
  // The premise: the killed import had already written uncommitted pages to the log.
  std::error_code ec;
  // The log is measured before the archive is opened again, since opening and closing may fold it
  // into the database and remove it. The bound is 4 MiB.
  EXPECT_GT(fs::file_size(target_db.string() + "-wal", ec), 4u << 20);

  // Pages in the log without a commit are ignored on opening, so only the three original frames
  // may be counted.
  EXPECT_EQ(reopen_and_check(target_db, target), before);
  auto restored = restore_backup_file(*target, pair.backup_path, pair.key_path);
  ASSERT_TRUE(restored) << describe_backup_error(restored.error());
  // All 1500 count as imported again, which shows that the killed run left none of them behind as
  // already present.
  EXPECT_EQ(restored->imported_segments, 1500u);
  auto exported = create_backup(*target, request("after"));
  ASSERT_TRUE(exported) << describe_backup_error(exported.error());
  // The 1500 restored frames and the target's own three.
  EXPECT_EQ(exported->segment_count, 1503u);
}

}  // namespace
}  // namespace vantrel::backup
