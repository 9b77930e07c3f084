/*
 * Wraps SQLCipher's C handles in movable owners and turns result codes into DbResult values. A
 * Connection hands out statements in two ways: prepare gives the caller one to own, cached lends
 * one that stays in the connection. A statement then runs in a fixed order: bind, step to a row,
 * read its columns, and reset before binding again. Error text is copied at the point of failure,
 * since later SQLite calls can replace it.
 */
#include "vantrel/archive/sqlite.hpp"

#include <sqlcipher/sqlite3.h>

#include <utility>

namespace vantrel::archive {
namespace {

DbError error_of(sqlite3* db, int rc) {
  const char* text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return DbError{rc, text != nullptr ? text : "unknown database error"};
}

}  // namespace

// Compares the low byte, which holds the primary code even when the code is an extended one: 266 &
// 0xff is 10, which is not SQLITE_FULL (13).
bool DbError::storage_full() const { return (code & 0xff) == SQLITE_FULL; }

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  cache_.clear();  // statements are finalised before their connection
  if (db_ != nullptr) {
    // With close_v2, a statement still held by a caller keeps the handle alive inside SQLite until
    // that statement is finalised.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

DbResult<Connection> Connection::open(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  // SQLite usually returns a handle even when opening fails, so it gets an owner before the check.
  // The error text is read while that handle is still open.
  Connection connection(db);
  if (rc != SQLITE_OK) return fail(error_of(db, rc));
  sqlite3_extended_result_codes(db, 0);
  return connection;
}

DbResult<void> Connection::busy_timeout(int milliseconds) {
  const int rc = sqlite3_busy_timeout(db_, milliseconds);
  if (rc != SQLITE_OK) return fail(error_of(db_, rc));
  return {};
}

// sqlite3_exec needs a terminated string, which a view doesn't promise. It stops at the first
// failing statement, and what ran before stays in effect unless a transaction encloses it.
DbResult<void> Connection::execute_batch(std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    DbError error{rc, message != nullptr ? message : sqlite3_errmsg(db_)};
    sqlite3_free(message);
    return fail(std::move(error));
  }
  return {};
}

// Compiles the first statement in sql only; text after it is ignored.
DbResult<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(error_of(db_, rc));
  }
  return Statement(db_, stmt);
}

// The connection keeps ownership, and the same SQL text gives the same statement again, rewound
// and unbound. A second call therefore cuts short a use of the first that is still under way.
DbResult<Statement*> Connection::cached(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    auto prepared = prepare(sql);
    if (!prepared) return fail(prepared.error());
    it = cache_.emplace(sql, std::make_unique<Statement>(std::move(*prepared))).first;
  }
  it->second->reset();
  return it->second.get();
}

DbResult<std::int64_t> Connection::query_int(std::string_view sql) {
  auto stmt = prepare(sql);
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  // No row counts as a failure here, with SQLITE_DONE as its code; a NULL in the column reads as
  // 0.
  if (!*row) return fail(DbError{SQLITE_DONE, std::string(kNoRowsText)});
  return stmt->column_int(0);
}

DbResult<std::string> Connection::query_text(std::string_view sql) {
  auto stmt = prepare(sql);
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(DbError{SQLITE_DONE, std::string(kNoRowsText)});
  return stmt->column_text(0);
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int Connection::changes() const { return sqlite3_changes(db_); }
bool Connection::in_transaction() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }
DbError Connection::last_error() const { return DbError{sqlite3_errcode(db_), sqlite3_errmsg(db_)}; }

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

DbResult<void> Statement::check(int rc) {
  if (rc != SQLITE_OK) return fail(error_of(db_, rc));
  return {};
}

DbResult<void> Statement::bind(int pos, std::int64_t v) { return check(sqlite3_bind_int64(stmt_, pos, v)); }
DbResult<void> Statement::bind(int pos, double v) { return check(sqlite3_bind_double(stmt_, pos, v)); }
// SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go away right after the
// call.
DbResult<void> Statement::bind(int pos, std::string_view text) {
  return check(sqlite3_bind_text64(stmt_, pos, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
DbResult<void> Statement::bind_blob(int pos, std::span<const std::uint8_t> bytes) {
  // A zero-length blob is still a blob, not NULL.
  static const std::uint8_t empty = 0;
  // An empty span may have a null pointer, which SQLite would bind as NULL; the address of a
  // static byte avoids that.
  const void* data = bytes.empty() ? &empty : bytes.data();
  return check(sqlite3_bind_blob64(stmt_, pos, data, bytes.size(), SQLITE_TRANSIENT));
}
DbResult<void> Statement::bind_null(int pos) { return check(sqlite3_bind_null(stmt_, pos)); }
DbResult<void> Statement::bind(int pos, const std::optional<std::string>& text) {
  return text ? bind(pos, std::string_view(*text)) : bind_null(pos);
}
DbResult<void> Statement::bind(int pos, const std::optional<std::int64_t>& v) {
  return v ? bind(pos, *v) : bind_null(pos);
}
DbResult<void> Statement::bind(int pos, const SqlValue& v) {
  switch (v.kind) {
    case SqlValue::Kind::Null: return bind_null(pos);
    case SqlValue::Kind::Integer: return bind(pos, v.integer);
    case SqlValue::Kind::Real: return bind(pos, v.real);
    case SqlValue::Kind::Text: return bind(pos, std::string_view(v.text));
  }
  return bind_null(pos);
}
DbResult<void> Statement::bind_all(std::span<const SqlValue> values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    // SQLite counts parameters from 1, so values[0] goes to ?1. The first failure ends the loop
    // with the earlier values still bound.
    if (auto r = bind(static_cast<int>(i + 1), values[i]); !r) return r;
  }
  return {};
}

DbResult<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  DbError error = error_of(db_, rc);
  sqlite3_reset(stmt_);
  return fail(std::move(error));
}

DbResult<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return fail(row.error());
    if (!*row) return {};
  }
}

// Both calls are needed: sqlite3_reset rewinds the statement but keeps the old values bound.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_type(int col) const { return sqlite3_column_type(stmt_, col); }
bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
std::int64_t Statement::column_int(int col) const { return sqlite3_column_int64(stmt_, col); }
double Statement::column_double(int col) const { return sqlite3_column_double(stmt_, col); }
std::string Statement::column_text(int col) const { return std::string(column_text_view(col)); }
std::string_view Statement::column_text_view(int col) const {
  // The text is fetched before its size because the fetch may convert the value, and the size must
  // be that of the converted form. The view ends with the next step or reset; column_text makes a
  // copy that lasts.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  const int size = sqlite3_column_bytes(stmt_, col);
  return text != nullptr ? std::string_view(text, static_cast<std::size_t>(size)) : std::string_view();
}
std::optional<std::string> Statement::column_optional_text(int col) const {
  // The type is tested before the value is read, as a conversion can change what SQLite reports.
  if (is_null(col)) return std::nullopt;
  return column_text(col);
}
std::vector<std::uint8_t> Statement::column_blob(int col) const {
  const auto bytes = column_blob_view(col);
  return {bytes.begin(), bytes.end()};
}
std::span<const std::uint8_t> Statement::column_blob_view(int col) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
  const int size = sqlite3_column_bytes(stmt_, col);
  // SQLite gives a null pointer for an empty blob as well as for NULL, so both come back as an
  // empty span; is_null tells them apart.
  if (data == nullptr || size <= 0) return {};
  return {data, static_cast<std::size_t>(size)};
}

}  // namespace vantrel::archive
