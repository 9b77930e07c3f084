/*
 * Decodes padded base64 four characters at a time, turning each group into a 24-bit number and
 * then into up to three bytes. The first fault ends the decoding with a message, so no partial
 * output is returned. Empty text decodes to an empty vector.
 */
#include "base64.hpp"

#include <fmt/format.h>

namespace vantrel::updater {
namespace {

// Both markers are negative so they cannot collide with the sextet values 0 to 63.
constexpr int kPadding = -2;
constexpr int kInvalid = -1;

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

Result<std::vector<std::uint8_t>, std::string> decode_base64_strict(std::string_view text) {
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
        // The cast to unsigned keeps bytes above 0x7F from being printed as negative numbers.
        return fail(fmt::format("invalid character 0x{:02x} at offset {}", static_cast<unsigned char>(text[offset]), offset));
      }
      if (values[i] == kPadding) {
        // Padding may only fill the last one or two places of the final group.
        if (!last || i < 2) return fail(fmt::format("misplaced padding at offset {}", offset));
        ++padding;
        // Padding counts as zero bits, so the group can be assembled like a full one.
        values[i] = 0;
      } else if (padding > 0) {
        return fail(fmt::format("data after padding at offset {}", offset));
      }
    }
    const std::uint32_t bits = (static_cast<std::uint32_t>(values[0]) << 18) | (static_cast<std::uint32_t>(values[1]) << 12) |
                               (static_cast<std::uint32_t>(values[2]) << 6) | static_cast<std::uint32_t>(values[3]);
    // One "=" leaves 8 unused low bits, two leave 16. "TWE=" gives 0x4D6100 and decodes to 4D 61,
    // but "TWF=" gives 0x4D6140, and the leftover 0x40 is refused.
    const std::uint32_t left_over = padding == 2 ? bits & 0xFFFF : padding == 1 ? bits & 0xFF : 0;
    if (left_over != 0) return fail(fmt::format("non-zero trailing bits in the final group at offset {}", group));
    out.push_back(static_cast<std::uint8_t>(bits >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(bits >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(bits));
  }
  return out;
}

}  // namespace vantrel::updater
