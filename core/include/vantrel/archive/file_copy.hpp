#pragma once
// One file copied through one fixed buffer: hashed while it is copied, the copy flushed to the
// device, then read back through the same buffer and hashed again. Memory stays that of the
// buffer whatever the file's size; the moves and the recovery copies of the archive both use it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "vantrel/common/crypto.hpp"
#include "vantrel/common/files.hpp"
#include "vantrel/common/result.hpp"

namespace vantrel::archive {

// Streams the source file through the buffer it is given into `consume`; answers the bytes read.
using FileSource = std::function<Result<std::uint64_t, FileError>(std::span<std::uint8_t> buffer,
                                                                  const FileBlockSink& consume)>;

struct HashedCopy {
  std::uint64_t byte_count = 0;           // bytes read from the source
  crypto::Sha256Digest source_digest{};   // of those bytes
  crypto::Sha256Digest copy_digest{};     // of the copy as read back from the device
};

// Where a copy failed: reading the source, creating, writing or flushing the copy, or reading
// the copy back. The file error keeps its errno, so callers can word a link's refusal.
struct FileCopyError {
  enum class Stage { Source, Target, Readback };
  Stage stage = Stage::Source;
  FileError error;
};

// Copies `source` to `name` in the open folder `target_dir` (created or truncated, 0600, never
// through a link), `shown_as` naming the copy in messages. `after_copied`, when set, runs once
// the copy is flushed and closed, before it is read back. The caller compares the digests.
Result<HashedCopy, FileCopyError> copy_file_hashed(const FileSource& source, int target_dir,
                                                   const std::filesystem::path& name,
                                                   const std::filesystem::path& shown_as,
                                                   std::span<std::uint8_t> buffer,
                                                   const std::function<void()>& after_copied = {});

}  // namespace vantrel::archive
