#include "vantrel/common/text.hpp"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(ReplaceInvalidUtf8, OneReplacementPerMaximalInvalidSubsequence) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string_view input;
    std::string expected;
  };
  const Case cases[] = {
      {"plain é 字 😀", "plain é 字 😀"},
      {"a\xFF" "b", "a" + fffd + "b"},
      {"\xE2\x82", fffd},                                  // a cut three-byte sequence
      {"\xE2\x82" "x", fffd + "x"},
      {"\xF0\x9F\x98", fffd},                              // a cut four-byte sequence
      {"\xC0\xAF", fffd + fffd},                           // overlong: the lead starts nothing
      {"\xED\xA0\x80", fffd + fffd + fffd},                // a surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},     // past U+10FFFF
      {"\x80\x80", fffd + fffd},
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::string out = replace_invalid_utf8(c.input);
    EXPECT_EQ(out, c.expected) << testing::PrintToString(std::string(c.input));
    EXPECT_TRUE(is_valid_utf8(out));
  }
}

TEST(UnicodeAlphabetic, LettersOfEveryScriptButNoDigitsOrSymbols) {
  const struct {
    char32_t c;
    bool alphabetic;
  } cases[] = {
      {U'a', true},      {U'Z', true},      {U'0', false},     {U'9', false},     {U'_', false},
      {U' ', false},     {U'@', false},     {U'\u00e9', true}, {U'\u00d7', false}, {U'\u00aa', true},
      {U'\u0416', true}, {U'\u05d0', true}, {U'\u0661', false}, {U'\u4e2d', true}, {U'\u3042', true},
      {U'\uac00', true}, {U'\u2160', true}, {U'\u20ac', false}, {U'\u3000', false}, {U'\U0001F600', false},
      {U'\U00020000', true}, {U'\u0345', true}, {U'\U0010FFFF', false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_unicode_alphabetic(c.c), c.alphabetic) << std::hex << static_cast<unsigned>(c.c);
  }
}

TEST(Utf8CharacterCount, CountsLeadBytesOverLongAndShortTexts) {
  EXPECT_EQ(utf8_character_count(""), 0u);
  EXPECT_EQ(utf8_character_count("abc"), 3u);
  EXPECT_EQ(utf8_character_count("é字😀"), 3u);
  // Long enough for the vector loop, with a tail that is not a whole vector.
  std::string text;
  for (int i = 0; i < 100; ++i) text += "aé字😀";
  text += "xy";
  EXPECT_EQ(utf8_character_count(text), 402u);
  EXPECT_EQ(utf8_character_count("\x80\x80z"), 1u) << "stray continuation bytes are not characters";
}

}  // namespace
}  // namespace vantrel
