#pragma once
// Small file helpers that every subsystem needs the same way.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "vantrel/common/result.hpp"

namespace vantrel {

using FileError = MessageError;

// Replaces `target` atomically: a temporary file beside it, written and flushed, renamed over
// the target, then the folder flushed. On failure the old target is untouched and the
// temporary file is removed. Files are created with `mode` (owner-only by default).
// `temp_name` names the temporary file beside the target where a file format fixes that name;
// when empty, a hidden name with a random suffix is used.
Result<void, FileError> write_file_atomically(const std::filesystem::path& target,
                                              std::span<const std::uint8_t> bytes,
                                              unsigned mode = 0600, std::string_view temp_name = {});
Result<void, FileError> write_file_atomically(const std::filesystem::path& target,
                                              std::string_view text, unsigned mode = 0600,
                                              std::string_view temp_name = {});

// Reads a whole regular file, refusing links and anything larger than `max_bytes`.
Result<std::vector<std::uint8_t>, FileError> read_file_bytes(const std::filesystem::path& path,
                                                             std::uint64_t max_bytes);

// Flushes a folder's entries to the device (after a rename or create inside it).
Result<void, FileError> sync_directory(const std::filesystem::path& folder);

// A file descriptor that is closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  int release();
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// "context: cause" text of the current errno.
std::string errno_text(std::string_view context);

}  // namespace vantrel
