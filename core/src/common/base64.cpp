/*
 * Converts between bytes and padded base64 text in the standard alphabet. The encoder works in
 * groups of three bytes and either fills a buffer of the caller or returns a string. The decoder
 * accepts only the exact text the encoder would produce, so each byte sequence has one valid
 * spelling; anything else gives an error, in most cases with the offset.
 */
#include "vantrel/common/base64.hpp"

#include <fmt/format.h>

namespace vantrel {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kPadding = -2;
constexpr int kInvalid = -1;

// The two special results are negative, so they cannot collide with a real value from 0 to 63.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return kPadding;
  return kInvalid;
}

}  // namespace

// Rounds up to whole groups: 5 bytes give (5 + 2) / 3 * 4 = 8 characters, and 0 bytes give 0.
std::size_t base64_encoded_size(std::size_t size) { return (size + 2) / 3 * 4; }

// The output must hold at least base64_encoded_size(bytes.size()) bytes; nothing here checks it.
void encode_base64_into(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> out) {
  std::size_t o = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // Missing bytes count as zero. For "Ma" the bits are 0x4D6100, which split into 19, 22 and 4,
    // giving "TWE" and one padding sign.
    const std::uint32_t bits = (static_cast<std::uint32_t>(bytes[i]) << 16) |
                               (left > 1 ? static_cast<std::uint32_t>(bytes[i + 1]) << 8 : 0) |
                               (left > 2 ? static_cast<std::uint32_t>(bytes[i + 2]) : 0);
    out[o++] = static_cast<std::uint8_t>(kAlphabet[(bits >> 18) & 63]);
    out[o++] = static_cast<std::uint8_t>(kAlphabet[(bits >> 12) & 63]);
    out[o++] = left > 1 ? static_cast<std::uint8_t>(kAlphabet[(bits >> 6) & 63]) : '=';
    out[o++] = left > 2 ? static_cast<std::uint8_t>(kAlphabet[bits & 63]) : '=';
  }
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  std::string text(base64_encoded_size(bytes.size()), '\0');
  encode_base64_into(bytes, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  return text;
}

Result<std::vector<std::uint8_t>, std::string> decode_base64_strict(std::string_view text) {
  // Empty text passes this test and decodes to no bytes.
  if (text.size() % 4 != 0) {
    return fail(fmt::format("length {} is not a multiple of 4 (padding missing?)", text.size()));
  }
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t group = 0; group < text.size(); group += 4) {
    const bool last = group + 4 == text.size();
    int values[4];
    int padding = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const std::size_t offset = group + i;
      values[i] = sextet(text[offset]);
      if (values[i] == kInvalid) {
        return fail(fmt::format("invalid character 0x{:02x} at offset {}", static_cast<unsigned char>(text[offset]), offset));
      }
      if (values[i] == kPadding) {
        // Padding may only fill the last one or two places of the final group.
        if (!last || i < 2) return fail(fmt::format("misplaced padding at offset {}", offset));
        ++padding;
        values[i] = 0;
      } else if (padding > 0) {
        return fail(fmt::format("data after padding at offset {}", offset));
      }
    }
    const std::uint32_t bits = (static_cast<std::uint32_t>(values[0]) << 18) | (static_cast<std::uint32_t>(values[1]) << 12) |
                               (static_cast<std::uint32_t>(values[2]) << 6) | static_cast<std::uint32_t>(values[3]);
    // Padding leaves bits that belong to no output byte. "TWE=" leaves zeros, but "TWF=" leaves
    // 0x40 and is refused, since it would otherwise decode to the same two bytes.
    const std::uint32_t left_over = padding == 2 ? bits & 0xFFFF : padding == 1 ? bits & 0xFF : 0;
    if (left_over != 0) return fail(fmt::format("non-zero trailing bits in the final group at offset {}", group));
    out.push_back(static_cast<std::uint8_t>(bits >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(bits >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(bits));
  }
  return out;
}

}  // namespace vantrel
