/*
 * Checks UTF-8 walking, ASCII case matching, the alphabetic test and character counting against
 * tables of cases. One table feeds the functions that replace, count, cut and measure text, so
 * they have to agree on what one character is even in malformed input. utf8_character_count has
 * its own test because it treats stray bytes differently.
 */
#include "vantrel/common/text.hpp"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Replacing, counting, cutting and measuring read text the same way: each maximal invalid
// subsequence is one replacement character.
TEST(Utf8Walk, OneCharacterPerMaximalInvalidSubsequenceEverywhere) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string_view input;
    std::string replaced;
    std::size_t characters;
    std::size_t utf16_units;
  };
  // Some literals are split because a hex escape takes in every hex digit that follows, so \xFF
  // and b would merge. In the first row the emoji is one character but two UTF-16 units, hence 11
  // and 12.
  const Case cases[] = {
      {"plain é 字 😀", "plain é 字 😀", 11, 12},
      {"a\xFF" "b", "a" + fffd + "b", 3, 3},
      {"\xE2\x82", fffd, 1, 1},                                  // a cut three-byte sequence
      {"\xE2\x82" "x", fffd + "x", 2, 2},
      {"\xF0\x9F\x98", fffd, 1, 1},                              // a cut four-byte sequence
      {"\xC0\xAF", fffd + fffd, 2, 2},                           // overlong: the lead starts nothing
      {"\xED\xA0\x80", fffd + fffd + fffd, 3, 3},                // a surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, 4, 4},     // past U+10FFFF
      {"\x80\x80", fffd + fffd, 2, 2},
      {"", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
    const std::string out = replace_invalid_utf8(c.input);
    EXPECT_EQ(out, c.replaced);
    EXPECT_TRUE(is_valid_utf8(out));
    EXPECT_EQ(character_count(c.input), c.characters);
    EXPECT_EQ(character_count(out), c.characters);
    EXPECT_EQ(utf16_length(c.input), c.utf16_units);
    // Cutting gives back the original bytes, invalid ones included, and replaces nothing.
    EXPECT_EQ(first_characters(c.input, c.characters), c.input);
  }
  EXPECT_EQ(first_characters("a\xE2\x82" "bc", 2), "a\xE2\x82");
  EXPECT_EQ(first_characters("äöü", 2), "äö");
  EXPECT_EQ(first_characters("ab", 0), "");
}

TEST(AsciiCase, OnlyTheLettersAToZMatchTheirLowerCase) {
  // É and é end in 0x89 and 0xA9, and [ and { are 0x5B and 0x7B. Both pairs differ by 0x20 just as
  // A and a do, so setting that bit without a range check would wrongly match them.
  const struct {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"WAL", "wal", true},      {"Image.PNG", "image.png", true}, {"wal ", "wal", false},
      {"\xC3\x89", "\xC3\xA9", false},  // É and é: not ASCII letters
      {"[", "{", false},         {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " " << c.b;
  EXPECT_TRUE(starts_with_ignoring_ascii_case("URN:UUID:0f8f", "urn:uuid:"));
  EXPECT_FALSE(starts_with_ignoring_ascii_case("urn", "urn:uuid:"));
  EXPECT_TRUE(ends_with_ignoring_ascii_case("a.JPEG", ".jpeg"));
  EXPECT_FALSE(ends_with_ignoring_ascii_case("jpeg", ".jpeg"));
}

TEST(UnicodeAlphabetic, LettersOfEveryScriptButNoDigitsOrSymbols) {
  // Alphabetic is wider than letter: the Roman numeral U+2160 and the combining mark U+0345 count,
  // while the Arabic digit U+0661 does not.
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
  // Each round adds 4 characters in 10 bytes, so the final 1002 bytes hold 4 * 100 + 2 = 402
  // characters.
  for (int i = 0; i < 100; ++i) text += "aé字😀";
  text += "xy";
  EXPECT_EQ(utf8_character_count(text), 402u);
  // character_count gives 2 for the same two stray bytes, so the two functions can differ on
  // malformed text.
  EXPECT_EQ(utf8_character_count("\x80\x80z"), 1u) << "stray continuation bytes are not characters";
}

}  // namespace
}  // namespace vantrel
