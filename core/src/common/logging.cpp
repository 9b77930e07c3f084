/*
 * Writes a session log, replaces text that matches its secret patterns, and prunes the log folder
 * against a byte budget. `open_log_file` creates the first file; each `write_log_line` then
 * filters by level, redacts, writes and flushes, and afterwards decides whether to start a new
 * file or delete old ones. The open file, its byte count and the last known size of the other
 * files are shared state under one mutex. `roll_over`, `continue_in` and `prune` do not take that
 * mutex themselves, so their callers hold it.
 */
#include "vantrel/common/logging.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <re2/re2.h>

#include "vantrel/common/clock.hpp"
#include "vantrel/common/crypto.hpp"
#include "vantrel/common/files.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/common/text.hpp"

namespace vantrel {
namespace fs = std::filesystem;
namespace {

// Unicode White_Space, as the patterns' "\s" means.
#define VANTREL_WS "[\\t-\\r\\x{85}\\p{Z}]"

struct RedactionRule {
  const char* pattern;
  const char* rewrite;
};

// Rules run in this order, each on the result of the one before. The Bearer rule has to precede
// the password rule: in `api_key=Bearer xyz` the latter would replace just the word Bearer, and
// the token after it would no longer be recognised. The last rule needs four or more groups, so
// `AB12-CD34-EF56` is left as it is.
constexpr std::array<RedactionRule, 5> kRules{{
    {"(?i)\\bBearer" VANTREL_WS "+[A-Za-z0-9._\\-~+/]+=*", "Bearer [REDACTED]"},
    {"(?i)\\b(passcode|password|api_key)" VANTREL_WS "*([=:])" VANTREL_WS "*[^\\t-\\r\\x{85}\\p{Z}&\"',;]+",
     "\\1\\2[REDACTED]"},
    {"\\b[A-Za-z0-9._%+\\-]+@[A-Za-z0-9.\\-]+\\.[A-Za-z]{2,}\\b", "[REDACTED_EMAIL]"},
    {"(?i)\\b[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\b", "[REDACTED_KEY]"},
    {"\\b[A-Z0-9]{4}(?:-[A-Z0-9]{4}){3,}\\b", "[REDACTED_KEY]"},
}};

#undef VANTREL_WS

// Compiled once on first use; a pattern that fails to compile is left out.
const std::vector<std::unique_ptr<RE2>>& compiled_rules() {
  static const std::vector<std::unique_ptr<RE2>> rules = [] {
    std::vector<std::unique_ptr<RE2>> out;
    RE2::Options options;
    options.set_log_errors(false);
    for (const auto& rule : kRules) {
      auto re = std::make_unique<RE2>(rule.pattern, options);
      // A failed pattern keeps its place as a null, because `redact_secrets` pairs each entry with
      // the rewrite at the same index in `kRules`.
      out.push_back(re->ok() ? std::move(re) : nullptr);
    }
    return out;
  }();
  return rules;
}

struct UtcParts {
  std::tm tm{};
  std::int64_t nanos = 0;
};

UtcParts utc_parts(std::int64_t unix_ns) {
  UtcParts parts;
  std::int64_t secs = unix_ns / 1'000'000'000;
  parts.nanos = unix_ns % 1'000'000'000;
  // Division truncates toward zero, so times before 1970 need a step back: -1 ns gives second 0
  // and -1, which becomes second -1 and 999999999 ns.
  if (parts.nanos < 0) {
    parts.nanos += 1'000'000'000;
    --secs;
  }
  const std::time_t t = static_cast<std::time_t>(secs);
  gmtime_r(&t, &parts.tm);
  return parts;
}

std::string format_date_time(const UtcParts& p, const char* date_sep, const char* mid, const char* time_sep) {
  return fmt::format("{:04}{}{:02}{}{:02}{}{:02}{}{:02}{}{:02}", p.tm.tm_year + 1900, date_sep, p.tm.tm_mon + 1,
                     date_sep, p.tm.tm_mday, mid, p.tm.tm_hour, time_sep, p.tm.tm_min, time_sep, p.tm.tm_sec);
}

// "%Y-%m-%d %H:%M:%S%.3f"
std::string line_time(std::int64_t unix_ns) {
  const UtcParts p = utc_parts(unix_ns);
  return format_date_time(p, "-", " ", ":") + fmt::format(".{:03}", p.nanos / 1'000'000);
}

// RFC 3339 with "+00:00" and as many fraction digits as needed: none, 3, 6 or 9.
std::string rfc3339_time(std::int64_t unix_ns) {
  const UtcParts p = utc_parts(unix_ns);
  std::string out = format_date_time(p, "-", "T", ":");
  // 250000000 ns prints as .250, 250000 as .000250 and 1500 as .000001500.
  if (p.nanos == 0) {
  } else if (p.nanos % 1'000'000 == 0) {
    out += fmt::format(".{:03}", p.nanos / 1'000'000);
  } else if (p.nanos % 1'000 == 0) {
    out += fmt::format(".{:06}", p.nanos / 1'000);
  } else {
    out += fmt::format(".{:09}", p.nanos);
  }
  return out + "+00:00";
}

const char* level_tag(int level) {
  switch (level) {
    case 1: return "[WARN] ";
    case 2: return "[DEBUG] ";
    case 3: return "[TRACE] ";
    default: return "";
  }
}

std::uint64_t rollover_size(std::uint64_t budget) { return budget / 2; }

Result<std::FILE*, std::string> open_append(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "ae");
  if (!f) return fail(errno_text(fmt::format("open log file {}: ", path.string())));
  return f;
}

Result<void, std::string> write_all(std::FILE* f, std::string_view text) {
  // Flushing each time hands the line to the system at once, so it survives if the process dies.
  // It also brings write errors out here, which a buffered `fwrite` alone may not show.
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fflush(f) != 0) {
    return fail(errno_text("write log file: "));
  }
  return {};
}

// Guards `prune`, which deletes by this test: files with other names in the folder are neither
// counted nor removed.
bool is_log_file_name(const std::string& name) {
  return name.size() >= 8 && name.starts_with("Vantrel_") && name.ends_with(".log");
}

}  // namespace

std::string redact_secrets(std::string_view text) {
  std::string out(text);
  const auto& rules = compiled_rules();
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (rules[i]) RE2::GlobalReplace(&out, *rules[i], kRules[i].rewrite);
  }
  return out;
}

std::string escape_log_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    const std::size_t start = pos;
    // On success `decode_utf8` moves `pos` past the character. An invalid byte is written as hex,
    // such as \xff, and skipped singly, so decoding resumes at the next byte.
    if (!decode_utf8(text, pos, c)) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[pos]));
      ++pos;
      continue;
    }
    switch (c) {
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      default:
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029) {
          out += fmt::format("\\u{{{:04x}}}", static_cast<std::uint32_t>(c));
        } else {
          out.append(text.substr(start, pos - start));
        }
    }
  }
  return out;
}

int parse_log_level(std::string_view setting) {
  const std::string lowered = ascii_lowercase(setting);
  if (lowered == "warning") return 1;
  if (lowered == "debug") return 2;
  if (lowered == "trace") return 3;
  return 0;
}

FileLogger::FileLogger(fs::path logs_folder, std::uint64_t budget, int threshold, Clock& clock)
    : logs_folder_(std::move(logs_folder)), budget_(budget), threshold_(threshold), clock_(clock) {}

FileLogger::~FileLogger() {
  if (file_) std::fclose(file_);
}

// The time to the millisecond, the process id and four random bytes keep names apart even when two
// files start in the same millisecond. With the time first, names sort by age, which `prune` uses
// to break ties.
Result<fs::path, std::string> FileLogger::log_file_name(const fs::path& logs_folder, Clock& clock) {
  std::array<std::uint8_t, 4> random{};
  if (auto ok = crypto::random_bytes(random); !ok) return fail(ok.error().message);
  const UtcParts p = utc_parts(clock.wall_unix_ns());
  const std::string stamp = format_date_time(p, "-", "_", "-") + fmt::format("-{:03}", p.nanos / 1'000'000);
  return logs_folder / fmt::format("Vantrel_{}_{}_{}.log", stamp, ::getpid(), to_hex(random));
}

Result<std::shared_ptr<FileLogger>, std::string> FileLogger::open_log_file(const fs::path& data_root, int threshold,
                                                                           std::uint64_t budget, Clock* clock) {
  Clock& c = clock ? *clock : system_clock();
  const fs::path folder = data_root / "logs";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(fmt::format("create log folder {}: {}", folder.string(), ec.message()));
  auto path = log_file_name(folder, c);
  if (!path) return fail(path.error());
  auto file = open_append(*path);
  if (!file) return fail(file.error());
  std::shared_ptr<FileLogger> logger(
      new FileLogger(folder, budget < 1025 ? 1024 : budget, std::clamp(threshold, 0, 3), c));
  // The logger owns the file from here, so its destructor closes it if the header cannot be
  // written.
  logger->file_ = *file;
  logger->current_path_ = *path;
  const std::string header = fmt::format("[{}] [System] Vantrel Desktop session started (pid={})\n",
                                         rfc3339_time(c.wall_unix_ns()), ::getpid());
  if (auto ok = write_all(logger->file_, header); !ok) return fail(ok.error());
  logger->bytes_written_ = header.size();
  // Learns what earlier runs left; a failure here is answered by the first line's own listing.
  (void)logger->prune();
  return logger;
}

Result<void, std::string> FileLogger::write_log_line(int level, std::string_view target, std::string_view text) {
  std::lock_guard guard(mutex_);
  // Level 0 passes at any threshold, as thresholds are clamped to 0 or more.
  if (level > threshold_) return {};
  const std::string line = fmt::format("[{}] {}[{}] {}\n", line_time(clock_.wall_unix_ns()), level_tag(level),
                                       redact_secrets(target), redact_secrets(text));
  if (file_) {
    if (auto ok = write_all(file_, line); !ok) return ok;
    bytes_written_ += line.size();
  }
  // Checked after the write, so a file can pass the limit by part of one line and no line is
  // split. If rolling over fails, the count stays high and the next line tries again.
  if (bytes_written_ >= rollover_size(budget_)) {
    if (auto ok = roll_over(); !ok) return ok;
    return prune();
  }
  // Lines arrive up to several times a second: the folder is listed only when the files may
  // have passed the budget.
  if (other_files_bytes_ > budget_ || bytes_written_ > budget_ - other_files_bytes_) return prune();
  return {};
}

Result<void, std::string> FileLogger::roll_over() { return continue_in(logs_folder_, "Continued after rollover"); }

Result<void, std::string> FileLogger::move_to_data_root(const fs::path& data_root) {
  const fs::path folder = data_root / "logs";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(fmt::format("create log folder {}: {}", folder.string(), ec.message()));
  std::lock_guard guard(mutex_);
  // `logs_folder_` changes only after the new file is open, so a failed move keeps logging in the
  // old folder. Files already there stay and drop out of the budget's count.
  if (auto moved = continue_in(folder, "Continued after the data folder moved"); !moved) return moved;
  logs_folder_ = folder;
  (void)prune();
  return {};
}

fs::path FileLogger::logs_folder() const {
  std::lock_guard guard(mutex_);
  return logs_folder_;
}

// Needs `mutex_` held. The new file is opened and its header written before the old one is closed,
// so on failure the logger still has its previous file, path and count.
Result<void, std::string> FileLogger::continue_in(const fs::path& folder, std::string_view what) {
  auto path = log_file_name(folder, clock_);
  if (!path) return fail(path.error());
  auto file = open_append(*path);
  if (!file) return fail(file.error());
  const std::string header =
      fmt::format("[{}] [System] {} (pid={})\n", rfc3339_time(clock_.wall_unix_ns()), what, ::getpid());
  if (auto ok = write_all(*file, header); !ok) {
    std::fclose(*file);
    return ok;
  }
  if (file_) std::fclose(file_);
  file_ = *file;
  current_path_ = *path;
  bytes_written_ = header.size();
  return {};
}

// Deletes log files, oldest first, while the folder is over budget, and records what the others
// take. Needs `mutex_` held, except in `open_log_file`, where no other thread has the logger yet.
// With a budget of 1000 and files of 400, 300 and 500 bytes from oldest to newest, the last being
// current, the 400 goes, the total falls to 800 and `other_files_bytes_` becomes 300.
Result<void, std::string> FileLogger::prune() {
  struct Candidate {
    fs::path path;
    fs::file_time_type modified;
    std::uint64_t size;
  };
  std::vector<Candidate> candidates;
  std::uint64_t total = 0;
  std::error_code ec;
  const auto listing_failed = [&] {
    // The largest value makes the next `write_log_line` see the budget as passed and list again.
    other_files_bytes_ = std::numeric_limits<std::uint64_t>::max();
    return fail(fmt::format("list log folder {}: {}", logs_folder_.string(), ec.message()));
  };
  fs::directory_iterator it(logs_folder_, ec);
  if (ec) return listing_failed();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return listing_failed();
    std::error_code entry_ec;
    const auto status = it->symlink_status(entry_ec);
    if (entry_ec || !fs::is_regular_file(status)) continue;
    if (!is_log_file_name(it->path().filename().string())) continue;
    const auto size = it->file_size(entry_ec);
    if (entry_ec) continue;
    const auto modified = it->last_write_time(entry_ec);
    if (entry_ec) continue;
    candidates.push_back({it->path(), modified, size});
    total += size;
  }
  std::uint64_t current = 0;
  for (const auto& c : candidates) {
    if (c.path == current_path_) current = c.size;
  }
  if (total > budget_) {
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      return a.modified != b.modified ? a.modified < b.modified : a.path < b.path;
    });
    for (const auto& c : candidates) {
      if (total <= budget_) break;
      std::error_code remove_ec;
      if (fs::remove(c.path, remove_ec) && !remove_ec) {
        // A file that could not be removed still counts, so the loop goes on to the next oldest
        // instead of stopping early.
        total -= std::min(total, c.size);
        if (c.path == current_path_) current = 0;
      }
    }
  }
  other_files_bytes_ = total - std::min(total, current);
  return {};
}

void FileLogger::set_threshold(int threshold) {
  std::lock_guard guard(mutex_);
  threshold_ = std::clamp(threshold, 0, 3);
}

int FileLogger::threshold() const {
  std::lock_guard guard(mutex_);
  return threshold_;
}

fs::path FileLogger::current_path() const {
  std::lock_guard guard(mutex_);
  return current_path_;
}

}  // namespace vantrel
