// Reading the timeline filter the UI sends, and what a read filter selects in a real archive.

#include "vantrel/records/timeline_filter.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <vector>

#include "archive_fixture.hpp"
#include "vantrel/archive/labels.hpp"
#include "vantrel/archive/notes.hpp"
#include "vantrel/archive/timeline.hpp"

namespace vantrel::records {
namespace {

// One line per field, so a mismatch shows which one.
std::string describe(const archive::TimelineFilterSpec& f) {
  // An empty optional prints as "none", which keeps it apart from a present value. The lambda is
  // generic because the optional fields hold different types.
  auto opt = [](const auto& v) { return v ? fmt::format("{}", *v) : std::string("none"); };
  return fmt::format("start={} end={} bundleId={} bundleIds=[{}] labelId={} labelIds=[{}] onlyWithNotes={}",
                     opt(f.startTime), opt(f.endTime), opt(f.bundleId), fmt::join(f.bundleIds, ","), opt(f.labelId),
                     fmt::join(f.labelIds, ","), f.onlyWithNotes);
}

// Parsing and field reading fail with the same error type, so a caller checks one result and finds
// the message in one place, whichever step refused the text.
Result<archive::TimelineFilterSpec, json::JsonError> read(const std::string& text) {
  auto value = json::parse_strict(text);
  if (!value) return fail(value.error());
  return read_timeline_filter(*value);
}

// Null and absent mean the same for the four single-value fields, and absent lists read as empty.
// Keys the reader does not know are ignored, even when they hold nested values.
TEST(TimelineFilterReader, ReadsWhatTheUiSends) {
  struct Case {
    std::string json;
    std::string read_as;
  };
  // Times may carry a fraction, while label ids reach both ends of the signed 64-bit range without
  // loss. The blank bundle id comes through unchanged: the reader does not trim or drop it, and
  // blanks only lose their effect when the archive is queried.
  const Case cases[] = {
      {R"({"startTime": null, "endTime": null, "bundleId": null, "labelId": 5, "onlyWithNotes": false})",
       "start=none end=none bundleId=none bundleIds=[] labelId=5 labelIds=[] onlyWithNotes=false"},
      {R"({"onlyWithNotes": true})",
       "start=none end=none bundleId=none bundleIds=[] labelId=none labelIds=[] onlyWithNotes=true"},
      {R"({"startTime": 1700000000, "endTime": 1700000000.5, "onlyWithNotes": false})",
       "start=1700000000 end=1700000000.5 bundleId=none bundleIds=[] labelId=none labelIds=[] onlyWithNotes=false"},
      {R"({"bundleId": "exe:a", "bundleIds": ["exe:a", "  "], "labelIds": [-9223372036854775808, 9223372036854775807],)"
       R"( "onlyWithNotes": false, "unknownKey": {"nested": [1, 2]}})",
       "start=none end=none bundleId=exe:a bundleIds=[exe:a,  ] labelId=none "
       "labelIds=[-9223372036854775808,9223372036854775807] onlyWithNotes=false"},
  };
  for (const Case& c : cases) {
    const auto filter = read(c.json);
    // The streamed error is evaluated only when the assertion fails, so it is not touched on a
    // filter that was read successfully.
    ASSERT_TRUE(filter) << c.json << ": " << filter.error().message;
    EXPECT_EQ(describe(*filter), c.read_as) << c.json;
  }
}

// The two lists and onlyWithNotes refuse null, unlike the single-value fields, and onlyWithNotes
// is the one field that must be present. An error inside a list names the element by its
// zero-based index, as in `labelIds[1]` for the second one.
TEST(TimelineFilterReader, RefusesWhatTheRulesRefuseNamingTheField) {
  struct Case {
    std::string json;
    std::string cause;
  };
  // The label cases sit just past the accepted values: 9223372036854775808 is one above the signed
  // 64-bit maximum, and 2.0 is refused although it is whole, because it is not written as an
  // integer.
  const Case cases[] = {
      {R"({"bundleIds": null, "onlyWithNotes": false})", "`bundleIds`: expected an array, found null"},
      {R"({"labelIds": null, "onlyWithNotes": false})", "`labelIds`: expected an array, found null"},
      {R"({"onlyWithNotes": null})", "`onlyWithNotes`: expected a boolean, found null"},
      {R"({"startTime": 5})", "`onlyWithNotes`: missing"},
      {R"({})", "`onlyWithNotes`: missing"},
      {R"({"labelId": 5.5, "onlyWithNotes": false})", "`labelId`: expected an integer, found a fractional number"},
      {R"({"labelId": 9223372036854775808, "onlyWithNotes": false})", "`labelId`: integer out of range"},
      {R"({"labelIds": [1, 2.0], "onlyWithNotes": false})", "`labelIds[1]`: expected an integer"},
      {R"({"labelIds": [18446744073709551615], "onlyWithNotes": false})", "`labelIds[0]`: integer out of range"},
      {R"({"bundleIds": ["exe:a", 7], "onlyWithNotes": false})", "`bundleIds[1]`: expected a string, found an integer"},
      {R"({"bundleIds": "exe:a", "onlyWithNotes": false})", "`bundleIds`: expected an array, found a string"},
      {R"({"bundleId": 1, "onlyWithNotes": false})", "`bundleId`: expected a string"},
      {R"({"startTime": "1700000000", "onlyWithNotes": false})", "`startTime`: expected a number, found a string"},
      {R"({"endTime": true, "onlyWithNotes": false})", "`endTime`: expected a number, found a boolean"},
      {R"({"onlyWithNotes": 1})", "`onlyWithNotes`: expected a boolean, found an integer"},
      {R"("startTime")", "the filter must be an object"},
      {R"([null, null, null, [], null, [], false])", "the filter must be an object"},
      {R"(17)", "the filter must be an object"},
  };
  for (const Case& c : cases) {
    const auto filter = read(c.json);
    ASSERT_FALSE(filter) << c.json;
    // Only part of the message is matched, so the reader may put other text around the cause.
    EXPECT_NE(filter.error().message.find(c.cause), std::string::npos) << c.json << ": " << filter.error().message;
  }
}

// Runs filter text through the real reader and then the real timeline query, so these tests cover
// how the two fit together.
class ReadFilterInArchive : public archive::testing::ArchiveTest {
 protected:
  // Returns the file names in page order. A failed read or query is recorded as a test failure and
  // gives an empty list; EXPECT is used because the fatal ASSERT macros cannot return from a
  // function that has a result.
  std::vector<std::string> selected(const std::string& filter_json) {
    const auto filter = read(filter_json);
    EXPECT_TRUE(filter) << filter_json << ": " << (filter ? "" : filter.error().message);
    if (!filter) return {};
    auto page = archive::list_timeline_page(store(), 0, 100, *filter);
    EXPECT_TRUE(page) << (page ? "" : page.error().display());
    std::vector<std::string> names;
    if (page) {
      for (const archive::SnapshotRow& row : page->rows) names.push_back(row.filename);
    }
    return names;
  }
};

// Results come in order of start time, not of insertion: "long-before" is added second but is
// listed first.
TEST_F(ReadFilterInArchive, SelectsTheMomentsItsRulesName) {
  constexpr double kStart = 1700000000.0;
  // Both early frames are still running at kStart: this one ends 600 seconds after it and the next
  // one 3600 seconds after it. The start-time filter keeps only this one, so running past the
  // start is not enough by itself.
  add_frame("overlapping", kStart - 1800, "exe:editor", 2400);  // 30 minutes before, 40 minutes long
  add_frame("long-before", kStart - 7200, "exe:editor", 10800);  // two hours before, three hours long
  add_frame("b", kStart + 10, "exe:b");
  // This frame has no bundle id, which makes it the one that the id "unknown" selects below.
  add_frame("unattributed", kStart + 20, std::nullopt);
  add_frame("a", kStart + 30, "exe:a");
  auto label = archive::create_label(store(), "Work", "#f00", kStart);
  ASSERT_TRUE(label);
  ASSERT_TRUE(archive::attach_label_to_segment(store(), "b", *label, kStart));
  archive::NewNote note;
  note.text = "typed";
  note.created_at = kStart;
  note.segment_filename = "a";
  ASSERT_TRUE(archive::create_note(store(), note));

  using Names = std::vector<std::string>;
  EXPECT_EQ(selected(R"({"startTime":1700000000,"onlyWithNotes":false})"), (Names{"overlapping", "b", "unattributed", "a"}));
  // The end is inclusive: "unattributed" starts exactly at 1700000020 and is kept, while "a"
  // starts ten seconds later and is left out.
  EXPECT_EQ(selected(R"({"endTime":1700000020,"onlyWithNotes":false})"),
            (Names{"long-before", "overlapping", "b", "unattributed"}));
  // Blank list entries are dropped and the single id is trimmed, so " exe:a " and "exe:a" both
  // select the same frame.
  EXPECT_EQ(selected(R"({"bundleIds":["exe:a","   "],"bundleId":" exe:a ","onlyWithNotes":false})"), (Names{"a"}));
  // The list and the single id add up: "unknown" brings in the frame without an id and "exe:b"
  // brings in "b".
  EXPECT_EQ(selected(R"({"bundleIds":["unknown"],"bundleId":"exe:b","onlyWithNotes":false})"), (Names{"b", "unattributed"}));
  // The doubled braces are fmt's escape for literal ones. An empty label list does not cancel the
  // single label id.
  EXPECT_EQ(selected(fmt::format(R"({{"labelId":{},"labelIds":[],"onlyWithNotes":false}})", *label)), (Names{"b"}));
  EXPECT_EQ(selected(R"({"onlyWithNotes":true})"), (Names{"a"}));
  // A list holding only blanks counts as no bundle filter, so all five frames return.
  EXPECT_EQ(selected(R"({"bundleIds":[" "],"onlyWithNotes":false})").size(), 5u);
}

}  // namespace
}  // namespace vantrel::records
