#pragma once
// A fresh folder per test and a real encrypted archive in it.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "vantrel/archive/store.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/common/clock.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::archive::testing {

inline std::array<std::uint8_t, 32> test_key(std::uint8_t seed) {
  std::array<std::uint8_t, 32> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed * 31 + i * 7 + 1);
  return key;
}

// Advances a manual clock in small steps on its own thread until stopped, so that waits on
// the manual clock end without real delays of their own length.
class ClockTicker {
 public:
  explicit ClockTicker(ManualClock& clock, std::chrono::milliseconds step = std::chrono::milliseconds(5))
      : thread_([this, &clock, step] {
          while (!stop_.load()) {
            clock.advance(step);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
        }) {}
  ~ClockTicker() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Quiet periods after foreground reads pass on the manual clock in a few real milliseconds.
    ticker_.emplace(clock_);
    auto created = create_archive(db_path(), key_, clock_);
    ASSERT_TRUE(created) << created.error().display();
    store_.emplace(std::move(*created));
  }
  void TearDown() override {
    store_.reset();
    ticker_.reset();
  }

  // Stores a small frame through the real ingest path and returns its id.
  std::int64_t add_frame(const std::string& name, double start, std::optional<std::string> bundle = "exe:editor",
                         double duration = 0.0, std::optional<std::string> app = std::nullopt) {
    static const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
    static const std::vector<std::uint8_t> thumb = {9, 9, 9};
    NewSnapshot s;
    s.filename = name;
    s.data = data;
    s.thumbnail = thumb;
    s.start_time = start;
    s.duration = duration;
    if (bundle) s.bundle_id = *bundle;
    if (app) s.app_name_at_capture = *app;
    auto r = insert_snapshot(*store_, s);
    EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error().display());
    return r ? r->snapshot_id : -1;
  }

  [[nodiscard]] std::filesystem::path db_path() const { return folder_ / "vantrel.db"; }
  ArchiveStore& store() { return *store_; }

  // Runs SQL on the write connection, outside the coordinator (fixtures and recounts).
  void exec(const std::string& sql) {
    auto state = store_->lock_write_state();
    auto r = state->write_connection.execute_batch(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().message;
  }
  std::int64_t query_int(const std::string& sql) {
    auto state = store_->lock_write_state();
    auto r = state->write_connection.query_int(sql);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message);
    return r ? *r : -1;
  }
  std::string query_text(const std::string& sql) {
    auto state = store_->lock_write_state();
    auto r = state->write_connection.query_text(sql);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message);
    return r ? *r : std::string();
  }
  // The engine's error text for SQL expected to fail, or "" when it succeeded.
  std::string exec_error(const std::string& sql) {
    auto state = store_->lock_write_state();
    auto r = state->write_connection.execute_batch(sql);
    return r ? std::string() : r.error().message;
  }

  const ::vantrel::testing::TempFolder temp_{"vantrel-archive"};
  const std::filesystem::path& folder_ = temp_.path();
  std::array<std::uint8_t, 32> key_ = test_key(1);
  ManualClock clock_;
  std::optional<ClockTicker> ticker_;
  std::optional<ArchiveStore> store_;
};

}  // namespace vantrel::archive::testing
