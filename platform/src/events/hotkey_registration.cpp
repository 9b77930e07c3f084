#include <array>

#include "vantrel/platform/events.hpp"

namespace vantrel::platform {

bool is_reserved_chord(const HotkeyBinding& binding) {
  struct Reserved {
    std::uint32_t modifiers;
    std::uint32_t virtual_key;
  };
  static constexpr std::array<Reserved, 8> kReserved{{{kModAlt, 0x09},
                                                      {kModAlt, 0x73},
                                                      {kModControl | kModAlt, 0x2E},
                                                      {kModControl | kModShift, 0x1B},
                                                      {kModWin, 0x44},
                                                      {kModWin, 0x4C},
                                                      {kModWin, 0x52},
                                                      {kModWin, 0x09}}};
  for (const Reserved& r : kReserved) {
    if (r.modifiers == binding.modifiers && r.virtual_key == binding.virtual_key) return true;
  }
  return false;
}

std::vector<std::pair<int, HotkeyBinding>> hotkeys_to_register(const std::optional<HotkeyBinding>& first,
                                                               const std::optional<HotkeyBinding>& second) {
  std::vector<std::pair<int, HotkeyBinding>> out;
  if (first && first->enabled && !is_reserved_chord(*first)) out.emplace_back(1, *first);
  const bool same_as_first = first && first->enabled && second && second->virtual_key == first->virtual_key &&
                             second->modifiers == first->modifiers;
  if (second && second->enabled && !is_reserved_chord(*second) && !same_as_first) out.emplace_back(2, *second);
  return out;
}

}  // namespace vantrel::platform
