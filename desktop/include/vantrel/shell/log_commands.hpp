#pragma once
// The log commands of the settings page: the newest log's tail, opening the current log or
// the logs folder, and deleting every log. A log file here is any regular file (not a link)
// of the data folder's "logs" whose name ends in the extension "log" (lower case; a name's
// leading dot is no extension).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vantrel/common/result.hpp"
#include "vantrel/shell/app_state.hpp"

namespace vantrel::shell {

bool is_log_file_name(const std::filesystem::path& file_name);

// The log file written last (the first listed on equal times); none without one.
std::optional<std::filesystem::path> newest_log_file(const std::filesystem::path& data_root);
// The newest log's last lines, `max_lines` raised to 10 and lowered to 400, from its last
// 26,214,400 bytes (a larger log is one whose rollover failed); empty when there is no log or
// it cannot be read as text.
std::vector<std::string> read_recent_log_lines(const std::filesystem::path& data_root, std::uint64_t max_lines);
// Deletes every log file, the current run's included; the number deleted.
std::uint64_t delete_log_files(const std::filesystem::path& data_root);

// While the app lock is engaged: an empty list, and "App Lock is active" from the others.
std::vector<std::string> handle_read_recent_logs(const DesktopAppState& state, std::uint64_t max_lines);
Result<std::string, std::string> handle_open_current_log(const DesktopAppState& state);
Result<std::string, std::string> handle_open_logs_folder(const DesktopAppState& state);
Result<std::uint64_t, std::string> handle_clear_all_logs(const DesktopAppState& state);

}  // namespace vantrel::shell
