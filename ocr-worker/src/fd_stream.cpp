/*
 * Blocking reads and writes on a descriptor: a call interrupted by a signal is repeated, and other
 * failures become a ProtocolError with the errno text.
 */
#include "fd_stream.hpp"

#include <unistd.h>

#include <cerrno>

#include "vantrel/common/files.hpp"

namespace vantrel::ocr {

Result<std::size_t, ProtocolError> FdSource::read_some(std::span<std::uint8_t> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    // A short read is a success; zero for a non-empty buffer means end of input.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(ProtocolError{errno_text("read")});
  }
}

Result<void, ProtocolError> FdSink::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(ProtocolError{errno_text("write")});  // EPIPE too: SIGPIPE is ignored
    }
    // A write may take only part.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace vantrel::ocr
