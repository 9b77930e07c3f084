#pragma once
// Fakes of the capture backend and of foreground attribution that run on threads of their
// own, as the real ones do, a real encrypted archive in a fresh folder, and frame pictures.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frame_ingress_attribution.hpp"
#include "keyframe.hpp"
#include "ocr_queue.hpp"
#include "runtime_test_support.hpp"
#include "vantrel/runtime/capture_reconcile.hpp"
#include "vantrel/runtime/frame_ingress.hpp"
#include "vantrel/archive/store.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/common/clock.hpp"
#include "vantrel/common/logging.hpp"
#include "vantrel/platform/attribution.hpp"
#include "vantrel/platform/capture.hpp"
#include "vantrel/recording/recording_gate.hpp"
#include "vantrel/recording/timed_pause.hpp"

namespace vantrel::runtime::testing {

// Every wait in these tests has this bound; none is expected to come near it.
inline constexpr std::chrono::seconds kBound{20};

// A captured picture: a diagonal pattern, never blank, varied by `seed`.
inline std::vector<std::uint8_t> pattern_pixels(std::uint32_t width, std::uint32_t height, int seed = 0) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
      p[0] = static_cast<std::uint8_t>(40 + (x * 3 + y + seed * 17) % 160);
      p[1] = static_cast<std::uint8_t>(60 + (y * 2 + seed * 29) % 120);
      p[2] = static_cast<std::uint8_t>(80 + (x + seed * 7) % 100);
      p[3] = 255;
    }
  }
  return rgba;
}

inline platform::CapturedFrame make_frame(std::uint64_t display, std::uint64_t timestamp_ns,
                                          std::vector<std::uint8_t> pixels, std::uint32_t width,
                                          std::uint32_t height) {
  return platform::CapturedFrame{std::move(pixels), display, timestamp_ns, width, height};
}

// The screen capturer: start runs a capture thread that delivers the frames a test hands it.
class FakeCaptureBackend final : public platform::ScreenCaptureBackend {
 public:
  struct Start {
    std::uint64_t monitor = 0;
    std::uint32_t fps = 0;
    friend bool operator==(const Start&, const Start&) = default;
  };

  ~FakeCaptureBackend() override { (void)stop_screen_capture(); }

  bool is_input_desktop_accessible() override { return true; }

  Result<std::vector<platform::CaptureMonitor>, platform::CaptureError> list_capture_monitors() override {
    std::lock_guard guard(mutex_);
    return monitors_;
  }

  Result<void, platform::CaptureError> start_screen_capture(std::uint64_t monitor_id, std::uint32_t fps,
                                                            platform::FrameCallback on_frame) override {
    (void)stop_screen_capture();
    std::lock_guard guard(mutex_);
    starts_.push_back({monitor_id, fps});
    if (start_error_) return fail(*start_error_);
    stopping_ = false;
    ended_ = false;
    running_ = true;
    ++session_;
    thread_ = std::thread([this, on_frame] { run(on_frame); });
    return {};
  }

  Result<void, platform::CaptureError> stop_screen_capture() override {
    std::thread capture;
    {
      std::lock_guard guard(mutex_);
      if (!thread_.joinable()) return {};
      ++stops_;
      stopping_ = true;
      capture = std::move(thread_);
    }
    changed_.notify_all();
    capture.join();
    std::lock_guard guard(mutex_);
    running_ = false;
    queued_ -= pending_.size();  // frames of the ended session are never delivered
    pending_.clear();
    changed_.notify_all();
    return {};
  }

  platform::CaptureSessionStatus capture_session_status() override {
    std::lock_guard guard(mutex_);
    if (ended_) return {platform::CaptureSessionState::Ended, end_reason_};
    return {running_ ? platform::CaptureSessionState::Running : platform::CaptureSessionState::Idle, std::nullopt};
  }

  void set_monitors(Result<std::vector<platform::CaptureMonitor>, platform::CaptureError> monitors) {
    std::lock_guard guard(mutex_);
    monitors_ = std::move(monitors);
  }
  void fail_starts_with(std::optional<platform::CaptureError> error) {
    std::lock_guard guard(mutex_);
    start_error_ = std::move(error);
  }
  // The capture thread gives up on its own, as on a lost display.
  void end_session_on_its_own(
      platform::CaptureError reason = platform::CaptureError{platform::CaptureErrorKind::DisplayDisconnected, {}}) {
    {
      std::lock_guard guard(mutex_);
      ended_ = true;
      end_reason_ = std::move(reason);
    }
    changed_.notify_all();
  }

  // Hands one frame to the capture thread; true once the frame callback has returned.
  bool deliver(platform::CapturedFrame frame) {
    std::unique_lock lock(mutex_);
    if (!running_ || ended_) return false;
    const std::uint64_t ticket = ++queued_;
    const std::uint64_t session = session_;
    pending_.push_back(std::move(frame));
    changed_.notify_all();
    const auto settled = [&] { return delivered_ >= ticket || session_ != session || !running_; };
    return changed_.wait_for(lock, kBound, settled) && session_ == session && delivered_ >= ticket;
  }
  // Hands a frame over without waiting for it.
  void deliver_later(platform::CapturedFrame frame) {
    std::lock_guard guard(mutex_);
    ++queued_;
    pending_.push_back(std::move(frame));
    changed_.notify_all();
  }

  std::vector<Start> starts() {
    std::lock_guard guard(mutex_);
    return starts_;
  }
  int stops() {
    std::lock_guard guard(mutex_);
    return stops_;
  }
  std::uint64_t delivered() {
    std::lock_guard guard(mutex_);
    return delivered_;
  }

 private:
  void run(const platform::FrameCallback& on_frame) {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || ended_ || !pending_.empty(); });
      if (stopping_ || ended_) return;
      platform::CapturedFrame frame = std::move(pending_.front());
      pending_.pop_front();
      lock.unlock();
      (*on_frame)(std::move(frame));
      lock.lock();
      ++delivered_;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  Result<std::vector<platform::CaptureMonitor>, platform::CaptureError> monitors_ =
      std::vector<platform::CaptureMonitor>{{1, 1920, 1080, 1000, true}};
  std::optional<platform::CaptureError> start_error_;
  std::vector<Start> starts_;
  int stops_ = 0;
  std::thread thread_;
  bool running_ = false;
  bool stopping_ = false;
  bool ended_ = false;
  std::optional<platform::CaptureError> end_reason_;
  std::deque<platform::CapturedFrame> pending_;
  std::uint64_t session_ = 0;
  std::uint64_t queued_ = 0;
  std::uint64_t delivered_ = 0;
};

// Foreground attribution answered by a window-system thread of its own. A test sets what is
// in front; `hold` keeps the next answer back until `release`.
class FakeAttributor final : public platform::ForegroundAttributor {
 public:
  FakeAttributor() : thread_([this] { serve(); }) {}
  ~FakeAttributor() override {
    {
      std::lock_guard guard(mutex_);
      quit_ = true;
      held_ = false;
    }
    changed_.notify_all();
    thread_.join();
  }

  platform::AttributionSnapshot attribution_snapshot(std::optional<std::uint64_t>) override {
    std::promise<platform::AttributionSnapshot> answer;
    std::future<platform::AttributionSnapshot> result = answer.get_future();
    {
      std::lock_guard guard(mutex_);
      requests_.push_back(std::move(answer));
    }
    changed_.notify_all();
    if (result.wait_for(kBound) != std::future_status::ready) return {};
    return result.get();
  }

  void set_foreground(std::optional<std::string> app_id, std::optional<std::uint64_t> monitor,
                      std::uint64_t taken_at_ns, std::vector<std::string> visible = {}, bool protected_unknown = false) {
    platform::AttributionSnapshot snapshot;
    snapshot.monitor = monitor;
    snapshot.captured_at_ns = taken_at_ns;
    snapshot.protected_or_unknown = protected_unknown;
    if (app_id) {
      snapshot.foreground = platform::AttributedApp{*app_id, "Name of " + *app_id, std::nullopt, 42};
      snapshot.visible_apps.push_back(*snapshot.foreground);
    }
    for (std::string& id : visible) snapshot.visible_apps.push_back({std::move(id), "other", std::nullopt, 43});
    std::lock_guard guard(mutex_);
    snapshot_ = std::move(snapshot);
  }

  void hold() {
    std::lock_guard guard(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard guard(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  // Waits until a snapshot is being asked for and held back.
  bool wait_until_asked_while_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kBound, [&] { return held_ && !requests_.empty(); });
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return quit_ || (!held_ && !requests_.empty()); });
      if (quit_) return;
      while (!requests_.empty()) {
        requests_.front().set_value(snapshot_);
        requests_.pop_front();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::promise<platform::AttributionSnapshot>> requests_;
  platform::AttributionSnapshot snapshot_;
  bool held_ = false;
  bool quit_ = false;
  std::thread thread_;
};

class RecordingEventSink final : public UiEventSink {
 public:
  void emit_event(std::string_view event, std::string payload) override {
    std::lock_guard guard(mutex_);
    events_.emplace_back(std::string(event), std::move(payload));
  }
  std::vector<std::pair<std::string, std::string>> events() {
    std::lock_guard guard(mutex_);
    return events_;
  }
  std::vector<std::string> payloads_of(std::string_view event) {
    std::vector<std::string> out;
    for (auto& [name, payload] : events()) {
      if (name == event) out.push_back(payload);
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// A real encrypted archive in a fresh folder, removed afterwards.
class TestArchive {
 public:
  TestArchive() {
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 11 + 3);
    auto created = archive::create_archive(folder_.path() / "vantrel.db", key);
    if (!created) throw std::runtime_error("archive: " + created.error().display());
    store_.emplace(std::move(*created));
  }

  [[nodiscard]] const archive::ArchiveStore& store() const { return *store_; }
  [[nodiscard]] const std::filesystem::path& folder() const { return folder_.path(); }

  // Every frame write fails inside the database from now on, as on a full disk.
  void refuse_frame_writes() {
    run("CREATE TEMP TRIGGER refuse_frames BEFORE INSERT ON snapshot_index "
        "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
  }
  void accept_frame_writes() { run("DROP TRIGGER IF EXISTS temp.refuse_frames"); }

  // The database cannot grow from now on, as on a full disk: the engine itself answers that the
  // database or disk is full. (It keeps the bound at the present size.)
  void fill_storage() { run("PRAGMA max_page_count = 1"); }
  void free_storage() { run("PRAGMA max_page_count = 1073741823"); }

  std::int64_t count(const std::string& sql) {
    auto state = store_->lock_write_state();
    auto r = state->write_connection.query_int(sql);
    return r ? *r : -1;
  }
  std::string text(const std::string& sql) {
    auto state = store_->lock_write_state();
    auto r = state->write_connection.query_text(sql);
    return r ? *r : std::string("<error>");
  }

 private:
  void run(const std::string& sql) {
    auto state = store_->lock_write_state();
    auto r = state->write_connection.execute_batch(sql);
    if (!r) throw std::runtime_error(sql + ": " + r.error().message);
  }

  TempFolder folder_{"vantrel-ingress"};
  std::optional<archive::ArchiveStore> store_;  // closed before its folder is removed
};

inline bool any_line_ends_with(const std::vector<std::string>& lines, std::string_view tail) {
  for (const std::string& line : lines) {
    if (line.ends_with(tail)) return true;
  }
  return false;
}

inline std::size_t lines_containing(const std::vector<std::string>& lines, std::string_view part) {
  std::size_t n = 0;
  for (const std::string& line : lines) n += line.find(part) != std::string::npos ? 1 : 0;
  return n;
}

// A capture runtime's stream half on the fakes, a real archive and a real log file, with a
// gate that lets recording go on.
class RuntimeHarness {
 public:
  static constexpr std::uint64_t kSeen = 10'000'000'000;  // capture-clock time of the first look

  RuntimeHarness() {
    auto logger = FileLogger::open_log_file(archive.folder(), 0, kDefaultLogBudgetBytes, &clock);
    if (!logger) throw std::runtime_error(logger.error());
    logger_ = *logger;
    pauses_ = recording::load_timed_pause(archive.folder() / "timed_pause.json");
    const std::int64_t now = clock.unix_seconds_whole();
    gate.apply_bootstrap_state(now, {true, true}, *pauses_);
    gate.mark_archive_ready(now);

    FrameIngressServices services{
        .capability = {},
        .stop_flag = stop_flag,
        .keyframes = std::make_shared<KeyframeState>(archive.store(), gate.frame_admission(), attribution, clock),
        .state_dirty = state_dirty,
        .exclusions = exclusions,
        .target_monitor = target_monitor,
        .scheduler = scheduler,
        .ocr_queue = ocr_queue,
        .battery = battery,
        .policy = policy,
        .gate = gate,
        .attribution = attribution,
        .events = events,
        .attributor = attributor,
        .logger = logger_,
        .clock = &clock,
    };
    runtime = std::make_shared<CaptureStreamRuntime>(std::move(services), backend);
  }
  ~RuntimeHarness() {
    stop_flag->store(true);
    reconcile_capture_stream(*runtime, false);
  }

  // Recording allowed and the stream running on monitor 1; the editor in front since kSeen.
  void start_recording_editor() {
    attributor->set_foreground("exe:editor", 1, kSeen);
    reconcile_capture_stream(*runtime, false);
    ASSERT_TRUE(runtime->stream_running.load());
    // The first frame only brings the attribution in.
    ASSERT_TRUE(deliver(kSeen + 1));
  }

  bool deliver(std::uint64_t captured_ns, int picture = 0, std::uint64_t display = 1) {
    return backend->deliver(make_frame(display, captured_ns, pattern_pixels(160, 90, picture), 160, 90));
  }

  std::vector<std::string> log_lines() { return read_lines(logger_->current_path()); }
  std::int64_t saved_frames() { return archive.count("SELECT COUNT(*) FROM snapshot_index"); }
  std::optional<recording::RecordingBlocker> blocker() { return gate.evaluate_recording_gate(clock.unix_seconds_whole()); }

  TestArchive archive;
  ManualClock clock{1'750'000'000'000'000'000};
  recording::RecordingGate gate = recording::new_recording_gate();
  std::shared_ptr<std::atomic<bool>> stop_flag = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> state_dirty = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<recording::ExclusionRegistry> exclusions = recording::new_exclusion_registry();
  std::shared_ptr<TargetMonitor> target_monitor = std::make_shared<TargetMonitor>();
  std::shared_ptr<SchedulerSignal> scheduler = std::make_shared<SchedulerSignal>();
  std::shared_ptr<OcrQueue> ocr_queue = std::make_shared<OcrQueue>();
  std::shared_ptr<SharedBatteryState> battery = std::make_shared<SharedBatteryState>();
  std::shared_ptr<SharedCapturePolicy> policy = std::make_shared<SharedCapturePolicy>();
  std::shared_ptr<CaptureAttributionState> attribution = std::make_shared<CaptureAttributionState>();
  std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
  std::shared_ptr<FakeAttributor> attributor = std::make_shared<FakeAttributor>();
  std::shared_ptr<FakeCaptureBackend> backend = std::make_shared<FakeCaptureBackend>();
  std::shared_ptr<CaptureStreamRuntime> runtime;

 private:
  std::shared_ptr<FileLogger> logger_;
  std::shared_ptr<recording::TimedPauseStore> pauses_;
};

}  // namespace vantrel::runtime::testing
