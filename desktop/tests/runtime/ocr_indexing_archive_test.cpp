// The indexing loop against a real encrypted archive: frames stored through the ingest path,
// their text recognised by the worker program, indexed for meaning through real semantic
// services, and found afterwards by keyword and by meaning.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "indexer_test_support.hpp"
#include "ocr_indexer.hpp"
#include "vantrel/archive/search.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/recording/frame_codec.hpp"
#include "vantrel/semantic/search.hpp"
#include "scripted_embedder.hpp"
#include "semantic_package.hpp"
#include "vantrel/testing/eventually.hpp"

namespace vantrel::runtime {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class EventWaiter final : public UiEventSink {
 public:
  void emit_event(std::string_view event, std::string payload_json) override {
    const std::lock_guard lock(mutex_);
    events_.push_back(std::string(event) + " " + payload_json);
    changed_.notify_all();
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, testing::kBoundedWait, [&] { return events_.size() >= count; });
  }
  std::vector<std::string> events() {
    const std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

class OcrIndexingArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 3);
    auto created = archive::create_archive(folder.path() / "vantrel.db", key);
    ASSERT_TRUE(created.has_value()) << created.error().display();
    store.emplace(std::move(*created));
    index.emplace(*store);
  }

  void TearDown() override {
    if (thread.joinable()) {
      request_ocr_indexer_shutdown(*queue);
      thread.join();
    }
    EXPECT_THAT(testing::child_processes(), IsEmpty());
  }

  // A keyframe of rendered text, encoded by the frame codec and stored by the archive.
  std::int64_t store_text_frame(const std::string& filename, double start_time, const std::string& text) {
    constexpr int kWidth = 960;
    constexpr int kHeight = 240;
    const auto rgba = testing::render_text(kWidth, kHeight, text, "rgba");
    EXPECT_EQ(rgba.size(), std::size_t{kWidth} * kHeight * 4);
    auto encoded = recording::encode_frame(rgba, kWidth, kHeight, recording::CaptureQuality::Standard);
    EXPECT_TRUE(encoded.has_value());
    if (!encoded) return -1;
    return store_frame(filename, start_time, encoded->webp, encoded->thumbnail_jpeg);
  }

  std::int64_t store_frame(const std::string& filename, double start_time, std::span<const std::uint8_t> image,
                           std::span<const std::uint8_t> thumbnail,
                           std::optional<std::string> bundle_id = "exe:editor",
                           std::optional<std::string> app_name = "Editor") {
    archive::NewSnapshot snapshot;
    snapshot.filename = filename;
    snapshot.data = image;
    snapshot.thumbnail = thumbnail;
    snapshot.start_time = start_time;
    snapshot.duration = 2.0;
    if (bundle_id) snapshot.bundle_id = *bundle_id;
    if (app_name) snapshot.app_name_at_capture = *app_name;
    auto receipt = archive::insert_snapshot(*store, snapshot);
    EXPECT_TRUE(receipt.has_value()) << receipt.error().display();
    return receipt ? receipt->snapshot_id : -1;
  }

  void install_semantic(semantic::SharedSemanticEmbedder embedder) {
    semantic::install_semantic_services(semantic, *store, std::move(embedder));
    const auto index = semantic.services->index;
    ASSERT_TRUE(vantrel::testing::eventually([&] { return index->is_complete(); }, testing::kBoundedWait));
  }

  std::vector<std::string> warnings() {
    std::vector<std::string> lines;
    for (const std::string& line : testing::read_lines(logger->current_path())) {
      if (const auto at = line.find("] [WARN] "); at != std::string::npos) lines.push_back(line.substr(at + 2));
    }
    return lines;
  }

  void start(std::filesystem::path worker) {
    auto opened = FileLogger::open_log_file(folder.path(), 1, kDefaultLogBudgetBytes);
    ASSERT_TRUE(opened.has_value());
    logger = *opened;
    thread = start_ocr_indexer_thread(
        OcrIndexerContext{worker, {}, queue, stop, *index, logger, semantic, events, system_clock()});
  }

  std::vector<std::string> hits(std::string_view query) {
    auto found = archive::search_archive(*store, query, {}, 10);
    EXPECT_TRUE(found.has_value()) << found.error().display();
    std::vector<std::string> names;
    if (found) {
      for (const auto& hit : *found) names.push_back(hit.filename);
    }
    return names;
  }

  testing::TempFolder folder;
  std::optional<archive::ArchiveStore> store;
  std::optional<ArchiveOcrIndex> index;
  std::shared_ptr<OcrQueue> queue = std::make_shared<OcrQueue>();
  std::atomic<bool> stop{false};
  std::shared_ptr<FileLogger> logger;
  semantic::SemanticSlot semantic;
  EventWaiter events;
  std::thread thread;
};

TEST_F(OcrIndexingArchiveTest, RecognisedTextOfStoredFramesIsFoundBySearch) {
  const std::int64_t budget = store_text_frame("1750000000_000001.webp", 1750000000.0, "Quarterly budget review");
  const std::int64_t invoice = store_text_frame("1750000010_000002.webp", 1750000010.0, "Invoice paid today");
  // The newest frame was just captured: it arrives through the queue as well.
  const std::int64_t recent = store_text_frame("1750000020_000003.webp", 1750000020.0, "Harbour lighthouse");
  queue_frame_for_ocr(*queue, "1750000020_000003.webp", {recent, "exe:editor", "Editor"});

  start(testing::kRealWorker);
  ASSERT_TRUE(events.wait_for(3));
  request_ocr_indexer_shutdown(*queue);
  thread.join();

  auto event = [](std::int64_t id) { return "vantrel://ocr-indexed {\"snapshotId\":" + std::to_string(id) + "}"; };
  EXPECT_THAT(events.events(), ElementsAre(event(recent), event(invoice), event(budget)));
  EXPECT_THAT(hits("budget"), ElementsAre("1750000000_000001.webp"));
  EXPECT_THAT(hits("invoice"), ElementsAre("1750000010_000002.webp"));
  EXPECT_THAT(hits("lighthouse"), ElementsAre("1750000020_000003.webp"));
  EXPECT_THAT(hits("review"), ElementsAre("1750000000_000001.webp"));

  auto pending = archive::list_pending_ocr_snapshots(*store, 32, std::nullopt);
  ASSERT_TRUE(pending.has_value());
  EXPECT_THAT(*pending, IsEmpty());
}

TEST_F(OcrIndexingArchiveTest, ResultWithAnInvalidRegionIsRefusedWholeAndTheFrameStaysPending) {
  const std::vector<std::uint8_t> image = {'B', 'A', 'D', 'B', 'O', 'X', ' ', 'w', 'i', 'd', 'e'};
  const std::int64_t id = store_frame("1750000000_000001.webp", 1750000000.0, image, {});
  start(testing::fake_worker(folder.path(), "words"));
  const auto deadline = std::chrono::steady_clock::now() + testing::kBoundedWait;
  while (testing::file_text(logger->current_path()).find("attempt=1/3") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  request_ocr_indexer_shutdown(*queue);
  thread.join();

  EXPECT_THAT(testing::file_text(logger->current_path()),
              ::testing::HasSubstr("[WARN] [OCR] Saving OCR result for snapshot id=" + std::to_string(id) +
                                   " failed (attempt=1/3 parked=false): invalid query or input: text region contains "
                                   "non-finite or out-of-range coordinates\n"));
  EXPECT_THAT(hits("wide"), IsEmpty());
  auto pending = archive::list_pending_ocr_snapshots(*store, 32, std::nullopt);
  ASSERT_TRUE(pending.has_value());
  ASSERT_EQ(pending->size(), 1u);
  EXPECT_THAT(events.events(), IsEmpty());
}

TEST_F(OcrIndexingArchiveTest, SavedTextIsIndexedForMeaningAndEachAppNameOnce) {
  auto embedder = std::make_shared<semantic::testing::ScriptedEmbedder>();
  embedder->passage("alpha beta", semantic::testing::axes({1.0f}));
  embedder->passage("gamma", semantic::testing::axes({0.0f, 1.0f}));
  embedder->passage("Editor", semantic::testing::axes({0.0f, 0.0f, 1.0f}));
  install_semantic(embedder);
  auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
  const std::int64_t first = store_frame("f1.webp", 1.0, bytes("alpha beta"), {});
  const std::int64_t second = store_frame("f2.webp", 2.0, bytes("gamma"), {});
  const std::int64_t third = store_frame("f3.webp", 3.0, bytes("delta"), {}, "exe:shell", std::nullopt);
  store_frame("f4.webp", 4.0, bytes(" "), {}, std::nullopt, "Nameless");
  start(testing::fake_worker(folder.path(), "words"));
  ASSERT_TRUE(events.wait_for(4));
  request_ocr_indexer_shutdown(*queue);
  thread.join();

  // Newest first; the frame without words embeds nothing; "Editor" once for its bundle.
  const std::string p(semantic::kPassagePrefix);
  EXPECT_THAT(embedder->calls(), ElementsAre(p + "delta", p + "gamma", p + "Editor", p + "alpha beta"));
  EXPECT_EQ(semantic.services->index->size(), 2u);
  auto chunks_of = [&](std::int64_t id) {
    auto lease = store->lease_read(archive::ReadLane::Background);
    return (*lease->connection())
        ->query_int("SELECT count(*) FROM snapshot_chunk WHERE snapshot_id = " + std::to_string(id))
        .value_or(-1);
  };
  EXPECT_EQ(chunks_of(first), 1);
  EXPECT_EQ(chunks_of(second), 1);
  EXPECT_EQ(chunks_of(third), 0);
  EXPECT_THAT(warnings(), ElementsAre("[WARN] [OCR] Semantic indexing of snapshot id=" + std::to_string(third) +
                                      " failed: semantic embedder unavailable: no scripted answer"));
  auto found = semantic::answer_search_command(semantic, "anything", "meaning", {}, 10);
  ASSERT_FALSE(found.has_value()) << "the scripted embedder has no answer for this query";
}

// The whole road: rendered frames read by the real worker, indexed by the loop through a
// generated topic model on ONNX Runtime, then found by meaning and by smart search.
TEST_F(OcrIndexingArchiveTest, RenderedTextIsFoundByMeaningAndBySmartSearch) {
  ASSERT_TRUE(semantic::testing::make_topic_model(folder.path()));
  auto embedder = semantic::testing::open_test_embedder(folder.path() / "topic.model", folder.path() / "topic.onnx");
  ASSERT_TRUE(embedder.has_value()) << embedder.error().message;
  install_semantic(*embedder);
  store_text_frame("1750000000_000001.webp", 1750000000.0, "Invoice payment overdue");
  store_text_frame("1750000010_000002.webp", 1750000010.0, "Beach holiday flights");
  store_text_frame("1750000020_000003.webp", 1750000020.0, "Database server backup");
  start(testing::kRealWorker);
  ASSERT_TRUE(events.wait_for(3));
  request_ocr_indexer_shutdown(*queue);
  thread.join();

  auto names = [&](std::string_view query, std::string_view mode) {
    auto answer = semantic::answer_search_command(semantic, query, mode, {}, 10);
    EXPECT_TRUE(answer.has_value()) << answer.error();
    std::vector<std::string> out;
    if (answer) {
      for (std::size_t i = 0; i < answer->hits.size(); ++i) {
        out.push_back(answer->hits[i].filename + " " + std::string(answer->matched_modes[i]));
      }
    }
    return out;
  };
  EXPECT_THAT(names("late bill", "meaning"), ElementsAre("1750000000_000001.webp meaning"));
  EXPECT_THAT(names("vacation trip", "smart"), ElementsAre("1750000010_000002.webp meaning"));
  EXPECT_THAT(names("server", "smart"), ElementsAre("1750000020_000003.webp exact"));
}

}  // namespace
}  // namespace vantrel::runtime
