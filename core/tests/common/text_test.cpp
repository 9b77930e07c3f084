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

}  // namespace
}  // namespace vantrel
