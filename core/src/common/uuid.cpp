#include "vantrel/common/uuid.hpp"

#include <array>
#include <cstdlib>

#include "vantrel/common/crypto.hpp"
#include "vantrel/common/hex.hpp"

namespace vantrel {

std::string uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  // The secure generator failing is a broken invariant of the machine, not a user error.
  if (!crypto::random_bytes(bytes)) std::abort();
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  const std::string hex = to_hex(bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
         "-" + hex.substr(20);
}

}  // namespace vantrel
