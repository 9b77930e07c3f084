#include "vantrel/ocr/fd_stream.hpp"

#include "vantrel/common/process.hpp"

namespace vantrel::ocr {

Result<std::size_t, ProtocolError> FdSource::read_some(std::span<std::uint8_t> buffer) {
  auto n = vantrel::read_some(fd_, buffer);
  if (!n) return fail(n.error().with_context("read: "));
  return n;
}

Result<void, ProtocolError> FdSink::write_all(std::span<const std::uint8_t> bytes) {
  auto written = vantrel::write_all(fd_, bytes);  // EPIPE too: SIGPIPE is ignored
  if (!written) return fail(written.error().with_context("write: "));
  return {};
}

}  // namespace vantrel::ocr
