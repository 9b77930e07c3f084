#pragma once
// Base64 of RFC 4648 with the standard alphabet ("+" and "/") and "=" padding.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/common/result.hpp"

namespace vantrel {

// The length of the encoding of `size` bytes: four characters for every started group of three.
std::size_t base64_encoded_size(std::size_t size);

// Writes the encoding of `bytes` into `out`, which must hold exactly base64_encoded_size(bytes)
// characters: for text that must stay in a buffer the caller wipes.
void encode_base64_into(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> out);
std::string encode_base64(std::span<const std::uint8_t> bytes);

// The padding must be present and canonical, and the bits a padded final group leaves over
// must be zero, so each byte string has exactly one accepted text. The error describes the
// first fault.
Result<std::vector<std::uint8_t>, std::string> decode_base64_strict(std::string_view text);

}  // namespace vantrel
