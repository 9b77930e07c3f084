// Opens the archive named on the command line (its key in hexadecimal), installs semantic
// services over it and ends at once, while their hydration still reads the archive. Prints
// "installed"; the process must then end cleanly.

#include <array>
#include <cstdio>
#include <string_view>

#include "vantrel/archive/store.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/semantic/services.hpp"

int main(int argc, char** argv) {
  std::array<std::uint8_t, 32> key{};
  if (argc != 3 || !vantrel::from_hex_into(argv[2], key)) return 2;
  auto store = vantrel::archive::open_archive(argv[1], key);
  if (!store) {
    std::printf("error: %s\n", store.error().display().c_str());
    return 1;
  }
  vantrel::semantic::SemanticSlot slot;
  vantrel::semantic::install_semantic_services(slot, std::move(*store), nullptr);
  std::puts("installed");
  return 0;
}
