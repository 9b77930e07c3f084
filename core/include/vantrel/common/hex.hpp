#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// Lower-case hexadecimal text of `bytes`.
std::string to_hex(std::span<const std::uint8_t> bytes);

// Decodes hexadecimal text of either case; nothing for an odd length or a non-digit.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text);

// Decodes exactly out.size() bytes of hexadecimal text into `out` (for key material, which
// must not pass through a growable buffer). False when the text is not exactly that long or
// holds a non-digit; `out` is then zeroed.
bool from_hex_into(std::string_view text, std::span<std::uint8_t> out);

}  // namespace vantrel
