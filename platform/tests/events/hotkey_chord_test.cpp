/*
 * Checks how a chord's text becomes a hotkey binding, and which of two bindings are then put
 * forward for registration. One test passes texts to parse_hotkey_chord and compares modifier bits
 * and virtual key; the other passes two optional bindings to hotkeys_to_register and compares the
 * numbered list it returns. Both walk a table of cases, share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "vantrel/platform/hotkey_chord.hpp"

namespace vantrel::platform {
namespace {

TEST(HotkeyChord, ParsesTheSettingsTexts) {
  struct Case {
    const char* text;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> expected;  // modifiers, virtual key
  };
  // Modifier bits add up: Alt is 1, Ctrl 2, Shift 4 and Win 8, so Ctrl+Shift gives 0x6. Function
  // keys count from F1 at 0x70, which puts F24 at 0x87. With two keys the later one wins, so
  // Ctrl+A+B binds B, and a key without a modifier is refused.
  const std::vector<Case> cases{
      {"Ctrl+Shift+T", {{0x6, 0x54}}},
      {"Ctrl+Alt+N", {{0x3, 0x4E}}},
      {"  cTRL + sHIFT + t  ", {{0x6, 0x54}}},
      {"control+SHIFT+t", {{0x6, 0x54}}},
      {"Win+Space", {{0x8, 0x20}}},
      {"Cmd+Option+F12", {{0x9, 0x7B}}},
      {"Super+Meta+Escape", {{0x8, 0x1B}}},
      {"Ctrl+A+B", {{0x2, 0x42}}},
      {"Ctrl+F24", {{0x2, 0x87}}},
      {"Ctrl+f01", {{0x2, 0x70}}},
      {"Ctrl+F", {{0x2, 0x46}}},
      {"Alt+Tab", {{0x1, 0x09}}},
      {"Shift+7", {{0x4, 0x37}}},
      {"Ctrl+home+K", {{0x2, 0x4B}}},
      {"Ctrl+;", {{0x2, 0xBA}}},
      {"Ctrl+equal", {{0x2, 0xBB}}},
      {"Ctrl+,", {{0x2, 0xBC}}},
      {"Ctrl+-", {{0x2, 0xBD}}},
      {"Ctrl+period", {{0x2, 0xBE}}},
      {"Ctrl+/", {{0x2, 0xBF}}},
      {"Ctrl+`", {{0x2, 0xC0}}},
      {"Ctrl+ArrowLeft", {{0x2, 0x25}}},
      {"Ctrl+down", {{0x2, 0x28}}},
      {"Ctrl+Del", {{0x2, 0x2E}}},
      {"Alt+Backspace", {{0x1, 0x08}}},
      {"Alt+Return", {{0x1, 0x0D}}},
      {"T", std::nullopt},
      {"Ctrl", std::nullopt},
      {"Ctrl+Shift", std::nullopt},
      {"Ctrl+Home", std::nullopt},
      {"Ctrl++", std::nullopt},
      {"Ctrl+F0", std::nullopt},
      {"Ctrl+F25", std::nullopt},
      {"Ctrl+F-1", std::nullopt},
      {"Ctrl+Foo", std::nullopt},
      {"Ctrl+F99999999999", std::nullopt},
      {"Ctrl+[", std::nullopt},
      {"Ctrl+\\", std::nullopt},
      {"Ctrl+\xc3\xa9", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto binding = parse_hotkey_chord(c.text, true);
    // Fatal on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(binding.has_value(), c.expected.has_value());
    if (!binding) continue;
    EXPECT_EQ(binding->modifiers, c.expected->first);
    EXPECT_EQ(binding->virtual_key, c.expected->second);
    EXPECT_TRUE(binding->enabled);
  }
  // HotkeyBinding lists the key before the modifiers, the reverse of the pairs in the table.
  EXPECT_EQ(parse_hotkey_chord("Ctrl+Shift+T", false), (HotkeyBinding{0x54, 0x6, false}));
}

TEST(HotkeyRegistration, ReservedAndDuplicateChordsAreSkipped) {
  const HotkeyBinding timeline{0x54, kModControl | kModShift, true};
  const HotkeyBinding note{0x4E, kModControl | kModAlt, true};
  auto disabled = [](HotkeyBinding b) {
    b.enabled = false;
    return b;
  };
  struct Case {
    const char* name;
    std::optional<HotkeyBinding> first;
    std::optional<HotkeyBinding> second;
    // The number belongs to the slot, not to the position in the list: with the first binding
    // absent, the second is still 2.
    std::vector<std::pair<int, HotkeyBinding>> expected;
  };
  // A disabled first binding does not block an identical second one. Reserved chords match on
  // their exact modifiers, so Alt+Tab is dropped while Alt+Shift+Tab stays.
  const std::vector<Case> cases{
      {"both", timeline, note, {{1, timeline}, {2, note}}},
      {"absent first", std::nullopt, note, {{2, note}}},
      {"identical: only the first", timeline, timeline, {{1, timeline}}},
      {"identical to a disabled first", disabled(timeline), timeline, {{2, timeline}}},
      {"disabled second", timeline, disabled(note), {{1, timeline}}},
      {"ctrl+alt+delete", HotkeyBinding{0x2E, kModControl | kModAlt, true}, note, {{2, note}}},
      {"win+L", timeline, HotkeyBinding{0x4C, kModWin, true}, {{1, timeline}}},
      {"alt+tab and alt+f4", HotkeyBinding{0x09, kModAlt, true}, HotkeyBinding{0x73, kModAlt, true}, {}},
      {"ctrl+shift+esc", HotkeyBinding{0x1B, kModControl | kModShift, true}, std::nullopt, {}},
      {"alt+shift+tab is not reserved", HotkeyBinding{0x09, kModAlt | kModShift, true}, std::nullopt,
       {{1, HotkeyBinding{0x09, kModAlt | kModShift, true}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(hotkeys_to_register(c.first, c.second), c.expected) << c.name;
}

}  // namespace
}  // namespace vantrel::platform
