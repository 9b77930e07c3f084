// Text regions as every part of the program checks, writes and reads them.
#include "vantrel/ocr/text_region.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

namespace vantrel::ocr {
namespace {

TEST(TextRegionCheck, TextFirstThenFiniteCoordinatesInsideTheImage) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    TextRegion region;
    RegionCheck check;
  } cases[] = {
      {{"word", 0.5, 0.5, 0.5, 0.5}, RegionCheck::Accepted},
      {{"word", 0.5, 0.0, 0.5000005, 0.1}, RegionCheck::Accepted},
      {{"word", 0.5, 0.0, 0.500002, 0.1}, RegionCheck::CoordinateFault},
      {{std::string(kMaxRegionTextBytes, 'a'), 0, 0, 1, 1}, RegionCheck::Accepted},
      {{std::string(kMaxRegionTextBytes + 1, 'a'), 0, 0, 1, 1}, RegionCheck::TextFault},
      {{std::string("a\0b", 3), 0, 0, 1, 1}, RegionCheck::TextFault},
      {{"\xC3", 0, 0, 1, 1}, RegionCheck::TextFault},
      {{std::string(kMaxRegionTextBytes + 1, 'a'), nan, 0, 1, 1}, RegionCheck::TextFault},  // text first
      {{"word", nan, 0, 0.1, 0.1}, RegionCheck::CoordinateFault},
      {{"word", 0, inf, 0.1, 0.1}, RegionCheck::CoordinateFault},
      {{"word", 0, 0, 0.1, nan}, RegionCheck::CoordinateFault},
      {{"word", -0.1, 0, 0.1, 0.1}, RegionCheck::CoordinateFault},
      {{"word", 0, 0, -0.1, 0.1}, RegionCheck::CoordinateFault},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validate_region_text(c.region), c.check)
        << c.region.text.size() << " " << c.region.x << "," << c.region.y << "," << c.region.width << ","
        << c.region.height;
  }
}

TEST(TextRegionJson, StoredFormIsACompactArrayWithKeysInOrder) {
  EXPECT_EQ(write_text_region_json({}), "[]");
  const std::vector<TextRegion> regions{{"Hello", 0.5, 0.25, 0.125, 0.0625}, {"w\"orld", 0, 1, 0, 0}};
  const std::string stored = write_text_region_json(regions);
  EXPECT_EQ(stored,
            R"([{"text":"Hello","x":0.5,"y":0.25,"width":0.125,"height":0.0625},)"
            R"({"text":"w\"orld","x":0.0,"y":1.0,"width":0.0,"height":0.0}])");
  EXPECT_EQ(read_text_region_json(stored), regions);
}

TEST(TextRegionJson, ReaderTakesEitherFormAndRefusesIncompleteOrRepeatedRegions) {
  const TextRegion expected{"a", 0.0, 1.0, 0.5, 0.25};
  const char* accepted[] = {
      R"([{"height":0.25,"width":0.5,"y":1,"x":0,"text":"a"}])",
      R"([{"text":"a","x":0,"y":1,"width":0.5,"height":0.25,"confidence":90}])",
      R"([["a",0,1,0.5,0.25]])",
  };
  for (const char* json : accepted) {
    SCOPED_TRACE(json);
    const auto regions = read_text_region_json(json);
    ASSERT_TRUE(regions.has_value());
    EXPECT_EQ(*regions, std::vector<TextRegion>{expected});
  }
  const char* refused[] = {
      R"({"text":"a","x":0,"y":1,"width":0.5,"height":0.25})",                  // not an array
      R"([{"text":"a","x":0,"y":1,"width":0.5}])",                              // missing height
      R"([{"text":"a","text":"b","x":0,"y":1,"width":0.5,"height":0.25}])",     // a repeated key
      R"([{"text":1,"x":0,"y":1,"width":0.5,"height":0.25}])",                  // text not a string
      R"([{"text":"a","x":"0","y":1,"width":0.5,"height":0.25}])",              // number as a string
      R"([["a",0,1,0.5]])",
      R"([{"text":"a","x":0,"y":1,"width":0.5,"height":0.25}] trailing)",
      "",
  };
  for (const char* json : refused) EXPECT_FALSE(read_text_region_json(json).has_value()) << json;
}

// The reader as it was before its fast path for stored arrays: the general JSON reader, then
// each region.
std::optional<std::vector<TextRegion>> general_read(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<TextRegion> regions;
  for (const json::Value& item : parsed->items()) {
    auto region = read_text_region(item);
    if (!region) return std::nullopt;
    regions.push_back(std::move(*region));
  }
  return regions;
}

// Equal down to the bits of every number (so a zero's sign counts too).
bool same_reading(const std::optional<std::vector<TextRegion>>& a, const std::optional<std::vector<TextRegion>>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->size() != b->size()) return false;
  for (std::size_t i = 0; i < a->size(); ++i) {
    const TextRegion& p = (*a)[i];
    const TextRegion& q = (*b)[i];
    if (p.text != q.text) return false;
    const double pv[] = {p.x, p.y, p.width, p.height};
    const double qv[] = {q.x, q.y, q.width, q.height};
    for (int k = 0; k < 4; ++k) {
      if (std::bit_cast<std::uint64_t>(pv[k]) != std::bit_cast<std::uint64_t>(qv[k])) return false;
    }
  }
  return true;
}

TEST(TextRegionJson, ReadingIsTheGeneralReadersForAnyInput) {
  const std::string stored = write_text_region_json(
      {{"Invoice", 0.1, 0.9, 0.05, 0.02}, {"caf\xC3\xA9 \"x\" \\ \t", 0.000123, 1e-7, 0.5, 0.3333333333333333}});
  std::vector<std::string> inputs = {
      stored,
      R"([ { "text" : "a" , "x" : 0 , "y" : 1 , "width" : 0.5 , "height" : 0.25 } ] )",
      "[{\"text\":\"a\",\"x\":-0,\"y\":-0.0,\"width\":1E2,\"height\":2e-1}]",
      R"([{"text":"a","x":18446744073709551615,"y":18446744073709551616,"width":-9223372036854775808,"height":-9223372036854775809}])",
      R"([{"text":"a","x":1e999,"y":4.9e-324,"width":1e-400,"height":0.1}])",
      R"([{"text":"\u00e9\ud83d\ude00","x":0,"y":0,"width":0,"height":0}])",
      R"([{"text":"\ud83d","x":0,"y":0,"width":0,"height":0}])",
      R"([{"text":"\/\b\f\n\r","x":0,"y":0,"width":0,"height":0}])",
      R"([{"text":"a","x":01,"y":0,"width":0,"height":0}])",
      R"([{"text":"a","x":.5,"y":0,"width":0,"height":0}])",
      R"([{"text":"a","x":1.,"y":0,"width":0,"height":0}])",
      R"([{"text":"a","x":+1,"y":0,"width":0,"height":0}])",
      R"([{"text":"a","x":0x1,"y":0,"width":0,"height":0}])",
      R"([{"text":"a","x":NaN,"y":0,"width":0,"height":0}])",
      R"([{"x":0,"y":0,"width":0,"height":0,"text":"a","text":"b"}])",
      R"([{"text":"a","x":0,"y":0,"width":0,"height":0,"text":"b"}])",
      R"([{"text":"a","x":0,"y":0,"width":0,"height":0},])",
      R"([{"text":"a","x":0,"y":0,"width":0,"height":0}][])",
      "[{\"text\":\"a\tb\",\"x\":0,\"y\":0,\"width\":0,\"height\":0}]",
      "[{\"text\":\"\xC3\",\"x\":0,\"y\":0,\"width\":0,\"height\":0}]",
      "[{\"text\":\"\xED\xA0\x80\",\"x\":0,\"y\":0,\"width\":0,\"height\":0}]",
      "[{\"text\":\"\xC0\xAF\",\"x\":0,\"y\":0,\"width\":0,\"height\":0}]",
      "[]", " [ ] ", "[", "]", "[{}]", "[[]]", "null", "[null]",
  };
  // Every input one byte short of the stored form, and with each byte replaced by another that
  // JSON gives a meaning.
  for (std::size_t i = 0; i < stored.size(); ++i) {
    inputs.push_back(stored.substr(0, i) + stored.substr(i + 1));
    for (const char c : std::string_view(" \"\\,:{}[]0-.e9u\x01\xFF")) {
      std::string changed = stored;
      changed[i] = c;
      inputs.push_back(std::move(changed));
    }
  }
  std::size_t read = 0;
  for (const std::string& input : inputs) {
    const auto expected = general_read(input);
    read += expected.has_value() ? 1 : 0;
    EXPECT_TRUE(same_reading(read_text_region_json(input), expected)) << input;
  }
  EXPECT_GT(read, 20U);  // the cases reach both answers
}

}  // namespace
}  // namespace vantrel::ocr
