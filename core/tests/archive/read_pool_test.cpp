// Leasing read-only connections by lane, reuse, suspension and retargeting.

#include <gtest/gtest.h>

#include "archive_fixture.hpp"

namespace vantrel::archive {
namespace {

using testing::ArchiveTest;

// Checks how the store's read pool hands out connections, keeps them for reuse and drops them once
// its target changes. Each test works on the pool of the store that the fixture opened. A lease
// gives its connection back when it is released or goes out of scope, and the idle and opened
// counts make that visible. Suspending or retargeting while a lease is out is the delicate case,
// because that connection must not rejoin the idle queue.
class ReadPoolTest : public ArchiveTest {
 protected:
  std::string pragma(ReadLease& lease, const std::string& sql) {
    auto c = lease.connection();
    EXPECT_TRUE(c);
    auto v = (*c)->query_text(sql);
    EXPECT_TRUE(v) << sql;
    return v ? *v : "";
  }
};

TEST_F(ReadPoolTest, IdleConnectionIsReusedByItsLane) {
  ArchiveReadPool& pool = store().read_pool();
  sqlite3* first = nullptr;
  {
    auto lease = pool.lease(ReadLane::Interactive);
    ASSERT_TRUE(lease) << lease.error();
    first = (*lease->connection())->raw();
  }
  EXPECT_EQ(pool.idle_count(ReadLane::Interactive), 1u);
  auto again = pool.lease(ReadLane::Interactive);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again->connection())->raw(), first);
  // An equal handle address could also come from a close and a new open; the count of one rules
  // that out.
  EXPECT_EQ(pool.opened_count(), 1u);
  // Another lane never takes it.
  auto media = pool.lease(ReadLane::Media);
  ASSERT_TRUE(media);
  EXPECT_EQ(pool.opened_count(), 2u);
}

TEST_F(ReadPoolTest, LanesKeepAtMostTheirIdleLimit) {
  ArchiveReadPool& pool = store().read_pool();
  for (ReadLane lane : {ReadLane::Interactive, ReadLane::Media, ReadLane::Auxiliary, ReadLane::Background}) {
    {
      // Holding four leases at once forces four separate connections. Returned one by one, the
      // first would be reused and the limit never reached.
      std::vector<ReadLease> held;
      for (int i = 0; i < 4; ++i) {
        auto lease = pool.lease(lane);
        ASSERT_TRUE(lease);
        held.push_back(std::move(*lease));
      }
    }
    EXPECT_EQ(pool.idle_count(lane), kLaneIdleLimit[static_cast<std::size_t>(lane)]);
  }
}

TEST_F(ReadPoolTest, ConnectionsAreReadOnlyWithTheirLaneCache) {
  // SQLite reads a negative cache_size as KiB, so -32768 is 32 MiB, -16384 is 16 MiB and -4096 is
  // 4 MiB.
  const std::vector<std::pair<ReadLane, std::string>> cases = {
      {ReadLane::Interactive, "-32768"}, {ReadLane::Media, "-16384"},
      {ReadLane::Auxiliary, "-4096"},    {ReadLane::Background, "-4096"},
  };
  for (const auto& [lane, cache] : cases) {
    auto lease = store().read_pool().lease(lane);
    ASSERT_TRUE(lease);
    EXPECT_EQ(pragma(*lease, "PRAGMA cache_size;"), cache);
    EXPECT_EQ(pragma(*lease, "PRAGMA query_only;"), "1");
    // 2 is SQLite's MEMORY setting, so temporary tables and indexes stay off the disk.
    EXPECT_EQ(pragma(*lease, "PRAGMA temp_store;"), "2");
    EXPECT_EQ(pragma(*lease, "PRAGMA recursive_triggers;"), "0");
    EXPECT_EQ(pragma(*lease, "PRAGMA busy_timeout;"), "2000");
    auto write = (*lease->connection())->execute_batch("INSERT INTO labels(name, color, created_at) VALUES ('x', 'y', 1)");
    EXPECT_FALSE(write);
  }
}

TEST_F(ReadPoolTest, SuspendRefusesLeasesAndClosesOldConnectionsOnReturn) {
  ArchiveReadPool& pool = store().read_pool();
  auto held = pool.lease(ReadLane::Background);
  ASSERT_TRUE(held);
  pool.suspend();
  auto refused = pool.lease(ReadLane::Background);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "archive read pool is suspended");
  // This connection was leased before the suspension, so its return closes it instead of queueing
  // it.
  held->release();
  EXPECT_EQ(pool.idle_count(ReadLane::Background), 0u);
  auto gone = held->connection();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), kLeaseReturnedText);
}

TEST_F(ReadPoolTest, RetargetServesOnlyTheNewFile) {
  ArchiveReadPool& pool = store().read_pool();
  // One connection stays leased and a second goes idle, so both kinds exist for the old file: the
  // retarget must drop the idle one, the release the other.
  auto old_lease = pool.lease(ReadLane::Interactive);
  ASSERT_TRUE(old_lease);
  { auto idle = pool.lease(ReadLane::Interactive); }
  const auto other_path = folder_ / "other" / "vantrel.db";
  const auto other_key = testing::test_key(5);
  std::string other_id;
  {
    auto other = create_archive(other_path, other_key, clock_);
    ASSERT_TRUE(other);
    other_id = other->lock_write_state()->archive_instance_id;
  }
  const auto generation = pool.generation();
  pool.retarget(other_path.string(), other_key);
  EXPECT_EQ(pool.generation(), generation + 1);
  EXPECT_EQ(pool.idle_count(ReadLane::Interactive), 0u);
  old_lease->release();  // opened for the old file: closed, not queued
  EXPECT_EQ(pool.idle_count(ReadLane::Interactive), 0u);
  // The first pass opens a connection and the second reuses the one just returned; both must read
  // the new file.
  for (int i = 0; i < 2; ++i) {
    auto lease = pool.lease(ReadLane::Interactive);
    ASSERT_TRUE(lease) << lease.error();
    EXPECT_EQ(pragma(*lease, "SELECT archive_instance_id FROM archive_identity"), other_id);
  }
}

TEST_F(ReadPoolTest, WrongTargetFailsTheLeaseWithoutChangingThePool) {
  ArchiveReadPool& pool = store().read_pool();
  pool.retarget((folder_ / "missing.db").string(), key_);
  auto lease = pool.lease(ReadLane::Background);
  ASSERT_FALSE(lease);
  EXPECT_TRUE(lease.error().starts_with("failed opening read-only archive: ")) << lease.error();
  pool.retarget(db_path().string(), testing::test_key(3));
  auto wrong_key = pool.lease(ReadLane::Background);
  ASSERT_FALSE(wrong_key);
  // SQLCipher accepts a wrong key silently and fails at the first page read, so either step may be
  // the one to report it.
  EXPECT_TRUE(wrong_key.error().starts_with("failed configuring read-only pragmas: ") ||
              wrong_key.error().starts_with("failed verifying"))
      << wrong_key.error();
  pool.retarget(db_path().string(), key_);
  EXPECT_TRUE(pool.lease(ReadLane::Background));
}

}  // namespace
}  // namespace vantrel::archive
