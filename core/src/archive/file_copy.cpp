/*
 * Copies one file into a directory given by descriptor and produces two SHA-256 digests: one of
 * the bytes as the source delivered them, one of the bytes read back from the written file. The
 * digests are not compared here; the caller receives both with the byte count. A failure carries
 * the stage it happened in, and whatever was written by then stays under the target name.
 */
#include "vantrel/archive/file_copy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include <fmt/format.h>

namespace vantrel::archive {
namespace {

FileCopyError at(FileCopyError::Stage stage, FileError error) { return FileCopyError{stage, std::move(error)}; }

FileError errno_error(const std::string& context) {
  // Saved before errno_text runs, since later library calls may overwrite errno.
  const int code = errno;
  return FileError{errno_text(context), code};
}

Result<void, FileError> write_all(int fd, std::span<const std::uint8_t> block, const std::filesystem::path& shown_as) {
  while (!block.empty()) {
    // A write may take fewer bytes than offered, so the loop goes on with the rest: 1000 taken out
    // of 4096 leaves 3096 for the next round.
    const ssize_t put = ::write(fd, block.data(), block.size());
    if (put < 0) {
      // A signal arrived before any byte was taken, so the same block is tried again.
      if (errno == EINTR) continue;
      return fail(errno_error(fmt::format("write {}: ", shown_as.string())));
    }
    block = block.subspan(static_cast<std::size_t>(put));
  }
  return {};
}

}  // namespace

Result<HashedCopy, FileCopyError> copy_file_hashed(const FileSource& source, int target_dir,
                                                   const std::filesystem::path& name,
                                                   const std::filesystem::path& shown_as,
                                                   std::span<std::uint8_t> buffer,
                                                   const std::function<void()>& after_copied) {
  using Stage = FileCopyError::Stage;
  HashedCopy copy;
  {
    // O_NOFOLLOW makes the open fail when the name is a symbolic link, and an existing regular
    // file is emptied. The inner scope closes the descriptor before the file is read back.
    UniqueFd target(::openat(target_dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!target.valid()) return fail(at(Stage::Target, errno_error(fmt::format("create {}: ", shown_as.string()))));
    crypto::Sha256 hash;
    std::optional<FileError> write_failure;
    auto copied = source(buffer, [&](std::span<const std::uint8_t> block) -> Result<void, FileError> {
      hash.update(block);
      if (auto written = write_all(target.get(), block, shown_as); !written) {
        // The source reports its own failures and those of this callback through the same error
        // type. Keeping the write error aside, and checking it first, stops a full target disk
        // from being reported as a source failure.
        write_failure = written.error();
        return written;
      }
      return {};
    });
    if (write_failure) return fail(at(Stage::Target, std::move(*write_failure)));
    if (!copied) return fail(at(Stage::Source, std::move(copied.error())));
    copy.byte_count = *copied;
    copy.source_digest = hash.finish();
    if (::fsync(target.get()) != 0) return fail(at(Stage::Target, errno_error(fmt::format("flush {}: ", shown_as.string()))));
  }
  // Runs once the target is flushed and closed but before it is read back, so a change made to the
  // file here shows up in copy_digest.
  if (after_copied) after_copied();
  crypto::Sha256 hash;
  auto read_back = stream_regular_file_at(target_dir, name, shown_as, buffer, {},
                                          [&](std::span<const std::uint8_t> block) -> Result<void, FileError> {
                                            hash.update(block);
                                            return {};
                                          });
  if (!read_back) return fail(at(Stage::Readback, std::move(read_back.error())));
  copy.copy_digest = hash.finish();
  return copy;
}

}  // namespace vantrel::archive
