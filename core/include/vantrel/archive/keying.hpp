#pragma once
// Keys reach the engine as 64 hexadecimal characters in the raw-key form of "PRAGMA key".
// Every copy of the key text lives in a SecretBuffer and is wiped on every path.

#include <span>
#include <string>
#include <string_view>

#include "vantrel/archive/error.hpp"
#include "vantrel/archive/sqlite.hpp"
#include "vantrel/common/crypto.hpp"

namespace vantrel::archive {

// The 32 key bytes as 64 lower-case hexadecimal characters.
crypto::SecretBuffer key_text_of(std::span<const std::uint8_t, 32> key);

// Refuses an engine without SQLCipher ("PRAGMA cipher_version" answers nothing), checks the
// text and keys the connection. The error text never contains the key.
Result<void, std::string> apply_archive_key(Connection& connection, std::string_view key_text);

// Busy timeout, key, pragmas and write-ahead logging for a read-write connection.
ArchiveResult<void> configure_archive_connection(Connection& connection, std::string_view key_text, bool creating);

// Whether the key decrypts the file at `path`.
ArchiveResult<void> verify_archive_key(const std::string& path, std::string_view key_text);

}  // namespace vantrel::archive
