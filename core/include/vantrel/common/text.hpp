#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

// True for the code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// True for the code points with the Unicode Alphabetic property (letters of every script,
// letter-like marks and numbers such as Roman numerals; not digits or punctuation).
bool is_unicode_alphabetic(char32_t c);

// The number of characters of UTF-8 text, counted as the bytes that are not continuation
// bytes (0x80 to 0xBF), without decoding.
std::size_t utf8_character_count(std::string_view text);

// `text` without leading and trailing White_Space characters. Invalid UTF-8 is not white space.
std::string_view trim_white_space(std::string_view text);

// The full Unicode lower-case mapping, independent of locale and context (one character may
// become several); bytes that are not valid UTF-8 are kept as they are.
std::string unicode_lowercase(std::string_view text);

// ASCII letters lowered; every other byte kept.
std::string ascii_lowercase(std::string_view text);

// Comparisons in which only the letters A to Z match their lower-case forms.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);
bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Decodes one UTF-8 code point at `pos`, advancing it; nothing at invalid input (pos unchanged).
bool decode_utf8(std::string_view text, std::size_t& pos, char32_t& out);

// Appends the UTF-8 form of `c`.
void append_utf8(std::string& out, char32_t c);

// The one walk over UTF-8 text: reads the character at `pos` (before the end) and moves past
// it; a maximal invalid subsequence reads as one U+FFFD. Everything below counts this way.
char32_t next_character(std::string_view text, std::size_t& pos);

// `bytes` as UTF-8 with every maximal invalid subsequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

// The number of characters in `text`.
std::size_t character_count(std::string_view text);

// The first `max_chars` characters of `text`.
std::string_view first_characters(std::string_view text, std::size_t max_chars);

// The length of `text` in UTF-16 code units, as Windows counts a title.
std::size_t utf16_length(std::string_view text);

}  // namespace vantrel
