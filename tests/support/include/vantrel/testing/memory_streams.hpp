#pragma once
// Byte streams over memory for tests of the worker protocol.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "vantrel/ocr/protocol.hpp"

namespace vantrel::testing {

using ocr::ByteSink;
using ocr::ByteSource;
using ocr::ProtocolError;

// A byte stream over memory that hands out at most `chunk` bytes per read, so partial reads
// are exercised, and remembers how far the reader got.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes, std::size_t chunk = 7)
      : bytes_(std::move(bytes)), chunk_(chunk) {}
  Result<std::size_t, ProtocolError> read_some(std::span<std::uint8_t> buffer) override {
    const std::size_t n = std::min({buffer.size(), chunk_, bytes_.size() - pos_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, buffer.begin());
    pos_ += n;
    return n;
  }
  [[nodiscard]] std::size_t consumed() const { return pos_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

class FailingSource final : public ByteSource {
 public:
  Result<std::size_t, ProtocolError> read_some(std::span<std::uint8_t>) override {
    return fail(ProtocolError{"Input/output error"});
  }
};

class MemorySink final : public ByteSink {
 public:
  bool fail_writes = false;
  std::vector<std::uint8_t> bytes;
  int writes = 0;
  int flushes = 0;
  std::function<void()> on_write;  // called at the start of every write
  Result<void, ProtocolError> write_all(std::span<const std::uint8_t> data) override {
    ++writes;
    if (on_write) on_write();
    if (fail_writes) return fail(ProtocolError{"Broken pipe"});
    bytes.insert(bytes.end(), data.begin(), data.end());
    return {};
  }
  Result<void, ProtocolError> flush() override {
    ++flushes;
    return {};
  }
};

// The responses in a stream of response frames; a broken frame fails the test's expectations
// by ending the list early.
inline std::vector<ocr::OcrWorkerResponse> decode_response_frames(const std::vector<std::uint8_t>& bytes) {
  std::vector<ocr::OcrWorkerResponse> responses;
  std::size_t pos = 0;
  while (pos + 4 <= bytes.size()) {
    const std::size_t length = (std::size_t{bytes[pos]} << 24) | (std::size_t{bytes[pos + 1]} << 16) |
                               (std::size_t{bytes[pos + 2]} << 8) | bytes[pos + 3];
    pos += 4;
    if (pos + length > bytes.size()) break;
    auto response = ocr::decode_worker_response(
        std::string_view(reinterpret_cast<const char*>(bytes.data() + pos), length));
    if (!response) break;
    responses.push_back(std::move(*response));
    pos += length;
  }
  return responses;
}

}  // namespace vantrel::testing
