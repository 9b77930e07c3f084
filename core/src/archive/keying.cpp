#include "vantrel/archive/keying.hpp"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cstring>

#include "wal.hpp"

namespace vantrel::archive {
namespace {

bool is_hex_key_text(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// "PRAGMA cipher_version" answers a version only when the engine really is SQLCipher; a
// plain SQLite library would accept "PRAGMA key" silently and write the file in the clear.
bool engine_has_cipher(Connection& connection) {
  auto version = connection.query_text("PRAGMA cipher_version;");
  return version && !version->empty();
}

}  // namespace

crypto::SecretBuffer key_text_of(std::span<const std::uint8_t, 32> key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  crypto::SecretBuffer text(64);
  for (std::size_t i = 0; i < key.size(); ++i) {
    // The high half of the byte comes first: 0xA7 at index 0 gives 'a' at position 0 and '7' at
    // position 1.
    text.data()[2 * i] = static_cast<std::uint8_t>(kDigits[key[i] >> 4]);
    text.data()[2 * i + 1] = static_cast<std::uint8_t>(kDigits[key[i] & 0x0F]);
  }
  return text;
}

Result<void, std::string> apply_archive_key(Connection& connection, std::string_view key_text) {
  if (!is_hex_key_text(key_text)) return fail(std::string("archive key must be exactly 64 hex characters"));
  if (!engine_has_cipher(connection)) {
    return fail(std::string("failed setting SQLCipher key: the database engine is not SQLCipher (PRAGMA cipher_version answered nothing)"));
  }
  static constexpr std::string_view kHead = "PRAGMA key = \"x'";
  static constexpr std::string_view kTail = "'\";";
  // The statement holds the key, so it is assembled in a SecretBuffer rather than a std::string.
  // The size is 16 + 64 + 3 characters plus 1 for the terminating zero, 84 in all.
  crypto::SecretBuffer pragma(kHead.size() + key_text.size() + kTail.size() + 1);
  auto* out = reinterpret_cast<char*>(pragma.data());
  std::memcpy(out, kHead.data(), kHead.size());
  std::memcpy(out + kHead.size(), key_text.data(), key_text.size());
  std::memcpy(out + kHead.size() + key_text.size(), kTail.data(), kTail.size());
  out[pragma.size() - 1] = '\0';
  char* message = nullptr;
  const int rc = sqlite3_exec(connection.raw(), out, nullptr, nullptr, &message);
  // Success here does not prove the key right: SQLCipher finds a wrong key only when it first
  // reads a page. On failure the message is copied before it is freed, and sqlite3_free accepts
  // null.
  if (rc != SQLITE_OK) {
    std::string text = message != nullptr ? message : sqlite3_errmsg(connection.raw());
    sqlite3_free(message);
    return fail("failed setting SQLCipher key: " + text);
  }
  return {};
}

ArchiveResult<void> configure_archive_connection(Connection& connection, std::string_view key_text, bool creating) {
  if (auto r = connection.busy_timeout(5000); !r) return fail(ArchiveError::sqlite(r.error().message));
  if (auto r = apply_archive_key(connection, key_text); !r) {
    return fail(ArchiveError::wrong_key_or_corrupt(r.error()));
  }
  if (creating) {
    // This setting takes hold only while the database has no tables, so it also precedes the
    // switch to WAL, which writes to the file.
    if (auto r = connection.execute_batch("PRAGMA auto_vacuum = INCREMENTAL;"); !r) {
      return fail(ArchiveError::sqlite(r.error().message));
    }
  }
  if (auto r = connection.execute_batch("PRAGMA foreign_keys = ON;"); !r) {
    return fail(ArchiveError::sqlite(r.error().message));
  }
  auto mode = connection.query_text("PRAGMA journal_mode = WAL;");
  // For an existing archive this is the first statement here that has to read the file, so a wrong
  // key surfaces at this point and is reported as such.
  if (!mode) return fail(ArchiveError::wrong_key_or_corrupt(mode.error().message));
  // SQLite answers with the mode actually in force instead of failing when it cannot switch, so
  // the answer itself must be checked.
  if (!is_wal_answer(*mode)) return fail(ArchiveError::wal_unavailable());
  // The schema's triggers never fire one another; recursive firing stays off explicitly,
  // because this build of the engine would otherwise turn it on.
  if (auto r = connection.execute_batch(
          "PRAGMA synchronous = NORMAL;"
          "PRAGMA temp_store = MEMORY;"
          "PRAGMA wal_autocheckpoint = 1000;"
          "PRAGMA cache_size = -65536;"
          "PRAGMA recursive_triggers = OFF;");
      !r) {
    return fail(ArchiveError::sqlite(r.error().message));
  }
  return {};
}

ArchiveResult<void> verify_archive_key(const std::string& path, std::string_view key_text) {
  auto connection = Connection::open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX);
  if (!connection) return fail(ArchiveError::wrong_key_or_corrupt(connection.error().message));
  if (auto r = apply_archive_key(*connection, key_text); !r) {
    return fail(ArchiveError::wrong_key_or_corrupt(r.error()));
  }
  auto count = connection->query_int("SELECT count(*) FROM sqlite_master;");
  if (!count) return fail(ArchiveError::wrong_key_or_corrupt("decryption check failed: " + count.error().message));
  // An empty file opens under any key and counts 0 objects. Accepting it would approve a key that
  // had decrypted nothing.
  if (*count <= 0) return fail(ArchiveError::wrong_key_or_corrupt("database contains no schema objects"));
  return {};
}

}  // namespace vantrel::archive
