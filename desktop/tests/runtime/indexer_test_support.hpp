#pragma once
// The OCR indexing loop's surroundings as fakes: an archive in memory that records every
// call, and the UI's event sink; and a harness that runs the real loop on its thread against
// them and the stand-in worker.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ocr_indexer.hpp"
#include "runtime_test_support.hpp"

namespace vantrel::runtime::testing {

struct StoredFrame {
  archive::PendingOcrSnapshot row;
  std::optional<std::string> image;  // nothing: no stored file
  bool indexed = false;
};

struct SavedResult {
  std::int64_t snapshot_id;
  std::string text;
  std::vector<ocr::TextRegion> regions;
  double indexed_at;
};

class FakeArchive final : public OcrIndexArchive {
 public:
  void add(std::int64_t id, double start_time, std::optional<std::string> image,
           std::optional<std::string> bundle_id = std::nullopt, std::optional<std::string> app_name = std::nullopt) {
    const std::lock_guard lock(mutex_);
    frames_.push_back({{id, "frame-" + std::to_string(id) + ".webp", start_time, std::move(bundle_id),
                        std::move(app_name)},
                       std::move(image)});
  }

  archive::ArchiveResult<std::vector<archive::PendingOcrSnapshot>> list_pending_ocr_snapshots(
      std::uint32_t limit, const std::optional<OcrBacklogCursor>& cursor) override {
    std::unique_lock lock(mutex_);
    list_cursors_.push_back(cursor);
    changed_.notify_all();
    if (failing_lists_ > 0) {
      --failing_lists_;
      return fail(archive::ArchiveError::sqlite("database is locked"));
    }
    std::vector<const StoredFrame*> pending;
    for (const StoredFrame& f : frames_) {
      const bool after = !cursor || f.row.start_time < cursor->start_time ||
                         (f.row.start_time == cursor->start_time && f.row.id < cursor->snapshot_id);
      if (!f.indexed && after) pending.push_back(&f);
    }
    std::sort(pending.begin(), pending.end(), [](const StoredFrame* a, const StoredFrame* b) {
      return a->row.start_time != b->row.start_time ? a->row.start_time > b->row.start_time : a->row.id > b->row.id;
    });
    std::vector<archive::PendingOcrSnapshot> rows;
    for (const StoredFrame* f : pending) {
      if (rows.size() == limit) break;
      rows.push_back(f->row);
    }
    const auto hook = on_list;
    const std::size_t call = list_cursors_.size();
    lock.unlock();
    if (hook) hook(call);  // after the page is read, before the loop sees it
    return rows;
  }

  archive::ArchiveResult<std::optional<std::vector<std::uint8_t>>> read_frame_for_ocr(
      const std::string& filename) override {
    std::function<void(const std::string&)> hook;
    std::optional<std::vector<std::uint8_t>> image;
    {
      const std::lock_guard lock(mutex_);
      reads_.push_back(filename);
      if (auto failing = failing_reads_.find(filename); failing != failing_reads_.end() && failing->second > 0) {
        --failing->second;
        return fail(archive::ArchiveError::closed());
      }
      hook = on_read;
      for (const StoredFrame& f : frames_) {
        if (f.row.filename == filename && f.image) image.emplace(f.image->begin(), f.image->end());
      }
    }
    if (hook) hook(filename);
    return image;
  }

  archive::ArchiveResult<void> save_ocr_result(std::int64_t snapshot_id, std::string_view text,
                                               const std::vector<ocr::TextRegion>& regions,
                                               double indexed_at) override {
    const std::lock_guard lock(mutex_);
    if (failing_saves_.contains(snapshot_id)) return fail(archive::ArchiveError::sqlite("disk I/O error"));
    saves_.push_back({snapshot_id, std::string(text), regions, indexed_at});
    for (StoredFrame& f : frames_) f.indexed = f.indexed || f.row.id == snapshot_id;
    return {};
  }

  void fail_next_lists(int count) {
    const std::lock_guard lock(mutex_);
    failing_lists_ = count;
  }
  // The next `count` reads of the frame fail as a closed archive does.
  void fail_reads_of(std::int64_t id, int count) {
    const std::lock_guard lock(mutex_);
    failing_reads_["frame-" + std::to_string(id) + ".webp"] = count;
  }
  void fail_saves_of(std::int64_t id) {
    const std::lock_guard lock(mutex_);
    failing_saves_.insert(id);
  }

  // Waits (bounded) until the backlog has been asked `count` times: the loop is then idle or
  // about to be, having handled everything queued before.
  bool wait_for_lists(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kBoundedWait, [&] { return list_cursors_.size() >= count; });
  }

  std::vector<std::optional<OcrBacklogCursor>> list_cursors() {
    const std::lock_guard lock(mutex_);
    return list_cursors_;
  }
  std::vector<std::string> reads() {
    const std::lock_guard lock(mutex_);
    return reads_;
  }
  std::vector<SavedResult> saves() {
    const std::lock_guard lock(mutex_);
    return saves_;
  }

  // Set before the loop starts.
  std::function<void(const std::string&)> on_read;
  std::function<void(std::size_t call)> on_list;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<StoredFrame> frames_;
  std::vector<std::optional<OcrBacklogCursor>> list_cursors_;
  std::vector<std::string> reads_;
  std::vector<SavedResult> saves_;
  int failing_lists_ = 0;
  std::set<std::int64_t> failing_saves_;
  std::map<std::string, int> failing_reads_;
};

class RecordingEvents final : public UiEventSink {
 public:
  void emit_event(std::string_view event, std::string payload_json) override {
    const std::lock_guard lock(mutex_);
    events_.push_back(std::string(event) + " " + payload_json);
  }
  std::vector<std::string> events() {
    const std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// Runs the loop on its thread; finish() stops it the way the runtime stop does and joins it.
class IndexerHarness : public ::testing::Test {
 protected:
  void TearDown() override {
    finish();
    EXPECT_THAT(child_processes(), ::testing::IsEmpty());
  }

  std::filesystem::path words_worker() { return fake_worker(folder.path(), "words"); }

  void start(std::optional<std::filesystem::path> worker) {
    auto opened = FileLogger::open_log_file(folder.path(), 1, kDefaultLogBudgetBytes, &clock);
    ASSERT_TRUE(opened.has_value());
    logger = *opened;
    thread = start_ocr_indexer_thread(OcrIndexerContext{std::move(worker), {.response_timeout = std::chrono::seconds(20)},
                                                        queue, stop, archive, logger, semantic, events, clock});
  }

  void finish() {
    if (!thread.joinable()) return;
    request_ocr_indexer_shutdown(*queue);
    thread.join();
  }

  void push(std::int64_t id, std::optional<std::string> bundle_id = std::nullopt,
            std::optional<std::string> app_name = std::nullopt) {
    queue_frame_for_ocr(*queue, "frame-" + std::to_string(id) + ".webp",
                        {id, std::move(bundle_id), std::move(app_name)});
  }

  // The OCR lines of the log, without their time stamps.
  std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    for (const std::string& line : read_lines(logger->current_path())) {
      if (const auto at = line.find("] "); at != std::string::npos && line.find("[OCR]") != std::string::npos) {
        lines.push_back(line.substr(at + 2));
      }
    }
    return lines;
  }

  TempFolder folder;
  std::shared_ptr<OcrQueue> queue = std::make_shared<OcrQueue>();
  std::atomic<bool> stop{false};
  FakeArchive archive;
  std::shared_ptr<FileLogger> logger;
  semantic::SemanticSlot semantic;  // empty: no archive services
  RecordingEvents events;
  ManualClock clock;
  std::thread thread;
};

inline std::string frame_name(std::int64_t id) { return "frame-" + std::to_string(id) + ".webp"; }

}  // namespace vantrel::runtime::testing
