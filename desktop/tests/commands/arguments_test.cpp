// Every argument type against the values a UI can send: missing, null, the wrong kind, a
// fraction, a negative number, the type's maximum and one past it.

#include "vantrel/commands/arguments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vantrel/records/timeline_filter.hpp"
#include "vantrel/records/write.hpp"

namespace vantrel::commands {
namespace {

using Filter = args::TimelineFilter;
using RequiredFilter = args::Record<archive::TimelineFilterSpec, &records::read_timeline_filter, "filter">;

// The show overloads must stand above read_key. Its call to show depends on the type read, and
// argument-dependent lookup searches that type's own namespaces, not this one. A model id prints
// as bare text, without the quotes JSON would add.
std::string show(const speech::SpeechModelId& id) { return std::string(speech::speech_model_id_text(id)); }
// Only the label shows, so {"labelId":5,"onlyWithNotes":false} prints as "filter labelId=5" and a
// difference in another field would not be seen here.
std::string show(const archive::TimelineFilterSpec& f) {
  return "filter labelId=" + (f.labelId ? std::to_string(*f.labelId) : std::string("none"));
}
// An absent filter prints as "no filter", which stays distinct from a filter that is present but
// has no label, "filter labelId=none".
std::string show(const std::optional<archive::TimelineFilterSpec>& f) { return f ? show(*f) : "no filter"; }
// The remaining types go through the JSON writer, so the text shows the type read as well as the
// value: text is quoted, an empty optional is null, and a double keeps its fraction, -7 becoming
// -7.0. On an exact match the plain overloads win over this template.
template <class T>
std::string show(const T& value) {
  return records::to_json_text(value);
}

// Text that does not parse fails the test without ending it, because ASSERT_ macros cannot be used
// in a function that returns a value. The JSON null returned in its place is no object, so the
// read that follows finds no key.
Payload payload_of(const std::string& json_text) {
  auto value = json::parse_strict(json_text);
  EXPECT_TRUE(value) << json_text;
  return value ? *value : json::Value::null();
}

// "= " and the value read, or the whole error text.
template <class Type>
std::string read_key(const Payload& payload) {
  // The command name and the key read below are repeated in error(), which builds the expected
  // texts; change them together.
  const ArgumentSource source("probe", payload);
  auto value = source.read<Type>("k");
  // The "= " mark keeps a value apart from an error text, so one string comparison checks both the
  // outcome and its content.
  return value ? "= " + show(*value) : value.error();
}

struct Row {
  const char* type;
  // A pointer to one instantiation of read_key, which lets rows for different argument types share
  // a table.
  std::string (*read)(const Payload&);
  // The value under "k" for each column; nullptr where the column does not apply to the type.
  std::vector<const char*> values;
  // One text per column from the left. Its length decides how many columns run, so values must be
  // at least as long and may go on with entries that do not apply.
  std::vector<std::string> expected;
};

// In the same order as Row::values, since one index serves both; used only to name the column in a
// failure message.
constexpr const char* kColumns[] = {"missing", "null", "wrong kind", "fraction", "negative", "maximum", "maximum + 1"};
constexpr const char* kNotApplicable = nullptr;

// Wraps a cause in the frame that argument errors share, for the fixed key and command of
// read_key.
std::string error(std::string_view cause) { return "invalid args `k` for command `probe`: " + std::string(cause); }
// The cause names the command and the key again, so both appear twice in the full text.
const std::string kMissing = error("command probe missing required key k");

// Required types refuse both a missing key and null, with different texts; optional ones read both
// as empty. "any JSON" sits between: null is a value to it, but a missing key is an error.
TEST(ArgumentTypes, EveryTypeAgainstEveryKindOfValue) {
  // For integers, a fraction is a wrong kind and gets no range, while an integer outside the
  // limits is told the range. 1e2 counts as a fraction although it equals 100. The optional signed
  // row uses its last column for one below the minimum, and the optional number row accepts
  // 18446744073709551616 because a double can hold it.
  const std::vector<Row> rows = {
      {"text", &read_key<args::Text>, {"", "null", "5", kNotApplicable, kNotApplicable, kNotApplicable, kNotApplicable},
       {kMissing, error("expected a string, found null"), error("expected a string, found an integer")}},
      {"optional text", &read_key<args::OptionalText>, {"", "null", "5"},
       {"= null", "= null", error("expected a string, found an integer")}},
      {"signed 64-bit",
       &read_key<args::Int64>,
       {"", "null", "\"5\"", "2.5", "-9223372036854775808", "9223372036854775807", "9223372036854775808"},
       {kMissing, error("expected a signed 64-bit integer, found null"),
        error("expected a signed 64-bit integer, found a string"),
        error("expected a signed 64-bit integer, found a fractional number"), "= -9223372036854775808",
        "= 9223372036854775807",
        error("expected a signed 64-bit integer from -9223372036854775808 to 9223372036854775807, found an integer out "
              "of that range")}},
      {"optional signed 64-bit",
       &read_key<args::OptionalInt64>,
       {"", "null", "\"5\"", "1e2", "-1", "9223372036854775807", "-9223372036854775809"},
       {"= null", "= null", error("expected a signed 64-bit integer, found a string"),
        error("expected a signed 64-bit integer, found a fractional number"), "= -1", "= 9223372036854775807",
        error("expected a signed 64-bit integer from -9223372036854775808 to 9223372036854775807, found an integer out "
              "of that range")}},
      {"unsigned 32-bit",
       &read_key<args::UInt32>,
       {"", "null", "true", "2.5", "-5", "4294967295", "4294967296"},
       {kMissing, error("expected an unsigned 32-bit integer, found null"),
        error("expected an unsigned 32-bit integer, found a boolean"),
        error("expected an unsigned 32-bit integer, found a fractional number"),
        error("expected an unsigned 32-bit integer from 0 to 4294967295, found an integer out of that range"),
        "= 4294967295",
        error("expected an unsigned 32-bit integer from 0 to 4294967295, found an integer out of that range")}},
      {"unsigned 64-bit",
       &read_key<args::UInt64>,
       {"", "null", "[]", "0.5", "-1", "18446744073709551615", "18446744073709551616"},
       {kMissing, error("expected an unsigned 64-bit integer, found null"),
        error("expected an unsigned 64-bit integer, found an array"),
        error("expected an unsigned 64-bit integer, found a fractional number"),
        error("expected an unsigned 64-bit integer from 0 to 18446744073709551615, found an integer out of that range"),
        "= 18446744073709551615",
        error("expected an unsigned 64-bit integer from 0 to 18446744073709551615, found an integer out of that "
              "range")}},
      {"optional unsigned 64-bit",
       &read_key<args::OptionalUInt64>,
       {"", "null", "{}", "2.5", "-1", "18446744073709551615", "18446744073709551616"},
       {"= null", "= null", error("expected an unsigned 64-bit integer, found an object"),
        error("expected an unsigned 64-bit integer, found a fractional number"),
        error("expected an unsigned 64-bit integer from 0 to 18446744073709551615, found an integer out of that range"),
        "= 18446744073709551615",
        error("expected an unsigned 64-bit integer from 0 to 18446744073709551615, found an integer out of that "
              "range")}},
      {"number",
       &read_key<args::Number>,
       {"", "null", "\"1\"", "2.5", "-7", "1.7976931348623157e308", kNotApplicable},
       {kMissing, error("expected a number, found null"), error("expected a number, found a string"), "= 2.5",
        "= -7.0", "= 1.7976931348623157e308"}},
      {"optional number",
       &read_key<args::OptionalNumber>,
       {"", "null", "\"1\"", "0.25", "-1", "18446744073709551616", kNotApplicable},
       {"= null", "= null", error("expected a number, found a string"), "= 0.25", "= -1.0",
        "= 18446744073709551616.0"}},
      {"boolean", &read_key<args::Boolean>, {"", "null", "\"true\""},
       {kMissing, error("expected a boolean, found null"), error("expected a boolean, found a string")}},
      {"optional boolean", &read_key<args::OptionalBoolean>, {"", "null", "0"},
       {"= null", "= null", error("expected a boolean, found an integer")}},
      {"any JSON", &read_key<args::AnyJson>, {"", "null", "{\"a\":[1.5,\"x\"]}"},
       {kMissing, "= null", "= {\"a\":[1.5,\"x\"]}"}},
      {"list of text", &read_key<args::TextList>, {"", "null", "[\"a\",1]"},
       {kMissing, error("expected an array of strings, found null"),
        error("expected an array of strings, found an array holding an integer")}},
      {"model id", &read_key<args::ModelId>, {"", "null", "\"Parakeet-Ultra\""},
       {kMissing, error("expected a string, found null"),
        error("expected a speech model id, one of \"parakeet-ultra\", \"parakeet-tdt-v3\", \"whisper-large-v3-turbo\" "
              "or \"whisper-large-v3\"")}},
      {"optional filter", &read_key<Filter>, {"", "null", "\"5\""},
       {"= no filter", "= no filter", error("the filter must be an object")}},
      {"record", &read_key<RequiredFilter>, {"", "null", "{\"labelId\":1.5,\"onlyWithNotes\":false}"},
       {kMissing, error("the filter must be an object"), error("`labelId`: expected an integer, found a fractional number")}},
  };
  for (const Row& row : rows) {
    // Bounded by the expected texts, so the text row stops after "wrong kind" and its four unused
    // columns are not touched.
    for (std::size_t column = 0; column < row.expected.size(); ++column) {
      const char* value = row.values[column];
      // Ends the test before the null pointer would be dereferenced on the next line, should a row
      // expect a text for a column that does not apply.
      ASSERT_NE(value, kNotApplicable);
      // A value with no characters leaves the key out, giving {"other":1}; the value 2.5 gives
      // {"other":1,"k":2.5}. The other key keeps the missing case an object that has keys, just
      // not the one asked for.
      const std::string payload = *value == '\0' ? R"({"other":1})" : std::string(R"({"other":1,"k":)") + value + "}";
      EXPECT_EQ(row.read(payload_of(payload)), row.expected[column]) << row.type << ", " << kColumns[column];
    }
  }
}

TEST(ArgumentTypes, AcceptedValuesOfEachType) {
  // In the raw string the escape reaches the JSON parser as written. The writer gives back the
  // character itself and escapes the inner quotes again.
  EXPECT_EQ(read_key<args::Text>(payload_of(R"({"k":"caf\u00e9 \"x\""})")), "= \"caf\u00e9 \\\"x\\\"\"");
  EXPECT_EQ(read_key<args::OptionalInt64>(payload_of(R"({"k":5})")), "= 5");
  EXPECT_EQ(read_key<args::UInt32>(payload_of(R"({"k":0})")), "= 0");
  // A whole number is accepted where a double is wanted, and the .0 in the result shows that it
  // became one.
  EXPECT_EQ(read_key<args::Number>(payload_of(R"({"k":1700000000})")), "= 1700000000.0");
  EXPECT_EQ(read_key<args::Boolean>(payload_of(R"({"k":false})")), "= false");
  EXPECT_EQ(read_key<args::OptionalBoolean>(payload_of(R"({"k":true})")), "= true");
  EXPECT_EQ(read_key<args::TextList>(payload_of(R"({"k":[]})")), "= []");
  EXPECT_EQ(read_key<args::TextList>(payload_of(R"({"k":["a.webp","b.webp"]})")), "= [\"a.webp\",\"b.webp\"]");
  EXPECT_EQ(read_key<args::ModelId>(payload_of(R"({"k":"whisper-large-v3"})")), "= whisper-large-v3");
  EXPECT_EQ(read_key<Filter>(payload_of(R"({"k":{"labelId":5,"onlyWithNotes":false}})")), "= filter labelId=5");
}

// Two ways of having no key differ: a bytes payload is an error even for optional types, while
// JSON that is not an object acts like an object without the key.
TEST(ArgumentTypes, ARawPayloadRefusesEveryReadAndAPayloadThatIsNoObjectHasNoKeys) {
  const Payload raw = RawPayload{{0x7b, 0x7d}};
  const std::string raw_error = error("command probe expected a value for key k but the IPC call used a bytes payload");
  EXPECT_EQ(read_key<args::Text>(raw), raw_error);
  EXPECT_EQ(read_key<args::OptionalText>(raw), raw_error);
  EXPECT_EQ(read_key<Filter>(raw), raw_error);
  EXPECT_EQ(read_key<args::AnyJson>(raw), raw_error);

  // The string "k" is among these to show that text equal to the key does not count as holding it.
  for (const char* not_an_object : {"[1,2]", "\"k\"", "null", "7"}) {
    EXPECT_EQ(read_key<args::UInt32>(payload_of(not_an_object)), kMissing) << not_an_object;
    EXPECT_EQ(read_key<args::OptionalText>(payload_of(not_an_object)), "= null") << not_an_object;
    EXPECT_EQ(read_key<Filter>(payload_of(not_an_object)), "= no filter") << not_an_object;
  }
}

}  // namespace
}  // namespace vantrel::commands
