/*
 * Creates random UUIDs, parses several written forms into 16 bytes and formats them back.
 * parse_uuid chooses the form by length and strips any wrapper, then parse_digits checks the rest
 * strictly.
 */
#include "vantrel/common/uuid.hpp"

#include <cstdlib>

#include "vantrel/common/crypto.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/common/text.hpp"

namespace vantrel {

std::string uuid_v4() {
  UuidBytes bytes{};
  // The secure generator failing is a broken invariant of the machine, not a user error.
  if (!crypto::random_bytes(bytes)) std::abort();
  // Sets the version nibble to 4 and, below, the top two bits of byte 8 to binary 10: 0xff becomes
  // 0x4f and 0xbf.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  return format_uuid(bytes);
}

namespace {

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 32 hex digits, with hyphens exactly at the hyphenated form's places when `hyphenated`.
std::optional<UuidBytes> parse_digits(std::string_view text, bool hyphenated) {
  UuidBytes bytes{};
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_place = hyphenated && (i == 8 || i == 13 || i == 18 || i == 23);
    if (hyphen_place) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const int value = hex_digit_value(text[i]);
    if (value < 0) return std::nullopt;
    // The first digit of a pair fills the high half: "a7" stores 0xa0, then 0xa7.
    bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 == 0 ? value << 4 : value));
    ++nibble;
  }
  if (nibble != 32) return std::nullopt;
  return bytes;
}

}  // namespace

// Braces and the urn prefix are accepted only around the hyphenated form; surrounding spaces
// change the length and so are refused.
std::optional<UuidBytes> parse_uuid(std::string_view text) {
  constexpr std::string_view urn_prefix = "urn:uuid:";
  if (text.size() == 32) return parse_digits(text, false);
  if (text.size() == 36) return parse_digits(text, true);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') return parse_digits(text.substr(1, 36), true);
  if (text.size() == urn_prefix.size() + 36 && starts_with_ignoring_ascii_case(text, urn_prefix)) {
    return parse_digits(text.substr(urn_prefix.size()), true);
  }
  return std::nullopt;
}

std::string format_uuid(const UuidBytes& bytes) {
  // The offsets below assume 32 hex digits, two per byte, giving groups of 8-4-4-4-12.
  const std::string hex = to_hex(bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

}  // namespace vantrel
