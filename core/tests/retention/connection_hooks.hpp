#pragma once
// Hooks that tests set on the archive's write connection from outside the product, to act
// at a chosen moment inside an operation: a SQL function that runs a callback (called from a
// temporary trigger), and a progress handler that runs a callback while a statement whose
// text contains a given word is running.

#include <sqlcipher/sqlite3.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace vantrel::retention::testing {

// Registers `name()` on `db`: each call from SQL runs `action` and returns NULL.
inline bool add_sql_function(sqlite3* db, const char* name, std::function<void()> action) {
  auto* held = new std::function<void()>(std::move(action));
  return sqlite3_create_function_v2(
             db, name, 0, SQLITE_UTF8, held,
             [](sqlite3_context* context, int, sqlite3_value**) {
               (*static_cast<std::function<void()>*>(sqlite3_user_data(context)))();
               sqlite3_result_null(context);
             },
             nullptr, nullptr, [](void* p) { delete static_cast<std::function<void()>*>(p); }) == SQLITE_OK;
}

// While installed, runs `action` from the progress handler whenever a statement whose SQL
// text contains `word` is running on `db`. Removes the handler when destroyed.
class RunningStatementWatch {
 public:
  RunningStatementWatch(sqlite3* db, std::string word, std::function<void()> action)
      : db_(db), word_(std::move(word)), action_(std::move(action)) {
    sqlite3_progress_handler(db_, 20, &RunningStatementWatch::check, this);
  }
  RunningStatementWatch(const RunningStatementWatch&) = delete;
  RunningStatementWatch& operator=(const RunningStatementWatch&) = delete;
  ~RunningStatementWatch() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }

 private:
  static int check(void* self_pointer) {
    auto* self = static_cast<RunningStatementWatch*>(self_pointer);
    for (sqlite3_stmt* s = sqlite3_next_stmt(self->db_, nullptr); s != nullptr; s = sqlite3_next_stmt(self->db_, s)) {
      const char* sql = sqlite3_sql(s);
      if (sqlite3_stmt_busy(s) && sql != nullptr && std::strstr(sql, self->word_.c_str()) != nullptr) {
        self->action_();
        break;
      }
    }
    return 0;
  }

  sqlite3* db_;
  std::string word_;
  std::function<void()> action_;
};

}  // namespace vantrel::retention::testing
