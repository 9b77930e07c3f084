#pragma once
// The program's log: one file per run in the data root's "logs" folder, redacted lines,
// rollover at half the byte budget and pruning of the oldest files past the budget.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "vantrel/common/result.hpp"

namespace vantrel {

class Clock;

inline constexpr std::uint64_t kDefaultLogBudgetBytes = 52428800;

enum class LogLevel : int { Info = 0, Warn = 1, Debug = 2, Trace = 3 };

// Masks bearer tokens, passcode/password/api_key values, e-mail addresses, UUIDs and
// grouped product keys, in that order.
std::string redact_secrets(std::string_view text);

// Text from outside, made safe to write inside one log line: a backslash becomes "\\",
// line feed, carriage return and tab "\n", "\r", "\t", other control characters and the
// Unicode line and paragraph separators "\u{XXXX}", and bytes that are not UTF-8 "\xNN".
// Everything else stays as it is.
std::string escape_log_text(std::string_view text);

class FileLogger {
 public:
  // Creates the logs folder under `data_root`, opens a new file and writes its header.
  // `threshold` is the highest level written (0..3); a budget below 1025 becomes 1024.
  static Result<std::shared_ptr<FileLogger>, std::string> open_log_file(
      const std::filesystem::path& data_root, int threshold, std::uint64_t budget,
      Clock* clock = nullptr);

  ~FileLogger();
  FileLogger(const FileLogger&) = delete;
  FileLogger& operator=(const FileLogger&) = delete;

  // Appends one redacted line when `level` is at most the threshold; rolls over, and prunes
  // when the files would exceed the budget. The folder is listed at start-up, at each rollover
  // and when its known total passes the budget, not for every line.
  Result<void, std::string> write_log_line(int level, std::string_view target, std::string_view text);

  void set_threshold(int threshold);
  [[nodiscard]] int threshold() const;
  [[nodiscard]] std::filesystem::path current_path() const;
  [[nodiscard]] std::filesystem::path logs_folder() const;

  // Goes on in a new file of the "logs" folder under `data_root`, after the data folder moved;
  // on failure the current file stays.
  Result<void, std::string> move_to_data_root(const std::filesystem::path& data_root);

  // A fresh file name "Vantrel_<UTC time>_<pid>_<8 hex>.log" inside `logs_folder`.
  static Result<std::filesystem::path, std::string> log_file_name(const std::filesystem::path& logs_folder,
                                                                  Clock& clock);

 private:
  FileLogger(std::filesystem::path logs_folder, std::uint64_t budget, int threshold, Clock& clock);
  Result<void, std::string> roll_over();
  // Opens a new file in `folder` with a "[System]" header of `what` and makes it the current one.
  Result<void, std::string> continue_in(const std::filesystem::path& folder, std::string_view what);
  Result<void, std::string> prune();

  mutable std::mutex mutex_;
  std::filesystem::path logs_folder_;
  std::filesystem::path current_path_;
  std::FILE* file_ = nullptr;
  std::uint64_t budget_;
  std::uint64_t bytes_written_ = 0;
  // What the other log files held at the last listing; the most when the listing failed, so
  // the next line lists again.
  std::uint64_t other_files_bytes_ = 0;
  int threshold_;
  Clock& clock_;
};

// Maps the logLevel setting to a threshold: "normal" 0, "warning" 1, "debug" 2, "trace" 3.
int parse_log_level(std::string_view setting);

}  // namespace vantrel
