#pragma once
// Reading the program's environment variables.

#include <cstdlib>
#include <optional>
#include <string>

#include "vantrel/common/text.hpp"

namespace vantrel::shell {

// A variable's value when it is set and valid UTF-8.
inline std::optional<std::string> utf8_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace vantrel::shell
