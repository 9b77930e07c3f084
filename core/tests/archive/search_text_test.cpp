// Normalised search text and highlight boxes. Region y is measured from the frame's bottom
// edge, so a line below another has a smaller y.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vantrel/archive/search_text.hpp"
#include "vantrel/common/text.hpp"

namespace vantrel::archive {
namespace {

// Checks white-space collapsing, lower-casing, the test for usable regions and the boxes drawn for
// a query. A region is its text followed by x, y, width and height, measured as fractions of the
// frame. The highlight tests pass regions and a query straight to compute_highlight_regions and
// compare the boxes or their number, so no archive is needed.
TEST(SearchText, WhiteSpaceCollapsesToSingleBlanks) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  tab\there\nline\u00a0nbsp  double  ", "tab here line nbsp double"},
      {"\u3000\u2028\u0085 \t", ""},
      {"a\u200Bb", "a\u200Bb"},  // zero-width space is not White_Space
      {"x\u2000\u200Ay\u202F\u205Fz\u1680w", "x y z w"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(collapse_whitespace(in), out) << in;
}

TEST(SearchText, LowerCasingIsTheFullUnicodeMapping) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Grüße AUS Köln", "grüße aus köln"},
      {"İstanbul", "i\u0307stanbul"},  // one character becomes two
      {"ΣΟΦΊΑ", "σοφία"},
      {"ДОБРЫЙ", "добрый"},
      {"ＡＢＣ", "ａｂｃ"},
      {"Ǆ", "ǆ"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_search_text(in), out) << in;
  // The generated White_Space table holds exactly the 25 code points of the property.
  int count = 0;
  // Walks every value below 0x110000, the end of the Unicode range, so one extra or missing entry
  // changes the count.
  for (char32_t c = 0; c < 0x110000; ++c) count += is_unicode_white_space(c) ? 1 : 0;
  EXPECT_EQ(count, 25);
}

TEST(SearchText, UsableRegions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A region needs text that is not blank, a width above 0 and a right edge inside the frame: 0.5
  // + 0.6 = 1.1 is refused, while 1.000001 passes as a tiny excess. NaN and 4,097 bytes of text
  // are refused too.
  const std::vector<std::pair<TextRegion, bool>> cases = {
      {{"word", 0.1, 0.1, 0.2, 0.1}, true},
      {{"  ", 0.1, 0.1, 0.2, 0.1}, false},
      {{"word", nan, 0.1, 0.2, 0.1}, false},
      {{"word", 0.1, 0.1, 0.0, 0.1}, false},
      {{"word", 0.5, 0.1, 0.6, 0.1}, false},
      {{"word", 0.0, 0.0, 1.000001, 1.0}, true},
      {{std::string(4097, 'a'), 0.1, 0.1, 0.2, 0.1}, false},
  };
  for (const auto& [region, usable] : cases) EXPECT_EQ(is_usable_text_region(region), usable) << region.text;
}

TEST(Highlights, WholeRegionForAShortOneWordMatch) {
  const auto boxes = compute_highlight_regions({{"Invoice", 0.1, 0.7, 0.2, 0.05}}, "INVOICE");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], (TextRegion{"Invoice", 0.1, 0.7, 0.2, 0.05}));
}

TEST(Highlights, PartialBoxesInsideALongerText) {
  // 24 characters, the 7-character query after 6 of them.
  const std::string text = "Total quarter revenue ok";
  ASSERT_EQ(text.size(), 24u);
  auto boxes = compute_highlight_regions({{text, 0.2, 0.4, 0.5, 0.03}}, "QUARTER");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "quarter");
  // The match begins after 6 of 24 characters, so x is 0.2 + 0.5 * 6 / 24 = 0.325, and its 7
  // characters give a width of about 0.146. Only the horizontal extent shrinks; y stays.
  EXPECT_DOUBLE_EQ(boxes[0].x, 0.2 + 0.5 * 6.0 / 24.0);
  EXPECT_DOUBLE_EQ(boxes[0].width, 0.5 * 7.0 / 24.0);
  EXPECT_DOUBLE_EQ(boxes[0].y, 0.4);
  // Two occurrences, left to right.
  boxes = compute_highlight_regions({{"data and more data here", 0.0, 0.5, 1.0, 0.02}}, "data");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_LT(boxes[0].x, boxes[1].x);
  // A match whose box would start at the right edge leaves no room: no box.
  boxes = compute_highlight_regions({{"aaaaaaaaaa zzz", 1.0, 0.5, 0.0000005, 0.02}}, "zzz");
  EXPECT_TRUE(boxes.empty());
}

TEST(Highlights, TwoWordsInNeighbouringRegions) {
  struct Case {
    std::vector<TextRegion> regions;
    std::size_t boxes;
  };
  // On one line the gap must be small: 0.31 - (0.10 + 0.20) = 0.01 passes. The second word may
  // also start further left on the line below, where y falls from 0.50 to 0.46.
  const std::vector<Case> cases = {
      {{{"quarterly", 0.10, 0.50, 0.20, 0.03}, {"revenue", 0.31, 0.50, 0.15, 0.03}}, 2},  // same line, gap 0.01
      {{{"quarterly", 0.10, 0.50, 0.20, 0.03}, {"revenue", 0.50, 0.50, 0.15, 0.03}}, 0},  // gap 0.2
      {{{"quarterly", 0.60, 0.50, 0.20, 0.03}, {"revenue", 0.10, 0.46, 0.15, 0.03}}, 2},  // next line, below
      {{{"quarterly", 0.60, 0.46, 0.20, 0.03}, {"revenue", 0.10, 0.50, 0.15, 0.03}}, 0},  // "next" line above
  };
  for (const Case& c : cases) EXPECT_EQ(compute_highlight_regions(c.regions, "Quarterly  Revenue").size(), c.boxes);
}

// The gap is 0.21 - 0.20 = 0.01 in the first pair, which joins, and 0.05 in the second, which does
// not.
TEST(Highlights, OneWordSplitAcrossRegions) {
  EXPECT_EQ(compute_highlight_regions({{"inter", 0.1, 0.5, 0.1, 0.03}, {"national", 0.21, 0.5, 0.15, 0.03}}, "international").size(), 2u);
  EXPECT_TRUE(compute_highlight_regions({{"inter", 0.1, 0.5, 0.1, 0.03}, {"national", 0.25, 0.5, 0.15, 0.03}}, "international").empty());
}

TEST(Highlights, UnusableRegionsAndEmptyQueries) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<TextRegion> regions = {{" ", 0.1, 0.1, 0.1, 0.1}, {"word", nan, 0.1, 0.1, 0.1},
                                           {"word", 0.1, 0.1, 0.0, 0.1}, {"word", 0.5, 0.1, 0.6, 0.1}};
  EXPECT_TRUE(compute_highlight_regions(regions, "word").empty());
  // This region is usable, so the empty result comes from the query alone.
  EXPECT_TRUE(compute_highlight_regions({{"word", 0.1, 0.1, 0.1, 0.1}}, "").empty());
  EXPECT_TRUE(compute_highlight_regions({{"word", 0.1, 0.1, 0.1, 0.1}}, " \t ").empty());
}

TEST(Highlights, AtMost256Boxes) {
  // The regions are identical and would give one box each; equal boxes are not merged, so the cap
  // decides the count.
  std::vector<TextRegion> regions(300, TextRegion{"cat", 0.1, 0.1, 0.1, 0.1});
  EXPECT_EQ(compute_highlight_regions(regions, "cat").size(), 256u);
}

}  // namespace
}  // namespace vantrel::archive
