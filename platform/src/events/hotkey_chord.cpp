#include "vantrel/platform/hotkey_chord.hpp"

#include <charconv>
#include <map>
#include <string>

#include "vantrel/common/text.hpp"

namespace vantrel::platform {
namespace {

std::optional<std::uint32_t> modifier_of(std::string_view token) {
  if (token == "alt" || token == "option") return kModAlt;
  if (token == "ctrl" || token == "control") return kModControl;
  if (token == "shift") return kModShift;
  if (token == "win" || token == "cmd" || token == "meta" || token == "super") return kModWin;
  return std::nullopt;
}

std::optional<std::uint32_t> key_of(std::string_view token) {
  static const std::map<std::string_view, std::uint32_t, std::less<>> kNamed{
      {"backspace", 0x08}, {"tab", 0x09},        {"enter", 0x0D},      {"return", 0x0D},   {"esc", 0x1B},
      {"escape", 0x1B},    {"space", 0x20},      {"left", 0x25},       {"arrowleft", 0x25}, {"up", 0x26},
      {"arrowup", 0x26},   {"right", 0x27},      {"arrowright", 0x27}, {"down", 0x28},     {"arrowdown", 0x28},
      {"del", 0x2E},       {"delete", 0x2E},     {";", 0xBA},          {"semicolon", 0xBA}, {"=", 0xBB},
      {"equal", 0xBB},     {",", 0xBC},          {"comma", 0xBC},      {"-", 0xBD},        {"minus", 0xBD},
      {".", 0xBE},         {"period", 0xBE},     {"/", 0xBF},          {"slash", 0xBF},    {"`", 0xC0},
      {"backquote", 0xC0}};
  if (const auto it = kNamed.find(token); it != kNamed.end()) return it->second;
  if (token.size() == 1) {
    const char c = token.front();
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c);
    if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a' + 'A');
    return std::nullopt;
  }
  if (token.front() == 'f') {
    const std::string_view digits = token.substr(1);
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error == std::errc{} && end == digits.data() + digits.size() && number >= 1 && number <= 24) {
      return 0x6F + number;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<HotkeyBinding> parse_hotkey_chord(std::string_view text, bool enabled) {
  std::uint32_t modifiers = 0;
  std::optional<std::uint32_t> key;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('+', start), text.size());
    const std::string token = ascii_lowercase(trim_white_space(text.substr(start, end - start)));
    start = end + 1;
    if (token.empty()) continue;
    if (const auto modifier = modifier_of(token)) {
      modifiers |= *modifier;
    } else if (const auto k = key_of(token)) {
      key = k;
    }
  }
  if (modifiers == 0 || !key) return std::nullopt;
  return HotkeyBinding{*key, modifiers, enabled};
}

}  // namespace vantrel::platform
