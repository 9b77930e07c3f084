#pragma once
// Whether a text is a random (version 4) UUID in the hyphenated lower-case form the system
// writes.

#include <string_view>

#include "vantrel/common/uuid.hpp"

namespace vantrel::recording {

inline bool is_uuid_v4_text(std::string_view text) {
  const auto bytes = parse_uuid(text);
  return bytes && format_uuid(*bytes) == text && ((*bytes)[6] >> 4) == 4 && ((*bytes)[8] >> 6) == 2;
}

}  // namespace vantrel::recording
