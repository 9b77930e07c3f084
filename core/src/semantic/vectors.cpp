/*
 * Converts embeddings, chunk boxes and chunk texts into the compact byte forms used for chunks. An
 * embedding becomes signed 8-bit components followed by the inverse of their norm, a box becomes
 * four 16-bit fractions, and a text becomes a shortened SHA-256. Numbers are written low byte
 * first by shifting, so the bytes are the same on any host.
 */
#include "vantrel/semantic/vectors.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "vantrel/common/crypto.hpp"

namespace vantrel::semantic {
namespace {

float read_little_endian_float(std::span<const std::uint8_t, 4> bytes) {
  const std::uint32_t bits = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                             static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return std::bit_cast<float>(bits);
}

void write_little_endian_float(float value, std::span<std::uint8_t, 4> out) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Maps 0..1 onto 0..65535 and clamps what lies outside. 0.5 gives 32767.5, which rounds to 32768.
std::uint16_t box_fraction(double value) {
  if (!(value > 0.0)) return 0;  // also NaN
  if (value >= 1.0) return 65535;
  return static_cast<std::uint16_t>(std::round(value * 65535.0));
}

}  // namespace

float QuantizedVector::inverse_norm() const {
  return read_little_endian_float(std::span<const std::uint8_t, 4>(bytes.data() + kVectorDimension, 4));
}

// Scales so that the largest magnitude becomes 127: with a largest value of 0.5 the scale is 254,
// and 0.25 becomes 63.5, rounded to 64. Values that are not finite, or all zero, give nullopt, as
// there is no direction to store.
std::optional<QuantizedVector> quantize_embedding(const Embedding& values) {
  float largest = 0.0f;
  for (const float v : values) {
    if (!std::isfinite(v)) return std::nullopt;
    largest = std::max(largest, std::fabs(v));
  }
  if (largest <= 0.0f) return std::nullopt;
  const float scale = 127.0f / largest;
  // A subnormal largest value overflows the scale, and zero components would turn into NaN.
  if (!std::isfinite(scale)) return std::nullopt;
  QuantizedVector out;
  float sum_of_squares = 0.0f;
  for (std::size_t i = 0; i < kVectorDimension; ++i) {
    const float q = std::clamp(std::round(values[i] * scale), -127.0f, 127.0f);
    // Goes through int8_t to keep the sign as a bit pattern (-3 is stored as 0xFD); converting a
    // negative float straight to an unsigned type is undefined.
    out.bytes[i] = static_cast<std::uint8_t>(static_cast<std::int8_t>(q));
    sum_of_squares += q * q;
  }
  const float norm = std::sqrt(sum_of_squares);
  if (sum_of_squares == 0.0f || !std::isfinite(norm)) return std::nullopt;
  // The norm is taken from the rounded components, not the original values, so it fits what is
  // stored and the scale need not be kept.
  write_little_endian_float(1.0f / norm, std::span<std::uint8_t, 4>(out.bytes.data() + kVectorDimension, 4));
  return out;
}

// Applies the same test to the inverse norm as VectorIndexContent::add, after making sure that the
// record has its exact size.
std::optional<float> usable_inverse_norm(std::span<const std::uint8_t> record) {
  if (record.size() != kQuantizedVectorBytes) return std::nullopt;
  const float inverse = read_little_endian_float(record.subspan<kVectorDimension, 4>());
  if (!std::isfinite(inverse) || !(inverse > 0.0f)) return std::nullopt;
  return inverse;
}

ChunkBox encode_chunk_box(double x, double y, double width, double height) {
  ChunkBox box{};
  const double values[] = {x, y, width, height};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint16_t v = box_fraction(values[i]);
    box[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
    box[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  return box;
}

ChunkBoxFractions decode_chunk_box(const ChunkBox& box) {
  // The shift binds tighter than the OR, so the second byte is the high one. 0.5 comes back as
  // 32768 / 65535, about 0.500008.
  auto value = [&](std::size_t i) { return static_cast<double>(box[2 * i] | box[2 * i + 1] << 8) / 65535.0; };
  return {value(0), value(1), value(2), value(3)};
}

ContentHash chunk_content_hash(std::int64_t source_kind, std::string_view normalized_text) {
  crypto::Sha256 hash;
  // The kind is hashed as decimal text, and the bar marks where it ends: kind 1 with "2x" and kind
  // 12 with "x" would otherwise hash the same bytes.
  hash.update(std::to_string(source_kind));
  hash.update(std::string_view("|"));
  hash.update(normalized_text);
  const crypto::Sha256Digest digest = hash.finish();
  ContentHash out{};
  // Keeps only the leading bytes of the digest.
  std::copy_n(digest.begin(), kContentHashBytes, out.begin());
  return out;
}

}  // namespace vantrel::semantic
