/*
 * Reads and writes files through POSIX calls and reports failures with the path and usually the
 * errno code. Writing goes through create_and_write, which makes a new file and flushes it; the
 * atomic variants then rename it over the target and flush the folder. Reading goes through
 * stream_open_regular_file, which passes a regular file to a callback block by block, and
 * read_file_bytes builds on it with a size limit. UniqueFd and DirListing own their handles, so
 * early returns close them.
 */
#include "vantrel/common/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "vantrel/common/crypto.hpp"
#include "vantrel/common/hex.hpp"

namespace vantrel {
namespace fs = std::filesystem;

std::string errno_text(std::string_view context) {
  return fmt::format("{}{}", context, std::strerror(errno));
}

namespace {

// The failure of the call that just set errno, with its code kept for callers that report it.
FileError errno_error(std::string_view context) {
  // Copied first, since the formatting below may change errno.
  const int code = errno;
  return FileError{fmt::format("{}{}", context, std::strerror(code)), code};
}

// Creates `path` (which must not exist, never through a link), writes all of `bytes`, flushes
// and closes it. On failure the file is removed again.
Result<void, FileError> create_and_write(const fs::path& path, std::span<const std::uint8_t> bytes, unsigned mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  // Nothing is removed here: if creation failed because the path exists, that file belongs to
  // someone else.
  if (!fd.valid()) return fail(errno_error(fmt::format("create {}: ", path.string())));
  // Takes an error that is already built, so closing and unlinking cannot disturb its code.
  auto discard = [&](FileError error) {
    fd.reset();
    ::unlink(path.c_str());
    return fail(std::move(error));
  };
  std::size_t done = 0;
  // write may take only part of the data. If it takes 6 of 10 bytes, the next round offers the
  // remaining 4.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // A signal came before anything was written, so the same range is tried again.
      if (errno == EINTR) continue;
      return discard(errno_error(fmt::format("write {}: ", path.string())));
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the caller renames the file; otherwise a crash could leave
  // the new name on incomplete content.
  if (::fsync(fd.get()) != 0) return discard(errno_error(fmt::format("flush {}: ", path.string())));
  // release() gives up ownership first, so the destructor does not close the same number again,
  // which by then may belong to another open file.
  if (::close(fd.release()) != 0) {
    FileError error = errno_error(fmt::format("close {}: ", path.string()));
    ::unlink(path.c_str());
    return fail(std::move(error));
  }
  return {};
}

}  // namespace

std::string os_error_text(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Closes the descriptor held so far and leaves the other object empty, so exactly one owner
  // remains.
  if (this != &other) reset(other.release());
  return *this;
}

UniqueFd::~UniqueFd() { reset(); }

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

// Called without an argument by the destructor. A negative fd_ means that nothing is held and
// nothing gets closed.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// Flushing a file does not by itself secure its name; the folder entry made by a create or rename
// needs this separate flush.
Result<void, FileError> sync_directory(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return fail(errno_error(fmt::format("open folder {}: ", folder.string())));
  if (::fsync(fd.get()) != 0) return fail(errno_error(fmt::format("flush folder {}: ", folder.string())));
  return {};
}

Result<void, FileError> write_file_atomically(const fs::path& target, std::span<const std::uint8_t> bytes,
                                              unsigned mode) {
  std::array<std::uint8_t, 6> suffix{};
  if (!crypto::random_bytes(suffix)) return fail(FileError{"write " + target.string() + ": no random source"});
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  // The temporary file sits in the target's own folder because rename cannot cross file systems.
  // For "a/b.json" it is "a/.b.json.tmp-" and the random bytes in hex, which keeps parallel
  // writers apart.
  return write_file_atomically_via(folder / ("." + target.filename().string() + ".tmp-" + to_hex(suffix)), target,
                                   bytes, mode);
}

// Readers of the target see either the old content or the complete new one. The temp path must not
// exist yet and must be on the same file system as the target.
Result<void, FileError> write_file_atomically_via(const fs::path& temp, const fs::path& target,
                                                  std::span<const std::uint8_t> bytes, unsigned mode) {
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  if (auto written = create_and_write(temp, bytes, mode); !written) return written;
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    FileError error = errno_error(fmt::format("rename {} to {}: ", temp.string(), target.string()));
    ::unlink(temp.c_str());
    return fail(std::move(error));
  }
  // An error from here comes after the rename: the target already has its new content, but the
  // name may not survive a crash.
  return sync_directory(folder);
}

// Fails if the path exists. There is no rename, so others can see the file under its final name
// while it is still being written.
Result<void, FileError> write_new_file(const fs::path& path, std::span<const std::uint8_t> bytes, unsigned mode) {
  if (auto written = create_and_write(path, bytes, mode); !written) return written;
  return sync_directory(path.parent_path().empty() ? fs::path(".") : path.parent_path());
}

Result<void, FileError> create_private_folders(const fs::path& folder, unsigned mode) {
  // Parents first, each created only where missing, so no folder of ours gets a wider mode.
  fs::path partial;
  for (const fs::path& part : folder) {
    partial /= part;
    // errno is looked at only after mkdir has failed. An existing entry is accepted whatever its
    // kind, and for "/a/b" this covers "/" as well.
    if (::mkdir(partial.c_str(), mode) == 0 || errno == EEXIST) continue;
    return fail(errno_error(fmt::format("create folder {}: ", partial.string())));
  }
  // EEXIST may have come from a plain file, so the full path is checked at the end. stat follows
  // links, so a link to a folder is accepted.
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0) return fail(errno_error(fmt::format("create folder {}: ", folder.string())));
  if (!S_ISDIR(st.st_mode)) return fail(FileError{fmt::format("create folder {}: not a folder", folder.string()), ENOTDIR});
  return {};
}

Result<void, FileError> write_file_atomically(const fs::path& target, std::string_view text, unsigned mode) {
  return write_file_atomically(target, crypto::as_bytes(text), mode);
}

namespace {

// Opened for reading without waiting on a FIFO (regular files ignore O_NONBLOCK).
constexpr int kStreamFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

Result<std::uint64_t, FileError> stream_opened(int fd, const fs::path& shown_as, std::span<std::uint8_t> buffer,
                                               const FileSizeCheck& check_size, const FileBlockSink& consume) {
  // Takes ownership: the descriptor is closed on every return. A failed open arrives as a negative
  // number with errno still describing it.
  const UniqueFd file(fd);
  if (!file.valid()) return fail(errno_error(fmt::format("open {}: ", shown_as.string())));
  return stream_open_regular_file(file.get(), shown_as, buffer, check_size, consume);
}

}  // namespace

// Leaves the descriptor open for the caller. The buffer must not be empty, because a read of zero
// bytes looks like the end of the file.
Result<std::uint64_t, FileError> stream_open_regular_file(int fd, const fs::path& shown_as,
                                                          std::span<std::uint8_t> buffer,
                                                          const FileSizeCheck& check_size,
                                                          const FileBlockSink& consume) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return fail(errno_error(fmt::format("stat {}: ", shown_as.string())));
  if (!S_ISREG(st.st_mode)) {
    // The code is EISDIR for a folder and 0 for other kinds, where no system call failed.
    return fail(FileError{fmt::format("open {}: not a regular file", shown_as.string()), S_ISDIR(st.st_mode) ? EISDIR : 0});
  }
  // The check is optional and sees the size before any block is read, so a file can be refused
  // early.
  if (check_size) {
    if (auto accepted = check_size(static_cast<std::uint64_t>(st.st_size)); !accepted) return fail(accepted.error());
  }
  std::uint64_t total = 0;
  for (;;) {
    // From the start whatever the descriptor's offset, which stays as it was.
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(total));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_error(fmt::format("read {}: ", shown_as.string())));
    }
    if (n == 0) return total;
    total += static_cast<std::uint64_t>(n);
    // The callback gets only the bytes of this read, often fewer than the buffer holds, and must
    // use them before returning, as the next read overwrites them. Its error ends the stream.
    if (auto taken = consume(buffer.first(static_cast<std::size_t>(n))); !taken) return fail(taken.error());
  }
}

Result<std::uint64_t, FileError> stream_regular_file(const fs::path& path, std::span<std::uint8_t> buffer,
                                                     const FileSizeCheck& check_size, const FileBlockSink& consume,
                                                     LinkPolicy links) {
  // O_NOFOLLOW concerns only the last part of the path; links in the folders above it are still
  // followed.
  const int flags = kStreamFlags | (links == LinkPolicy::Refuse ? O_NOFOLLOW : 0);
  return stream_opened(::open(path.c_str(), flags), path, buffer, check_size, consume);
}

// Looks the name up relative to an open folder, so renaming that folder meanwhile does not matter.
// shown_as appears only in messages.
Result<std::uint64_t, FileError> stream_regular_file_at(int folder_fd, const fs::path& name, const fs::path& shown_as,
                                                        std::span<std::uint8_t> buffer, const FileSizeCheck& check_size,
                                                        const FileBlockSink& consume) {
  return stream_opened(::openat(folder_fd, name.c_str(), kStreamFlags | O_NOFOLLOW), shown_as, buffer, check_size,
                       consume);
}

Result<std::vector<std::string>, FileError> list_names_at(int folder_fd, const fs::path& shown_as) {
  const std::string context = fmt::format("list {}: ", shown_as.string());
  // closedir also closes the descriptor under the listing, so it gets a duplicate and the caller's
  // stays open.
  const int listing_fd = ::dup(folder_fd);
  if (listing_fd < 0) return fail(errno_error(context));
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    FileError error = errno_error(context);
    ::close(listing_fd);
    return fail(std::move(error));
  }
  // A dup shares its position with the caller's descriptor: start from the top.
  ::rewinddir(listing);
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; only a changed errno tells them apart, so
  // it is cleared before each call.
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  // Saved before closedir, which may change errno, and put back below for errno_error to read.
  const int list_error = errno;
  ::closedir(listing);
  if (list_error != 0) {
    errno = list_error;
    return fail(errno_error(context));
  }
  return names;
}

Result<std::vector<std::uint8_t>, FileError> read_file_bytes(const fs::path& path, std::uint64_t max_bytes,
                                                             LinkPolicy links) {
  const auto too_large = [&] { return FileError{fmt::format("read {}: larger than {} bytes", path.string(), max_bytes)}; };
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 65536> buffer{};
  auto read = stream_regular_file(
      path, buffer,
      [&](std::uint64_t size) -> Result<void, FileError> {
        if (size > max_bytes) return fail(too_large());
        // Reserved only after the limit check, so a huge file cannot cause a huge allocation.
        out.reserve(static_cast<std::size_t>(size));
        return {};
      },
      // The file may have grown since it was opened; what it holds is read within the limit.
      [&](std::span<const std::uint8_t> block) -> Result<void, FileError> {
        // out never exceeds the limit, so the subtraction cannot wrap. With a limit of 100 and 90
        // bytes held, a block of 20 is refused because only 10 remain.
        if (block.size() > max_bytes - out.size()) return fail(too_large());
        out.insert(out.end(), block.begin(), block.end());
        return {};
      },
      links);
  if (!read) return fail(read.error());
  return out;
}

std::optional<DirListing> DirListing::open(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  return DirListing(folder, dir);
}

DirListing::DirListing(DirListing&& other) noexcept
    : folder_(std::move(other.folder_)), dir_(std::exchange(other.dir_, nullptr)) {}

DirListing& DirListing::operator=(DirListing&& other) noexcept {
  if (this != &other) {
    close();
    folder_ = std::move(other.folder_);
    dir_ = std::exchange(other.dir_, nullptr);
  }
  return *this;
}

DirListing::~DirListing() { close(); }

void DirListing::close() {
  if (dir_ != nullptr) ::closedir(dir_);
  dir_ = nullptr;
}

// Returns one entry per call, as a path under the listed folder, in whatever order the system
// gives. When readdir yields nothing more the listing is closed, and later calls return nullopt at
// once.
std::optional<fs::path> collect_dir_entries(DirListing& listing) {
  while (listing.dir_ != nullptr) {
    const dirent* entry = ::readdir(listing.dir_);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    return listing.folder_ / name;
  }
  listing.close();
  return std::nullopt;
}

}  // namespace vantrel
