#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/common/result.hpp"

namespace vantrel::updater {

// Strict RFC 4648 base64 with the standard alphabet: the "=" padding must be present and
// canonical, and the bits a padded final group leaves over must be zero, so each byte string
// has exactly one accepted text. The error describes the first fault.
Result<std::vector<std::uint8_t>, std::string> decode_base64_strict(std::string_view text);

}  // namespace vantrel::updater
