#pragma once
// The compact forms semantic search keeps in the archive: an embedding quantised to a 260-byte
// record, the 8-byte box of a chunk on its frame and the 16-byte hash that lets frames showing
// the same text share one stored vector.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vantrel::semantic {

inline constexpr std::size_t kVectorDimension = 256;
inline constexpr std::size_t kQuantizedVectorBytes = 260;

// The embedder's output: unit length, 256 values.
using Embedding = std::array<float, kVectorDimension>;

// 256 signed 8-bit components, then the inverse of their integer norm as a little-endian
// 32-bit float.
struct QuantizedVector {
  std::array<std::uint8_t, kQuantizedVectorBytes> bytes{};

  [[nodiscard]] std::span<const std::int8_t, kVectorDimension> components() const {
    return std::span<const std::int8_t, kVectorDimension>(reinterpret_cast<const std::int8_t*>(bytes.data()),
                                                          kVectorDimension);
  }
  [[nodiscard]] float inverse_norm() const;
  friend bool operator==(const QuantizedVector&, const QuantizedVector&) = default;
};

// Scales the largest magnitude to 127 and rounds halves away from zero; nothing for an
// embedding with a non-finite or only zero components, or a zero or non-finite integer norm.
std::optional<QuantizedVector> quantize_embedding(const Embedding& values);

// The inverse norm of a stored record when the record is usable: exactly 260 bytes and an
// inverse norm that is finite and above zero.
std::optional<float> usable_inverse_norm(std::span<const std::uint8_t> record);

// x, y, width and height as little-endian 16-bit fractions of 65535.
using ChunkBox = std::array<std::uint8_t, 8>;

// Each value clamped to 0..1 (NaN reads as 0), scaled by 65535 and rounded half away from zero.
ChunkBox encode_chunk_box(double x, double y, double width, double height);

struct ChunkBoxFractions {
  double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
};
// The four values divided by 65535.
ChunkBoxFractions decode_chunk_box(const ChunkBox& box);

inline constexpr std::size_t kContentHashBytes = 16;
using ContentHash = std::array<std::uint8_t, kContentHashBytes>;

// The first 16 bytes of SHA-256 over the decimal source kind, "|" and the normalised text.
ContentHash chunk_content_hash(std::int64_t source_kind, std::string_view normalized_text);

}  // namespace vantrel::semantic
