/*
 * Creates and opens an encrypted archive and moves a store to another database file. A lock file
 * beside the database is taken before the database is opened for writing, so that two processes
 * don't write the same archive. After keying and checks, build_store puts the lock, the write
 * connection and the key in one shared write state, next to a pool that is given the path and key
 * for reads. Later writes and moves reach that state through lock_write_state.
 */
#include "vantrel/archive/store.hpp"

#include <fcntl.h>
#include <sqlcipher/sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "vantrel/archive/keying.hpp"
#include "vantrel/common/uuid.hpp"
#include "vantrel/archive/schema.hpp"

namespace vantrel::archive {
namespace {

ArchiveResult<Connection> open_read_write(const std::string& path, bool create) {
  int flags = SQLITE_OPEN_READWRITE;
  // Without the create flag a missing file is an error, not a new empty database.
  if (create) flags |= SQLITE_OPEN_CREATE;
  auto connection = Connection::open(path, flags);
  if (!connection) return fail(ArchiveError::sqlite(connection.error().message));
  return std::move(*connection);
}

ArchiveStore build_store(const std::string& path, DataRootLock lock, Connection connection, ArchiveKey key,
                         std::string instance_id, std::int64_t protected_generation, Clock& clock) {
  // No other thread can know this object yet, so its fields are filled without taking the lock.
  // database_generation and the atomic counter in ArchiveStore both start at 1.
  auto write = std::make_shared<ArchiveStore::WriteShared>();
  write->state.root_lock = std::move(lock);
  write->state.database_path = path;
  write->state.write_connection = std::move(connection);
  write->state.key = crypto::SecretBuffer(std::span<const std::uint8_t>(key));
  write->state.archive_instance_id = std::move(instance_id);
  write->state.protected_content_generation = protected_generation;
  write->state.database_generation = 1;
  return ArchiveStore(std::move(write), ArchiveReadPool::create(path, key), std::make_shared<ArchiveCoordinator>(clock),
                      clock);
}

}  // namespace

std::filesystem::path data_root_lock_path(const std::filesystem::path& database_path) {
  return database_path.string() + ".lock";
}

// The held flock marks the archive as in use, not the presence of the file, so a lock file left on
// disk blocks nobody. flock belongs to the open file description: a second acquire in the same
// process fails too while the first lock is held.
ArchiveResult<DataRootLock> DataRootLock::acquire(const std::filesystem::path& database_path) {
  DataRootLock lock;
  lock.path_ = data_root_lock_path(database_path);
  // O_NOFOLLOW refuses a symbolic link in the lock file's place, and O_CLOEXEC keeps the
  // descriptor, and with it the lock, from passing to programs started by exec.
  lock.fd_.reset(::open(lock.path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock.fd_.valid()) return fail(ArchiveError::io(errno_text("open lock file " + lock.path_.string() + ": ")));
  while (::flock(lock.fd_.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return fail(ArchiveError::in_use(database_path.parent_path().string()));
    return fail(ArchiveError::io(errno_text("lock " + lock.path_.string() + ": ")));
  }
  return lock;
}

ArchiveStore::ArchiveStore(std::shared_ptr<WriteShared> write, std::shared_ptr<ArchiveReadPool> pool,
                           std::shared_ptr<ArchiveCoordinator> coordinator, Clock& clock)
    : write_(std::move(write)),
      generation_(std::make_shared<std::atomic<std::uint64_t>>(1)),
      pool_(std::move(pool)),
      coordinator_(std::move(coordinator)),
      clock_(&clock) {}

ArchiveResult<ReadLease> ArchiveStore::lease_read(ReadLane lane) const {
  auto lease = pool_->lease(lane);
  if (!lease) return fail(ArchiveError::sqlite(lease.error()));
  return std::move(*lease);
}

double now_unix_seconds(Clock& clock) { return clock.unix_seconds(); }

ArchiveResult<ArchiveStore> create_archive(const std::filesystem::path& path, ArchiveKey key, Clock& clock) {
  // The lock file lives in the same directory, so that has to exist before the lock is taken.
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail(ArchiveError::io(ec.message()));
  }
  auto lock = DataRootLock::acquire(path);
  if (!lock) return fail(lock.error());
  const crypto::SecretBuffer key_text = key_text_of(key);
  auto connection = open_read_write(path.string(), true);
  if (!connection) return fail(connection.error());
  // The key has to be set before the schema is written, since SQLCipher encrypts the pages with it
  // from the first write.
  if (auto r = configure_archive_connection(*connection, key_text.view(), true); !r) return fail(r.error());
  auto instance_id = create_archive_schema(*connection, now_unix_seconds(clock));
  if (!instance_id) return fail(ArchiveError::sqlite(instance_id.error().message));
  if (auto r = verify_archive_schema(*connection); !r) return fail(ArchiveError::incompatible_schema(r.error()));
  return build_store(path.string(), std::move(*lock), std::move(*connection), key, std::move(*instance_id), 1, clock);
}

ArchiveResult<ArchiveStore> open_archive(const std::filesystem::path& path, ArchiveKey key, Clock& clock) {
  // Checked before locking, so that a wrong path leaves no stray lock file behind. stat follows
  // symbolic links, so a link to a regular file passes.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return fail(ArchiveError::wrong_key_or_corrupt("archive database file does not exist"));
  }
  auto lock = DataRootLock::acquire(path);
  if (!lock) return fail(lock.error());
  const crypto::SecretBuffer key_text = key_text_of(key);
  if (auto r = verify_archive_key(path.string(), key_text.view()); !r) return fail(r.error());
  auto connection = open_read_write(path.string(), false);
  if (!connection) return fail(connection.error());
  if (auto r = configure_archive_connection(*connection, key_text.view(), false); !r) return fail(r.error());
  if (auto r = verify_archive_schema(*connection); !r) return fail(ArchiveError::incompatible_schema(r.error()));
  (void)connection->execute_batch(
      "CREATE INDEX IF NOT EXISTS idx_snapshot_pending_ocr ON snapshot_index(start_time DESC, id DESC) "
      "WHERE indexed_at IS NULL AND is_export_dependency = 0;");
  // The index above only speeds up queries, so its failure is ignored; a failure to add the span
  // counts stops the opening.
  if (auto r = add_timeline_span_counts(*connection); !r) return fail(ArchiveError::sqlite(r.error().message));
  auto identity = read_archive_identity(*connection);
  if (!identity) return fail(ArchiveError::wrong_key_or_corrupt("missing archive_identity: " + identity.error().message));
  // The id must parse as a UUID, and the store keeps the text format_uuid makes from it, not the
  // stored spelling.
  const auto instance_id = parse_uuid(identity->first);
  if (!instance_id) return fail(ArchiveError::wrong_key_or_corrupt("invalid archive_instance_id: not a UUID"));
  return build_store(path.string(), std::move(*lock), std::move(*connection), key, format_uuid(*instance_id),
                     identity->second, clock);
}

// Points an existing store at another database file. The steps that return errors all come before
// the write state is changed, so an error leaves the store on its old connection, path and lock.
ArchiveResult<void> open_archive_at_root(const ArchiveStore& store, const std::filesystem::path& path, ArchiveKey key) {
  std::optional<DataRootLock> lock;
  // The same lock path means this store already holds the lock, and acquiring it again would
  // report the archive as in use.
  if (store.lock_write_state()->root_lock.path() != data_root_lock_path(path)) {
    auto taken = DataRootLock::acquire(path);
    if (!taken) return fail(taken.error());
    lock = std::move(*taken);
  }
  const crypto::SecretBuffer key_text = key_text_of(key);
  auto connection = open_read_write(path.string(), false);
  if (!connection) return fail(connection.error());
  if (auto r = configure_archive_connection(*connection, key_text.view(), false); !r) return fail(r.error());
  auto state = store.lock_write_state();
  if (lock) state->root_lock = std::move(*lock);  // the folder left behind is free again
  state->write_connection = std::move(*connection);  // closes any connection it held
  state->database_path = path.string();
  store.read_pool().retarget(path.string(), key);
  return {};
}

DbResult<std::pair<std::string, std::int64_t>> read_archive_identity(Connection& connection) {
  auto stmt = connection.prepare(
      "SELECT archive_instance_id, protected_content_generation FROM archive_identity WHERE singleton = 1");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(DbError{SQLITE_DONE, std::string(kNoRowsText)});
  return std::pair{stmt->column_text(0), stmt->column_int(1)};
}

// Assigning an empty lock gives up the held one and clears its path, so a later
// open_archive_at_root takes the lock anew. The write connection stays as it is.
void release_data_root(const ArchiveStore& store) { store.lock_write_state()->root_lock = DataRootLock(); }

std::filesystem::path archive_database_path(const ArchiveStore& store) {
  return store.lock_write_state()->database_path;
}

// The write state stays locked until work returns, so calls run one after another. work must not
// keep the Connection reference: open_archive_at_root can replace that connection once the lock is
// free.
ArchiveResult<void> run_on_write_connection(const ArchiveStore& store,
                                            const std::function<ArchiveResult<void>(Connection&)>& work) {
  auto state = store.lock_write_state();
  if (!state->write_connection.is_open()) return fail(ArchiveError::closed());
  return work(state->write_connection);
}

}  // namespace vantrel::archive
