/*
 * Checks strict JSON reading, the typed readers that work on parsed values, and JSON writing.
 * Refused texts sit in one table that a parameterized test runs through, matching part of each
 * error message. Parsing gives a result that converts to bool, so a test can assert success before
 * it looks inside. Some writer tests read the written text back or write a parsed value out again,
 * so reader and writer have to agree on number forms and member order.
 */
#include <gtest/gtest.h>

#include <string>

#include "vantrel/common/json.hpp"

namespace vantrel::json {
namespace {

struct Refusal {
  const char* name;
  // Owned rather than a pointer, because the depth case is built at run time by nested().
  std::string text;
  const char* cause;  // a part of the error message
};

class StrictReaderRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(StrictReaderRefuses, WithItsCause) {
  const auto result = parse_strict(GetParam().text);
  ASSERT_FALSE(result) << GetParam().name;
  EXPECT_NE(result.error().message.find(GetParam().cause), std::string::npos) << result.error().message;
}

// nested(2) is [[]]. The brackets balance, so depth is the one ground for refusing the text.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

INSTANTIATE_TEST_SUITE_P(
    Cases, StrictReaderRefuses,
    testing::Values(Refusal{"duplicate key", R"({"a":1,"b":2,"a":3})", "duplicate key \"a\""},
                    Refusal{"duplicate key nested", R"({"o":{"k":1,"k":1}})", "duplicate key \"k\""},
                    Refusal{"trailing value", R"({"a":1} {"b":2})", "line 1 column"},
                    Refusal{"trailing garbage", "1 x", "line 1"},
                    Refusal{"too deep", nested(129), "nesting deeper than 128"},
                    Refusal{"invalid utf8", "\"\xff\"", "line 1"},
                    Refusal{"overlong utf8", "\"\xc0\xaf\"", "line 1"},
                    Refusal{"lone surrogate escape", R"("\ud800")", "line 1"},
                    Refusal{"empty", "", "line 1 column 1"},
                    Refusal{"syntax on line 3", "{\n\"a\": 1,\n\"b\" 2}", "line 3 column"},
                    Refusal{"single quotes", "{'a':1}", "line 1"},
                    Refusal{"trailing comma", "[1,2,]", "line 1"}),
    [](const auto& info) {
      std::string name = info.param.name;
      // googletest takes only ASCII letters, digits and underscores in a parameter name, so
      // "duplicate key" becomes duplicate_key. The names must still differ from each other after
      // this.
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(StrictReader, AcceptsDepthLimitAndTrailingWhiteSpace) {
  // 128 levels pass while the table above has 129 refused, so the limit itself is allowed.
  EXPECT_TRUE(parse_strict(nested(128)));
  EXPECT_TRUE(parse_strict(" {\"a\": [1, 2.5, \"x\", null, true]} \r\n\t"));
}

TEST(StrictReader, KeepsNumberKindsApart) {
  const auto v = parse_strict(R"([1, -1, 1.0, 1e2, 18446744073709551615, 18446744073709551616, -9223372036854775808])");
  ASSERT_TRUE(v);
  const auto& items = v->items();
  EXPECT_EQ(items[0].kind(), Value::Kind::Integer);
  EXPECT_EQ(items[1].as_i64(), -1);
  // No single 64-bit type holds the whole integer range, so an accessor gives nothing for a value
  // it cannot hold: -1 has no unsigned form and 18446744073709551615 no signed one.
  EXPECT_FALSE(items[1].as_u64());
  EXPECT_EQ(items[2].kind(), Value::Kind::Float);
  EXPECT_TRUE(items[2].has_fraction());
  EXPECT_FALSE(items[2].has_exponent());
  EXPECT_TRUE(items[3].has_exponent());
  EXPECT_EQ(items[4].as_u64(), UINT64_MAX);
  EXPECT_FALSE(items[4].as_i64());
  // Beyond 64 bits is no longer an integer; records refuse it as out of range.
  EXPECT_EQ(items[5].kind(), Value::Kind::Float);
  EXPECT_EQ(items[6].as_i64(), INT64_MIN);
}

TEST(StrictReader, KeepsMemberOrder) {
  const auto v = parse_strict(R"({"z":1,"a":2,"m":3})");
  ASSERT_TRUE(v);
  std::string order;
  for (const auto& [k, _] : v->members()) order += k;
  EXPECT_EQ(order, "zam");
}

TEST(FieldReaders, CheckKindsAndRanges) {
  const auto v = parse_strict(R"({"n":5,"f":5.0,"neg":-1,"s":"x","b":true,"big":4294967296})");
  ASSERT_TRUE(v);
  EXPECT_EQ(*read_u64(*v->find("n"), "n"), 5u);
  // The written form counts, not the value: 5.0 is whole but still refused as an integer. The
  // other way round is allowed, and 5 reads as a double.
  EXPECT_EQ(read_u64(*v->find("f"), "f").error().message, "`f`: expected an integer, found a fractional number");
  EXPECT_FALSE(read_u64(*v->find("neg"), "neg"));
  // 4294967296 is UINT32_MAX + 1, the first value past the inclusive bound passed here.
  EXPECT_EQ(read_u64(*v->find("big"), "big", UINT32_MAX).error().message, "`big`: integer out of range [0, 4294967295]");
  EXPECT_EQ(*read_double(*v->find("n"), "n"), 5.0);
  EXPECT_EQ(read_string(*v->find("b"), "b").error().message, "`b`: expected a string, found a boolean");
  EXPECT_EQ(required_member(*v, "missing").error().message, "`missing`: missing");
}

TEST(RecordFields, TakesObjectsOrArraysInFieldOrder) {
  const std::string_view names[] = {"a", "b", "c"};
  const auto object = parse_strict(R"({"c":3,"a":1,"extra":0})");
  // For an object the 2 does not make the first two names required: b is one of them, yet its
  // absence gives a null slot.
  auto slots = record_fields(*object, names, 2);
  ASSERT_TRUE(slots);
  EXPECT_EQ((*slots)[0]->as_u64(), 1u);
  EXPECT_EQ((*slots)[1], nullptr);
  EXPECT_EQ((*slots)[2]->as_u64(), 3u);

  const auto short_array = parse_strict("[1]");
  // For an array the length must lie between the 2 given and the number of names, 3. One element
  // is too few, four are too many, and two leave the last slot null.
  EXPECT_FALSE(record_fields(*short_array, names, 2));
  const auto long_array = parse_strict("[1,2,3,4]");
  EXPECT_FALSE(record_fields(*long_array, names, 2));
  const auto array = parse_strict("[1,2]");
  slots = record_fields(*array, names, 2);
  ASSERT_TRUE(slots);
  EXPECT_EQ((*slots)[2], nullptr);
  EXPECT_FALSE(record_fields(*parse_strict("\"x\""), names, 2));
}

TEST(RecordFields, WithRepeatedKeysKeptOnlyAFieldNamedTwiceIsRefused) {
  const std::string_view names[] = {"a", "b"};
  // With this option the parser lets repeats through, so noticing them is left to record_fields,
  // which looks only at the names it was given.
  const ReadOptions keep{.keep_repeated_keys = true};
  const auto repeated_map = parse_strict(R"({"m":{"k":1,"k":2},"x":0,"x":1,"a":5})", keep);
  ASSERT_TRUE(repeated_map) << repeated_map.error().message;
  const auto& map = repeated_map->find("m")->members();
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[1].second.as_u64(), 2u);
  // A repeated key outside the record's fields is skipped like any unknown key.
  const auto slots = record_fields(*repeated_map, names, 2);
  ASSERT_TRUE(slots) << slots.error().message;
  EXPECT_EQ((*slots)[0]->as_u64(), 5u);

  const auto repeated_field = parse_strict(R"({"b":1,"a":2,"b":3})", keep);
  ASSERT_TRUE(repeated_field);
  const auto refused = record_fields(*repeated_field, names, 2);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "duplicate key \"b\"");
}

struct DoubleCase {
  double value;
  const char* text;
};

TEST(Writer, WritesDoublesInShortestRoundTripFormWithAFraction) {
  const DoubleCase cases[] = {{0.0, "0.0"},       {1.0, "1.0"},     {0.25, "0.25"},   {-2.0, "-2.0"},
                              {0.1, "0.1"},       {1e-7, "1e-7"},   {1e20, "1e20"},   {123456789.0, "123456789.0"},
                              {1.5e300, "1.5e300"}, {0.30000000000000004, "0.30000000000000004"},
                              {1700000000.0, "1700000000.0"}, {1700000000.5, "1700000000.5"},
                              {1e15, "1000000000000000.0"}, {1e16, "1e16"}, {0.00001, "0.00001"},
                              {-250000000.0, "-250000000.0"}};
  for (const auto& c : cases) {
    std::string out;
    append_double(out, c.value);
    // A whole value keeps its .0 because the reader would take a bare 1 for an Integer. Plain
    // digits reach up to 1e15 here, and 1e16 switches to an exponent.
    EXPECT_EQ(out, c.text) << c.value;
    const auto back = parse_strict(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->as_double(), c.value);
  }
  std::string out;
  append_double(out, std::numeric_limits<double>::quiet_NaN());
  append_double(out, std::numeric_limits<double>::infinity());
  // JSON has no form for NaN or infinity, so both become null. They end up side by side because
  // append_double adds to the string it is given.
  EXPECT_EQ(out, "nullnull");
}

TEST(Writer, EscapesStringsAsTheProtocolRequires) {
  std::string out;
  // The length is given because the text ends in a NUL, where a plain literal would stop; é takes
  // two of the 16 bytes. DEL and é pass through unescaped.
  append_string(out, std::string("q\"b\\\b\f\n\r\t\x01\x1f\x7f é\0", 16));
  EXPECT_EQ(out, std::string("\"q\\\"b\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é\\u0000\""));
}

TEST(Writer, KeepsKeyOrderAndPlacesCommas) {
  Writer w;
  w.begin_object().key("z").value(1).key("a").begin_array().value(true).null().value(0.5).end_array();
  w.key("o").begin_object().end_object().key("s").value("x").end_object();
  EXPECT_EQ(w.text(), R"({"z":1,"a":[true,null,0.5],"o":{},"s":"x"})");

  // The argument is the number of spaces for each nesting level, so the 2 inside the array, two
  // levels deep, gets four.
  Writer pretty(2);
  pretty.begin_object().key("a").value(1).key("b").begin_array().value(2).end_array().end_object();
  EXPECT_EQ(pretty.text(), "{\n  \"a\": 1,\n  \"b\": [\n    2\n  ]\n}");
}

TEST(Writer, RoundTripsParsedValues) {
  const std::string text = R"({"b":[1,-2,0.5,"s",null,false],"a":{"x":{}}})";
  const auto v = parse_strict(text);
  ASSERT_TRUE(v);
  Writer w;
  w.value(*v);
  EXPECT_EQ(w.text(), text);
}

}  // namespace
}  // namespace vantrel::json
