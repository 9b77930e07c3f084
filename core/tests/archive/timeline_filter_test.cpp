// Compiling the timeline filter into conditions and bound values.

#include <gtest/gtest.h>

#include "vantrel/archive/timeline_filter.hpp"

namespace vantrel::archive {
namespace {

// Checks how a TimelineFilterSpec becomes SQL conditions with numbered placeholders and the values
// bound to them. compile_timeline_filter starts from the condition that leaves out export
// dependencies, while build_timeline_filter_sql appends to lists the caller already has. Blank
// identifiers are ignored, so a filter holding only those counts as empty.
TEST(TimelineFilter, EmptyFilterAppendsNothing) {
  const std::vector<TimelineFilterSpec> empties = {
      {}, {.bundleIds = {"", "  ", "\u00a0\t"}}, {.bundleId = std::string(" ")}};
  for (const TimelineFilterSpec& f : empties) {
    EXPECT_TRUE(f.is_empty());
    const CompiledTimelineFilter compiled = compile_timeline_filter(f);
    EXPECT_EQ(compiled.condition(), "si.is_export_dependency = 0");
    EXPECT_TRUE(compiled.values.empty());
  }
  // A label id of 0 or an end time of 0.0 is still a set value, so neither filter is empty.
  EXPECT_FALSE(TimelineFilterSpec{.onlyWithNotes = true}.is_empty());
  EXPECT_FALSE(TimelineFilterSpec{.labelId = 0}.is_empty());
  EXPECT_FALSE(TimelineFilterSpec{.endTime = 0.0}.is_empty());
}

TEST(TimelineFilter, EveryPartInOrderWithNumberedPlaceholders) {
  TimelineFilterSpec f;
  f.bundleIds = {"  exe:a.exe ", "unknown"};
  f.labelIds = {7};
  f.startTime = 1000;
  f.endTime = 2000;
  f.onlyWithNotes = true;
  const CompiledTimelineFilter c = compile_timeline_filter(f);
  // The start time gives two values: -2600 is 1000 - 3600 and bounds the frame's start, while 1000
  // bounds its end. A frame at 999.5 without a duration is taken as 1 long, ends at 1000.5 and is
  // admitted.
  EXPECT_EQ(c.values, (std::vector<SqlValue>{SqlValue::of(-2600.0), SqlValue::of(1000.0), SqlValue::of(2000.0),
                                             SqlValue::of(std::string("exe:a.exe")), SqlValue::of(std::string("unknown")),
                                             SqlValue::of(std::int64_t{7})}));
  EXPECT_EQ(c.clauses, (std::vector<std::string>{
                           "si.is_export_dependency = 0",
                           "si.start_time >= ?1 AND (si.start_time + MAX(COALESCE(si.duration, 0.0), 1.0)) >= ?2",
                           "si.start_time <= ?3",
                           "(si.bundle_id IS NULL OR si.bundle_id IN (?4, ?5))",
                           "EXISTS(SELECT 1 FROM segment_labels sl WHERE sl.segment_filename = si.filename AND sl.label_id IN (?6))",
                           "EXISTS(SELECT 1 FROM segment_notes sn WHERE sn.segment_filename = si.filename)",
                       }));
}

TEST(TimelineFilter, IdentifierListsAndPlaceholderNumbering) {
  TimelineFilterSpec f;
  f.bundleIds = {"exe:a", "exe:a", "Unknown"};
  f.bundleId = "exe:a";
  f.labelIds = {3, 3};
  f.labelId = 3;
  // bundleId and labelId are added only if the list lacks them; repeats within the list stay.
  EXPECT_EQ(f.effective_bundle_ids(), (std::vector<std::string>{"exe:a", "exe:a", "Unknown"}));
  EXPECT_EQ(f.effective_label_ids(), (std::vector<std::int64_t>{3, 3}));
  f.bundleId = " exe:b ";
  f.labelId = 4;
  EXPECT_EQ(f.effective_bundle_ids().back(), "exe:b");
  EXPECT_EQ(f.effective_label_ids().back(), 4);
  // Only the exact "unknown" admits frames without an application.
  std::vector<std::string> clauses;
  // One value is already in the list, so numbering goes on at ?2 and three new values make four.
  std::vector<SqlValue> values = {SqlValue::of(std::string("caller's own"))};
  build_timeline_filter_sql(TimelineFilterSpec{.startTime = 5.0, .bundleIds = {"Unknown"}}, clauses, values);
  EXPECT_EQ(clauses, (std::vector<std::string>{
                         "si.start_time >= ?2 AND (si.start_time + MAX(COALESCE(si.duration, 0.0), 1.0)) >= ?3",
                         "si.bundle_id IN (?4)"}));
  EXPECT_EQ(values.size(), 4u);
}

}  // namespace
}  // namespace vantrel::archive
