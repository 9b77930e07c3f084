/*
 * Lends out read-only archive connections by lane and takes them back when a lease ends. A lease
 * reuses an idle connection or opens a new one, and on release hands it to give_back, which keeps
 * or closes it. Suspending or retargeting the pool raises the generation, so connections lent
 * earlier are closed on return instead of being reused. The mutex guards the pool's state, but
 * connections are opened outside it.
 */
#include "vantrel/archive/read_pool.hpp"

#include <sqlcipher/sqlite3.h>

#include "vantrel/archive/keying.hpp"
#include "vantrel/common/text.hpp"
#include "wal.hpp"

namespace vantrel::archive {
namespace {

Result<Connection, std::string> open_read_connection(const std::string& path, std::string_view key_text, ReadLane lane) {
  if (!is_valid_utf8(path)) return fail(std::string("failed opening read-only archive: path is not valid UTF-8"));
  // NOMUTEX means SQLite does not serialize calls on this connection, so it must be used by one
  // thread at a time. Moving it between pool and lease keeps a single owner.
  auto connection = Connection::open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE);
  if (!connection) return fail("failed opening read-only archive: " + connection.error().message);
  if (auto r = connection->busy_timeout(2000); !r) return fail("failed setting read busy_timeout: " + r.error().message);
  if (auto r = apply_archive_key(*connection, key_text); !r) return fail(r.error());
  // A negative cache_size counts KiB instead of pages, so the lane's limit does not depend on the
  // page size.
  const std::string pragmas = "PRAGMA query_only = ON; PRAGMA temp_store = MEMORY; PRAGMA recursive_triggers = OFF; "
                              "PRAGMA cache_size = -" +
                              std::to_string(kLaneCacheKib[static_cast<std::size_t>(lane)]) + ";";
  if (auto r = connection->execute_batch(pragmas); !r) return fail("failed configuring read-only pragmas: " + r.error().message);
  auto query_only = connection->query_int("PRAGMA query_only;");
  if (!query_only) return fail("failed verifying query_only pragma: " + query_only.error().message);
  if (*query_only != 1) return fail(std::string("read-only connection failed query_only verification"));
  auto mode = connection->query_text("PRAGMA journal_mode;");
  if (!mode) return fail("failed verifying WAL journal mode on read pool: " + mode.error().message);
  if (!is_wal_answer(*mode)) return fail("expected WAL mode on read pool, got " + *mode);
  return std::move(*connection);
}

}  // namespace

ReadLease::ReadLease(std::shared_ptr<ArchiveReadPool> pool, Connection connection, ReadLane lane, std::uint64_t generation)
    : pool_(std::move(pool)), connection_(std::move(connection)), lane_(lane), generation_(generation) {}

ReadLease::~ReadLease() { release(); }

Result<Connection*, std::string> ReadLease::connection() {
  if (!connection_.is_open()) return fail(std::string(kLeaseReturnedText));
  return &connection_;
}

void ReadLease::release() {
  // Makes a repeated call do nothing, such as the destructor's after an early release.
  if (!pool_ || !connection_.is_open()) return;
  pool_->give_back(std::move(connection_), lane_, generation_);
}

std::shared_ptr<ArchiveReadPool> ArchiveReadPool::create(std::string database_path, std::span<const std::uint8_t, 32> key) {
  // A pool must be owned by a shared_ptr, because lease calls shared_from_this. Each lease then
  // holds a reference, which keeps the pool alive until the connection is handed back.
  return std::shared_ptr<ArchiveReadPool>(new ArchiveReadPool(std::move(database_path), key));
}

ArchiveReadPool::ArchiveReadPool(std::string database_path, std::span<const std::uint8_t, 32> key)
    : database_path_(std::move(database_path)), key_text_(key_text_of(key)) {}

Result<ReadLease, std::string> ArchiveReadPool::lease(ReadLane lane) {
  const auto index = static_cast<std::size_t>(lane);
  std::string path;
  crypto::SecretBuffer key_text;
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    if (!open_) return fail(std::string("archive read pool is suspended"));
    // Taken under the same lock as the path and key. If the pool is retargeted while a connection
    // is being opened, the lease carries the older number and its connection is not pooled later.
    generation = generation_;
    if (!idle_[index].empty()) {
      Connection connection = std::move(idle_[index].front());
      idle_[index].pop_front();
      return ReadLease(shared_from_this(), std::move(connection), lane, generation);
    }
    path = database_path_;
    // Path and key are copied so that the open below can run without the lock, leaving other lanes
    // free to lease and return.
    key_text = crypto::SecretBuffer(key_text_.span());
    // Counted before the attempt, so an open that fails is included too.
    ++opened_;
  }
  auto connection = open_read_connection(path, key_text.view(), lane);
  if (!connection) return fail(connection.error());
  return ReadLease(shared_from_this(), std::move(*connection), lane, generation);
}

void ArchiveReadPool::give_back(Connection connection, ReadLane lane, std::uint64_t generation) {
  const auto index = static_cast<std::size_t>(lane);
  std::lock_guard lock(mutex_);
  // A lease from generation 4 that returns after a retarget to 5 fails this test, as its
  // connection still points at the former database. A full lane also turns connections away.
  if (open_ && generation == generation_ && idle_[index].size() < kLaneIdleLimit[index]) {
    idle_[index].push_back(std::move(connection));
  }
  // Otherwise the connection closes as it goes out of scope.
}

void ArchiveReadPool::close_idle_locked() {
  for (auto& queue : idle_) queue.clear();
}

// Refuses new leases until retarget is called. Connections already lent out are not interrupted;
// they close when they are returned.
void ArchiveReadPool::suspend() {
  std::lock_guard lock(mutex_);
  open_ = false;
  generation_ += 1;
  close_idle_locked();
}

void ArchiveReadPool::retarget(std::string database_path, std::span<const std::uint8_t, 32> key) {
  std::lock_guard lock(mutex_);
  // Raised even when path and key stay the same, so no connection from before the call is reused.
  // The new path and key are set under the same lock, so a lease cannot see one without the other.
  generation_ += 1;
  close_idle_locked();
  database_path_ = std::move(database_path);
  key_text_ = key_text_of(key);  // the old text is wiped as it is released
  open_ = true;
}

std::uint64_t ArchiveReadPool::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

std::size_t ArchiveReadPool::idle_count(ReadLane lane) const {
  std::lock_guard lock(mutex_);
  return idle_[static_cast<std::size_t>(lane)].size();
}

std::uint64_t ArchiveReadPool::opened_count() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace vantrel::archive
