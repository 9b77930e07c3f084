/*
 * Classifies, decodes, counts, trims and lowercases UTF-8 text. decode_utf8 is the strict core: it
 * advances the position only on success. next_character builds on it and turns malformed input
 * into U+FFFD while still moving forward, which the counting, cutting and repairing loops need to
 * end. The Unicode classes and lowercase mappings come from sorted tables searched by bisection,
 * with ASCII handled first. The functions that return a string_view point into the caller's text.
 */
#include "vantrel/common/text.hpp"

#include <algorithm>

#include "unicode_tables.hpp"

namespace vantrel {

namespace {

// Needs sorted ranges that do not overlap. upper_bound finds the first range starting after c, so
// only the one before it can hold c: with 10-20 and 30-40, 25 lands on the second, and the check
// against 20 fails.
bool in_ranges(const unicode_tables::CodeRange* table, std::size_t count, char32_t c) {
  const auto* end = table + count;
  const auto* it = std::upper_bound(table, end, c, [](char32_t v, const unicode_tables::CodeRange& r) { return v < r.first; });
  return it != table && c <= (it - 1)->last;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return in_ranges(unicode_tables::kWhiteSpace, unicode_tables::kWhiteSpaceCount, c);
}

bool is_unicode_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return in_ranges(unicode_tables::kAlphabetic, unicode_tables::kAlphabeticCount, c);
}

std::size_t utf8_character_count(std::string_view text) {
  // A plain loop over bytes with no early exit, which the compiler turns into vector code.
  std::size_t count = 0;
  // Counts bytes that are not continuation bytes (10xxxxxx): C3 A9 counts as 1. On malformed text
  // this differs from character_count, since a stray 80 counts 0 here and 1 there.
  for (const char byte : text) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  return count;
}

// Maps one character at a time without looking at its neighbours. The result can differ in length
// from the input, because a mapping may need more or fewer bytes.
std::string unicode_lowercase(std::string_view text) {
  using namespace unicode_tables;
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c;
    const std::size_t start = pos;
    if (!decode_utf8(text, pos, c)) {
      out += text[start];  // invalid bytes are kept as they are
      pos = start + 1;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      continue;
    }
    // The full table goes first because its entries can hold up to three characters, which a
    // simple mapping cannot express; a character in neither table is copied unchanged.
    const auto* full_end = kFullLower + kFullLowerCount;
    const auto* full = std::lower_bound(kFullLower, full_end, c, [](const FullMapping& m, char32_t v) { return m.from < v; });
    if (full != full_end && full->from == c) {
      for (unsigned i = 0; i < full->length; ++i) append_utf8(out, full->to[i]);
      continue;
    }
    const auto* simple_end = kSimpleLower + kSimpleLowerCount;
    const auto* simple = std::lower_bound(kSimpleLower, simple_end, c, [](const SimpleMapping& m, char32_t v) { return m.from < v; });
    append_utf8(out, simple != simple_end && simple->from == c ? simple->to : c);
  }
  return out;
}

// On failure both `pos` and `out` are left untouched, which callers rely on to choose how far to
// skip.
bool decode_utf8(std::string_view text, std::size_t& pos, char32_t& out) {
  if (pos >= text.size()) return false;
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    out = b0;
    ++pos;
    return true;
  }
  std::size_t len;
  char32_t cp;
  // The smallest value that needs this length. It rejects overlong forms: C0 80 decodes to 0,
  // below 0x80.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return false;
  }
  if (pos + len > text.size()) return false;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Surrogates and values above 0x10FFFF are not characters in UTF-8, even when their bytes have
  // the right shape.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  out = cp;
  pos += len;
  return true;
}

// The caller must pass a valid code point, as nothing is checked here. U+00E9 becomes C3 (0xC0 |
// 3) and A9 (0x80 | 0x29).
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  char32_t c;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;  // most text is ASCII: no decoding
    } else if (!decode_utf8(text, pos, c)) {
      return false;
    }
  }
  return true;
}

namespace {

// How many bytes at `pos` form the longest start of a well-formed sequence (at least 1), for
// input where no whole sequence begins.
std::size_t invalid_subpart_length(std::string_view text, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  std::size_t expected = 0;
  // The allowed range of the second byte, narrowed below for lead bytes where some values would be
  // overlong, a surrogate or above 0x10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    expected = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    expected = 2;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    expected = 3;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  }
  std::size_t length = 1;
  for (std::size_t i = 1; i <= expected && pos + i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    // In E2 82 41 the loop stops at 41 and returns 2, so the letter A survives. In ED A0 80 the
    // second byte exceeds 9F and the result is 1.
    if (b < low || b > high) break;
    ++length;
    // The narrowed range applies to the second byte only; later ones may be any continuation byte.
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

}  // namespace

// Needs `pos` below text.size(), since a failed decode reads the byte there. It moves at least one
// byte.
char32_t next_character(std::string_view text, std::size_t& pos) {
  char32_t c = 0;
  if (decode_utf8(text, pos, c)) return c;
  pos += invalid_subpart_length(text, pos);
  return 0xFFFD;
}

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) append_utf8(out, next_character(bytes, pos));
  return out;
}

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) next_character(text, pos);
  return count;
}

// Never cuts a well-formed character in half; text with fewer than max_chars characters is
// returned whole.
std::string_view first_characters(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < max_chars && pos < text.size(); ++count) next_character(text, pos);
  return text.substr(0, pos);
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  // Characters from U+10000 up take a surrogate pair in UTF-16, hence two units.
  for (std::size_t pos = 0; pos < text.size();) units += next_character(text, pos) >= 0x10000 ? 2 : 1;
  return units;
}

// Invalid bytes count as content and stop the trimming. "  a b  " gives begin 2 and end 5, so "a
// b"; text of nothing but white space gives an empty view.
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    char32_t c;
    if (!decode_utf8(text, next, c) || !is_unicode_white_space(c)) break;
    begin = next;
  }
  // Scan forward, remembering where the last non-space character ended.
  std::size_t end = begin;
  std::size_t pos = begin;
  while (pos < text.size()) {
    char32_t c;
    std::size_t next = pos;
    if (!decode_utf8(text, next, c)) {
      next = pos + 1;
      end = next;
    } else if (!is_unicode_white_space(c)) {
      end = next;
    }
    pos = next;
  }
  return text.substr(begin, end - begin);
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Bytes outside A-Z must match exactly, so accented letters that differ in case are unequal.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && equals_ignoring_ascii_case(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace vantrel
