#include "ocr_queue.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel::runtime {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::string name(int i) { return "frame-" + std::to_string(i); }

std::vector<std::string> names(int from, int down_to) {
  std::vector<std::string> out;
  for (int i = from; i >= down_to; --i) out.push_back(name(i));
  return out;
}

TEST(OcrQueueTest, KeepsTheNewest32AndTakesThemSixteenAtATimeNewestFirst) {
  OcrQueueState state;
  for (int i = 1; i <= 40; ++i) push_recent_ocr_frame(state, name(i));
  EXPECT_EQ(state.recent.size(), 32u);
  EXPECT_EQ(state.recent.front(), name(9));
  EXPECT_THAT(take_recent_ocr_frames(state), ElementsAreArray(names(40, 25)));
  EXPECT_THAT(take_recent_ocr_frames(state), ElementsAreArray(names(24, 9)));
  EXPECT_TRUE(take_recent_ocr_frames(state).empty());
}

TEST(OcrQueueTest, NamePushedTwiceIsQueuedOnceAtTheBack) {
  OcrQueueState state;
  for (int i : {1, 2, 3, 1}) push_recent_ocr_frame(state, name(i));
  EXPECT_THAT(state.recent, ElementsAre(name(2), name(3), name(1)));
}

TEST(OcrQueueTest, ThirdFailureParksANameWhichIsThenNeitherQueuedNorTaken) {
  OcrQueueState state;
  for (int i = 1; i <= 20; ++i) push_recent_ocr_frame(state, name(i));
  EXPECT_FALSE(record_ocr_failure(state, name(20)));
  EXPECT_FALSE(record_ocr_failure(state, name(20)));
  EXPECT_TRUE(record_ocr_failure(state, name(20)));
  EXPECT_EQ(state.failure_counts.at(name(20)), 3u);

  // Parked while queued: dropped on the way and not counted among the sixteen.
  EXPECT_THAT(take_recent_ocr_frames(state), ElementsAreArray(names(19, 4)));
  push_recent_ocr_frame(state, name(20));
  EXPECT_THAT(state.recent, ElementsAre(name(1), name(2), name(3))) << "the parked name stays out";
}

TEST(OcrQueueTest, WorkItemsComeFromMetadataAndSkipTheSkipSet) {
  OcrQueueState state;
  state.metadata[name(1)] = {11, "exe:editor", "Editor"};
  state.metadata[name(2)] = {12, std::nullopt, std::nullopt};
  const std::unordered_set<std::int64_t> skip = {12};
  const std::vector<std::string> taken = {name(3), name(2), name(1)};
  EXPECT_THAT(collect_recent_ocr_frames(state, skip, taken),
              ElementsAre(OcrWorkItem{name(1), 11, "exe:editor", "Editor"}));
  EXPECT_EQ(state.metadata.size(), 2u) << "resolving leaves the metadata in place";
}

}  // namespace
}  // namespace vantrel::runtime
