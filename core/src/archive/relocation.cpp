#include "vantrel/archive/relocation.hpp"

#include <fcntl.h>
#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "vantrel/archive/file_copy.hpp"
#include "vantrel/archive/keying.hpp"
#include "vantrel/archive/schema.hpp"
#include "vantrel/common/crypto.hpp"
#include "vantrel/common/files.hpp"
#include "vantrel/common/uuid.hpp"
#include "wal.hpp"

namespace vantrel::archive {
namespace fs = std::filesystem;
namespace {

constexpr std::chrono::seconds kMigrationDrainTimeout{10};
constexpr std::size_t kCopyBufferBytes = 1048576;

// "context: cause", as every archive error reads.
ArchiveError io_errno(const std::string& context) { return ArchiveError::io(errno_text(context + ": ")); }

// The path as the file system resolves it (links in existing parts followed), for
// comparing roots; falls back to the lexical form.
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path absolute = fs::absolute(p, ec);
  if (ec) absolute = p;
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  fs::path out = (ec ? absolute : canonical).lexically_normal();
  if (!out.has_filename() && out.has_parent_path() && out != out.root_path()) out = out.parent_path();
  return out;
}

bool is_within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

ArchiveResult<void> refuse_overlap(const fs::path& root, const fs::path& destination) {
  const fs::path r = resolved(root);
  const fs::path d = resolved(destination);
  if (r == d) return fail(ArchiveError::invalid_input("destination data root equals current root"));
  // Copying into itself would recurse, and removing the old root would remove the new one.
  if (is_within(d, r)) return fail(ArchiveError::invalid_input("destination data root is inside the current root"));
  if (is_within(r, d)) return fail(ArchiveError::invalid_input("destination data root contains the current root"));
  return {};
}

// Refused before anything is created there or the archive is closed: the probe would otherwise
// run in the link's target and reads would stop for a move that cannot happen.
ArchiveResult<void> refuse_linked_destination(const fs::path& destination) {
  struct stat info{};
  if (::lstat(destination.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return fail(ArchiveError::io("refusing to migrate into symlink: " + destination.string()));
  }
  return {};
}

void remove_probe_files(const fs::path& probe) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(probe.string() + suffix, ec);
}

ArchiveResult<void> probe_write_ahead_log(const fs::path& destination, const RelocationHooks& hooks) {
  const fs::path probe = destination / (".vantrel-wal-probe-" + uuid_v4() + ".db");
  if (hooks.before_probe) hooks.before_probe(probe);
  ArchiveResult<void> result = [&]() -> ArchiveResult<void> {
    auto connection = Connection::open(probe.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!connection) return fail(ArchiveError::sqlite(connection.error().message));
    auto mode = connection->query_text("PRAGMA journal_mode = WAL;");
    if (!mode || !is_wal_answer(*mode)) return fail(ArchiveError::wal_unavailable());
    if (auto r = connection->execute_batch("CREATE TABLE t(x INTEGER); INSERT INTO t VALUES(1);"); !r) {
      return fail(ArchiveError::sqlite(r.error().message));
    }
    return {};
  }();
  remove_probe_files(probe);
  return result;
}

// A failed earlier move to this folder may have left the archive's files here. The copy
// replaces the database but not a log the source no longer has, and the engine would replay
// that stale log over the fresh copy; so none of them survive into it. A folder in their
// place is refused (unlink does not remove one) and a link is removed, not followed.
ArchiveResult<void> remove_stale_database_files(const fs::path& destination, const fs::path& database_name) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const fs::path stale = destination / (database_name.string() + suffix);
    if (::unlink(stale.c_str()) != 0 && errno != ENOENT) return fail(io_errno("remove stale " + stale.string()));
  }
  return {};
}

// A copy failure in the words of a move: a link met on either side is refused.
ArchiveError move_copy_failure(const FileCopyError& failed, const fs::path& source_path, const fs::path& target_path) {
  if (failed.error.os_error == ELOOP) {
    if (failed.stage == FileCopyError::Stage::Source) return ArchiveError::io("refusing to migrate symlink: " + source_path.string());
    return ArchiveError::io("refusing to migrate into symlink: " + target_path.string());
  }
  return ArchiveError::io(failed.error.message);
}

ArchiveResult<void> copy_file_at(int source_dir, int target_dir, const char* name, const fs::path& source_path,
                                 const fs::path& target_path, std::span<std::uint8_t> buffer, const RelocationHooks& hooks) {
  const FileSource source = [&](std::span<std::uint8_t> through, const FileBlockSink& consume) {
    return stream_regular_file_at(source_dir, name, source_path, through, {}, consume);
  };
  auto copied = copy_file_hashed(source, target_dir, name, target_path, buffer, [&] {
    if (hooks.after_file_copied) hooks.after_file_copied(target_path);
  });
  if (!copied) return fail(move_copy_failure(copied.error(), source_path, target_path));
  if (copied->copy_digest != copied->source_digest) {
    return fail(ArchiveError::io("hash verification mismatch for " + target_path.string()));
  }
  return {};
}

// A folder below `parent_fd`, created when missing; a link or non-folder there is refused.
ArchiveResult<UniqueFd> target_folder_at(int parent_fd, const char* name, const fs::path& path) {
  if (::mkdirat(parent_fd, name, 0700) != 0 && errno != EEXIST) return fail(io_errno("create folder " + path.string()));
  UniqueFd fd(::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ELOOP || errno == ENOTDIR) return fail(ArchiveError::io("refusing to migrate into symlink: " + path.string()));
    return fail(io_errno("open folder " + path.string()));
  }
  return fd;
}

// `skipped`: a name at this level that is not copied (the data root's lock file, which the
// destination has its own of).
ArchiveResult<std::uint64_t> copy_folder(int source_dir, int target_dir, const fs::path& source_path, const fs::path& target_path,
                                         std::span<std::uint8_t> buffer, const RelocationHooks& hooks,
                                         std::string_view skipped = {}) {
  auto names = list_names_at(source_dir, source_path);
  if (!names) return fail(ArchiveError::io(names.error().message));
  std::uint64_t count = 0;
  for (const std::string& name : *names) {
    if (!skipped.empty() && name == skipped) continue;
    const fs::path from = source_path / name;
    const fs::path to = target_path / name;
    struct stat info {};
    if (::fstatat(source_dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return fail(io_errno("read entry " + from.string()));
    if (S_ISLNK(info.st_mode)) return fail(ArchiveError::io("refusing to migrate symlink: " + from.string()));
    if (S_ISDIR(info.st_mode)) {
      UniqueFd from_fd(::openat(source_dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!from_fd.valid()) return fail(io_errno("open folder " + from.string()));
      auto to_fd = target_folder_at(target_dir, name.c_str(), to);
      if (!to_fd) return fail(to_fd.error());
      auto nested = copy_folder(from_fd.get(), to_fd->get(), from, to, buffer, hooks);
      if (!nested) return fail(nested.error());
      count += *nested;
    } else if (S_ISREG(info.st_mode)) {
      if (auto r = copy_file_at(source_dir, target_dir, name.c_str(), from, to, buffer, hooks); !r) return fail(r.error());
      count += 1;
    } else {
      // A pipe or device would block or copy endlessly.
      return fail(ArchiveError::io("refusing to migrate special file: " + from.string()));
    }
  }
  if (::fsync(target_dir) != 0) return fail(io_errno("flush folder " + target_path.string()));
  return count;
}

}  // namespace

ArchiveResult<std::uint64_t> copy_data_tree(const fs::path& source, const fs::path& destination, std::span<std::uint8_t> buffer,
                                            const RelocationHooks& hooks, std::string_view skipped) {
  UniqueFd source_fd(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!source_fd.valid()) {
    if (errno == ELOOP || errno == ENOTDIR) return fail(ArchiveError::io("refusing to migrate symlink: " + source.string()));
    return fail(io_errno("list " + source.string()));
  }
  UniqueFd target_fd(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!target_fd.valid()) {
    if (errno == ELOOP || errno == ENOTDIR) return fail(ArchiveError::io("refusing to migrate into symlink: " + destination.string()));
    return fail(io_errno("open folder " + destination.string()));
  }
  return copy_folder(source_fd.get(), target_fd.get(), source, destination, buffer, hooks, skipped);
}

ArchiveResult<Connection> verify_relocated_archive(const fs::path& path, std::string_view key_text) {
  if (auto r = verify_archive_key(path.string(), key_text); !r) return fail(r.error());
  auto connection = Connection::open(path.string(), SQLITE_OPEN_READWRITE);
  if (!connection) return fail(ArchiveError::sqlite(connection.error().message));
  if (auto r = configure_archive_connection(*connection, key_text, false); !r) return fail(r.error());
  if (auto r = verify_archive_schema(*connection); !r) return fail(ArchiveError::incompatible_schema(r.error()));
  return std::move(*connection);
}

void suspend_reads_and_checkpoint(const ArchiveStore& store) {
  store.read_pool().suspend();
  auto state = store.lock_write_state();
  Connection connection = std::move(state->write_connection);
  if (connection.is_open()) {
    if (auto st = connection.prepare("PRAGMA wal_checkpoint(TRUNCATE);")) (void)st->step();
    connection.close();
  }
}

ArchiveResult<RelocationOutcome> relocate_data_root(const ArchiveStore& store, const fs::path& destination,
                                                    bool remove_previous_root, const RelocationHooks& hooks) {
  auto guard = store.coordinator().begin_exclusive_operation(ExclusiveOperationKind::DataMigration, kMigrationDrainTimeout);
  if (!guard) return fail(guard.error());

  const fs::path database = archive_database_path(store);
  if (!database.has_parent_path()) return fail(ArchiveError::io("archive has no parent directory"));
  if (!database.has_filename()) return fail(ArchiveError::io("archive has no filename"));
  const fs::path root = database.parent_path();
  if (auto r = refuse_overlap(root, destination); !r) return fail(r.error());
  if (auto r = refuse_linked_destination(destination); !r) return fail(r.error());

  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return fail(ArchiveError::io(ec.message()));
  if (auto r = probe_write_ahead_log(destination, hooks); !r) return fail(r.error());
  // Taken before anything there is removed: another program's archive in that folder is never
  // touched. Held from here on, it becomes the store's on success and is let go otherwise.
  auto destination_lock = DataRootLock::acquire(destination / database.filename());
  if (!destination_lock) return fail(destination_lock.error());
  if (auto r = remove_stale_database_files(destination, database.filename()); !r) return fail(r.error());

  suspend_reads_and_checkpoint(store);
  std::vector<std::uint8_t> buffer(kCopyBufferBytes, 0);
  auto copied = copy_data_tree(root, destination, buffer, hooks, data_root_lock_path(database).filename().string());
  if (copied && destination.has_parent_path()) (void)sync_directory(resolved(destination).parent_path());

  const fs::path new_database = destination / database.filename();
  crypto::SecretBuffer key = crypto::SecretBuffer(store.lock_write_state()->key.span());
  const crypto::SecretBuffer key_text = key_text_of(std::span<const std::uint8_t, 32>(key.data(), 32));
  const std::span<const std::uint8_t, 32> key_bytes(key.data(), 32);

  ArchiveResult<Connection> verified = copied ? verify_relocated_archive(new_database, key_text.view())
                                              : ArchiveResult<Connection>(std::unexpected(copied.error()));
  if (!verified) {
    // An archive left closed must say so: the caller then has no archive to go back to.
    if (auto reopened = open_archive_at_root(store, database, key_bytes); !reopened) {
      return fail(reopened.error().with_context("reopening " + database.string() + " after a failed move (" +
                                                verified.error().display() + "): "));
    }
    return fail(verified.error());
  }
  {
    auto state = store.lock_write_state();
    state->write_connection = std::move(*verified);
    std::swap(state->root_lock, *destination_lock);  // the old root's lock goes as this returns
    state->database_path = new_database.string();
    state->database_generation += 1;
    store.publish_database_generation(state->database_generation);
    store.read_pool().retarget(new_database.string(), key_bytes);
  }
  RelocationOutcome outcome{root, destination, *copied, false};
  if (remove_previous_root) {
    fs::remove_all(root, ec);
    outcome.previous_root_removed = !ec;
  }
  return outcome;
}

ArchiveResult<void> return_to_previous_root(const ArchiveStore& store, const RelocationOutcome& outcome) {
  auto guard = store.coordinator().begin_exclusive_operation(ExclusiveOperationKind::DataMigration, kMigrationDrainTimeout);
  if (!guard) return fail(guard.error());
  const fs::path database = outcome.previous_root / archive_database_path(store).filename();
  suspend_reads_and_checkpoint(store);
  crypto::SecretBuffer key = crypto::SecretBuffer(store.lock_write_state()->key.span());
  return open_archive_at_root(store, database, std::span<const std::uint8_t, 32>(key.data(), 32));
}

}  // namespace vantrel::archive
