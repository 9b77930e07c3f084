// Text regions as every part of the program checks, writes and reads them.
#include "vantrel/ocr/text_region.hpp"

#include <gtest/gtest.h>

#include <limits>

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

}  // namespace
}  // namespace vantrel::ocr
