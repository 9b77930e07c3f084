#pragma once
// Tables generated from the Unicode Character Database by scripts/gen/unicode_tables.py.

#include <cstddef>

namespace vantrel::unicode_tables {

struct CodeRange {
  char32_t first;
  char32_t last;
};
struct SimpleMapping {
  char32_t from;
  char32_t to;
};
struct FullMapping {
  char32_t from;
  char32_t to[3];
  unsigned char length;
};

// Sorted by code point.
extern const CodeRange kWhiteSpace[];
extern const std::size_t kWhiteSpaceCount;
extern const CodeRange kAlphabetic[];
extern const std::size_t kAlphabeticCount;
extern const SimpleMapping kSimpleLower[];
extern const std::size_t kSimpleLowerCount;
extern const FullMapping kFullLower[];
extern const std::size_t kFullLowerCount;

}  // namespace vantrel::unicode_tables
