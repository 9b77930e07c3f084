#pragma once
// Small file helpers that every subsystem needs the same way.

#include <dirent.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vantrel/common/result.hpp"

namespace vantrel {

// A file operation's failure: "context: cause", and the errno behind it (0 when the cause is
// not a system error, such as a file over its size limit).
struct FileError {
  std::string message;
  int os_error = 0;
  friend bool operator==(const FileError&, const FileError&) = default;
};

// Replaces `target` atomically: a temporary file beside it, written and flushed, renamed over
// the target, then the folder flushed. On failure the old target is untouched and the
// temporary file is removed. Files are created with `mode` (owner-only by default).
Result<void, FileError> write_file_atomically(const std::filesystem::path& target,
                                              std::span<const std::uint8_t> bytes,
                                              unsigned mode = 0600);
Result<void, FileError> write_file_atomically(const std::filesystem::path& target,
                                              std::string_view text, unsigned mode = 0600);
// The same through a temporary file the caller names (for formats whose temporary files
// carry a name of their own); `temp` must lie in the target's folder and not exist yet.
Result<void, FileError> write_file_atomically_via(const std::filesystem::path& temp,
                                                  const std::filesystem::path& target,
                                                  std::span<const std::uint8_t> bytes, unsigned mode = 0600);

// Creates a file that must not exist yet (never through a link), writes and flushes it and its
// folder. On failure nothing is left of it; an existing file is never touched.
Result<void, FileError> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                       unsigned mode = 0600);

// Creates `folder` and its missing parents, each with `mode` (owner-only by default);
// folders that exist already are left as they are.
Result<void, FileError> create_private_folders(const std::filesystem::path& folder, unsigned mode = 0700);

enum class LinkPolicy { Refuse, Follow };

// Sees the size a file had when it was opened, before anything is read; an error stops there.
using FileSizeCheck = std::function<Result<void, FileError>(std::uint64_t size)>;
// Takes each block read; an error stops the stream and is returned as it is.
using FileBlockSink = std::function<Result<void, FileError>(std::span<const std::uint8_t> block)>;

// Reads a regular file from start to end through `buffer`, for checks and digests that must
// see exactly what was opened: one descriptor, no link followed at its name (unless told),
// never waiting on a FIFO or device. A link fails with os_error ELOOP; anything but a regular
// file with "open <path>: not a regular file" (os_error EISDIR for a folder, else 0). Other
// failures are "open <path>: …" and "read <path>: …" with their errno. Returns the bytes read.
Result<std::uint64_t, FileError> stream_regular_file(const std::filesystem::path& path, std::span<std::uint8_t> buffer,
                                                     const FileSizeCheck& check_size, const FileBlockSink& consume,
                                                     LinkPolicy links = LinkPolicy::Refuse);
// The same for `name` inside the open folder `folder_fd`, so that no link in the folders above
// can redirect it; `shown_as` names the file in messages.
Result<std::uint64_t, FileError> stream_regular_file_at(int folder_fd, const std::filesystem::path& name,
                                                        const std::filesystem::path& shown_as,
                                                        std::span<std::uint8_t> buffer, const FileSizeCheck& check_size,
                                                        const FileBlockSink& consume);

// The same for a file the caller holds open (`shown_as` names it in messages): read from its
// start through pread, so its offset stays as it was; the descriptor stays the caller's.
Result<std::uint64_t, FileError> stream_open_regular_file(int fd, const std::filesystem::path& shown_as,
                                                          std::span<std::uint8_t> buffer,
                                                          const FileSizeCheck& check_size,
                                                          const FileBlockSink& consume);

// The names in the open folder `folder_fd`, less "." and "..", in the order the folder gives
// them; `shown_as` names the folder in "list <path>: …". The descriptor stays the caller's.
Result<std::vector<std::string>, FileError> list_names_at(int folder_fd, const std::filesystem::path& shown_as);

// Reads a whole regular file, refusing anything larger than `max_bytes` and, unless told
// to follow them, links. Never waits on a FIFO or device.
Result<std::vector<std::uint8_t>, FileError> read_file_bytes(const std::filesystem::path& path,
                                                             std::uint64_t max_bytes,
                                                             LinkPolicy links = LinkPolicy::Refuse);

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

// One folder being listed, an entry at a time (collect_dir_entries). Closes the listing when
// it is destroyed.
class DirListing {
 public:
  // Nothing when the folder cannot be opened.
  static std::optional<DirListing> open(const std::filesystem::path& folder);

  DirListing(DirListing&& other) noexcept;
  DirListing& operator=(DirListing&& other) noexcept;
  DirListing(const DirListing&) = delete;
  DirListing& operator=(const DirListing&) = delete;
  ~DirListing();

 private:
  friend std::optional<std::filesystem::path> collect_dir_entries(DirListing& listing);
  DirListing(std::filesystem::path folder, DIR* dir) : folder_(std::move(folder)), dir_(dir) {}
  void close();

  std::filesystem::path folder_;
  DIR* dir_ = nullptr;
};

// The next entry of the listing, as the folder joined with its name, passing over "." and
// "..". Nothing once the listing is exhausted (or cannot be read on), which also closes it, so
// every later call gives nothing too. Never fails.
std::optional<std::filesystem::path> collect_dir_entries(DirListing& listing);

// "context: cause" text of the current errno.
std::string errno_text(std::string_view context);
// The system's message for an errno value followed by " (os error N)", the form file
// operations report their failures in where a caller's texts ask for it.
std::string os_error_text(int code);

}  // namespace vantrel
