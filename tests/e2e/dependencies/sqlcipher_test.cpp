#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <filesystem>
#include <string>

#include "vantrel/testing/temp_folder.hpp"

namespace {
namespace fs = std::filesystem;

struct Db {
  sqlite3* handle = nullptr;
  explicit Db(const fs::path& path) { sqlite3_open(path.c_str(), &handle); }
  ~Db() { sqlite3_close(handle); }
  int exec(const std::string& sql) { return sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr); }
  std::string scalar(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW &&
        sqlite3_column_text(stmt, 0)) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    return out;
  }
};

const std::string kKey = "PRAGMA key = \"x'" + std::string(64, 'a') + "'\";";
const std::string kWrongKey = "PRAGMA key = \"x'" + std::string(64, 'b') + "'\";";

TEST(SqlCipher, RawKeyWalAndTrigramSearchWork) {
  const vantrel::testing::TempFolder folder("vantrel-sqlcipher");
  const fs::path file = folder.path() / "probe.db";
  {
    Db db(file);
    ASSERT_EQ(db.exec(kKey), SQLITE_OK);
    EXPECT_FALSE(db.scalar("PRAGMA cipher_version;").empty());
    EXPECT_EQ(db.scalar("PRAGMA journal_mode = WAL;"), "wal");
    ASSERT_EQ(db.exec("CREATE VIRTUAL TABLE t USING fts5(body, tokenize='trigram');"
                      "INSERT INTO t(body) VALUES ('the quarterly report'), ('holiday photos');"),
              SQLITE_OK);
    EXPECT_EQ(db.scalar("SELECT body FROM t WHERE t MATCH 'arterl';"), "the quarterly report");
    EXPECT_EQ(db.scalar("PRAGMA cipher_integrity_check;"), "");
  }
  {
    Db db(file);
    ASSERT_EQ(db.exec(kWrongKey), SQLITE_OK);
    EXPECT_NE(db.exec("SELECT count(*) FROM sqlite_master;"), SQLITE_OK);
    EXPECT_STREQ(sqlite3_errmsg(db.handle), "file is not a database");
  }
  {
    Db db(file);
    ASSERT_EQ(db.exec(kKey), SQLITE_OK);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM t;"), "2");
  }
}

}  // namespace
