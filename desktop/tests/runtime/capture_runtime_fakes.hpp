#pragma once
// A whole capture runtime started by `start_capture_runtime` on the capture and attribution
// fakes (each on a thread of its own), a real encrypted archive and log file, the manual clock,
// and fakes of the power read, the retention services and the speech engine that note every
// call. Scheduler turns are driven by signals, so the clock moves only when a test moves it.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "frame_ingress_fakes.hpp"
#include "runtime_context.hpp"
#include "vantrel/runtime/capture_runtime.hpp"
#include "vantrel/records/events.hpp"
#include "vantrel/testing/eventually.hpp"

namespace vantrel::runtime::testing {

// What the power read answers; counts the reads.
class FakePower {
 public:
  std::optional<platform::SystemPowerStatus> read() {
    std::lock_guard guard(mutex_);
    ++reads_;
    return status_;
  }
  void set(std::optional<platform::SystemPowerStatus> status) {
    std::lock_guard guard(mutex_);
    status_ = status;
  }
  int reads() {
    std::lock_guard guard(mutex_);
    return reads_;
  }

 private:
  std::mutex mutex_;
  std::optional<platform::SystemPowerStatus> status_ = platform::SystemPowerStatus{true, false, false};
  int reads_ = 0;
};

// Notes the `now` of every turn (the speech step comes once per turn).
class FakeSpeech final : public IdleSpeechModel {
 public:
  void unload_idle_speech_model(std::int64_t now) override {
    std::lock_guard guard(mutex_);
    turns_.push_back(now);
    changed_.notify_all();
  }
  bool wait_for_turn_at(std::int64_t now) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kBound, [&] { return !turns_.empty() && turns_.back() >= now; });
  }
  std::vector<std::int64_t> turns() {
    std::lock_guard guard(mutex_);
    return turns_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::int64_t> turns_;
};

class FakeRetention final : public SchedulerRetention {
 public:
  class Review final : public RetentionReview {
   public:
    Review(std::uint64_t snapshots, std::uint64_t usage) : snapshots_(snapshots), usage_(usage) {}
    [[nodiscard]] std::uint64_t candidate_snapshots() const override { return snapshots_; }
    [[nodiscard]] std::uint64_t candidate_app_usage() const override { return usage_; }

   private:
    std::uint64_t snapshots_;
    std::uint64_t usage_;
  };

  std::optional<std::uint64_t> resume_interrupted_cleanup() override {
    note("resume");
    return resumed;
  }
  std::unique_ptr<RetentionReview> review_finite_retention(double cutoff_unix_secs) override {
    {
      std::lock_guard guard(mutex_);
      cutoffs_.push_back(cutoff_unix_secs);
    }
    note("review");
    if (!candidates) return nullptr;
    return std::make_unique<Review>(candidates->first, candidates->second);
  }
  std::optional<RetentionDeletion> apply_reviewed_retention(const RetentionReview& review) override {
    note("apply " + std::to_string(review.candidate_snapshots()));
    return deletion;
  }
  void apply_storage_cap(std::uint64_t cap_bytes) override { note("cap " + std::to_string(cap_bytes)); }
  std::mutex& maintenance_lock() override { return maintenance_lock_; }
  std::optional<CompactionWork> run_storage_compaction() override {
    // Another thread tries the lock: it must be held by the caller.
    const bool held = std::async(std::launch::async, [this] {
                        if (!maintenance_lock_.try_lock()) return true;
                        maintenance_lock_.unlock();
                        return false;
                      }).get();
    note(held ? "compact under lock" : "compact without lock");
    return compaction;
  }

  std::vector<std::string> calls() {
    std::lock_guard guard(mutex_);
    return calls_;
  }
  std::vector<double> cutoffs() {
    std::lock_guard guard(mutex_);
    return cutoffs_;
  }
  bool wait_for_calls(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kBound, [&] { return calls_.size() >= count; });
  }

  // Set before the runtime starts.
  std::optional<std::uint64_t> resumed;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> candidates = std::pair<std::uint64_t, std::uint64_t>{0, 0};
  std::optional<RetentionDeletion> deletion = RetentionDeletion{};
  std::optional<CompactionWork> compaction = CompactionWork{};

 private:
  void note(std::string call) {
    std::lock_guard guard(mutex_);
    calls_.push_back(std::move(call));
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::vector<double> cutoffs_;
  std::mutex maintenance_lock_;
};

// The event monitor: keeps the runtime's handler for the test to deliver events through,
// notes the hotkeys and the stop, and answers with the status the test sets.
class FakeEventMonitor final : public RuntimeEventMonitor {
 public:
  struct Record {
    std::mutex mutex;
    platform::PlatformEventHandler handler;
    std::vector<std::pair<std::optional<platform::HotkeyBinding>, std::optional<platform::HotkeyBinding>>> hotkeys;
    int stops = 0;
    platform::EventMonitorStatus status{platform::EventMonitorState::Running, std::nullopt, std::nullopt};
  };
  explicit FakeEventMonitor(std::shared_ptr<Record> record) : record_(std::move(record)) {}
  void set_hotkeys(std::optional<platform::HotkeyBinding> timeline, std::optional<platform::HotkeyBinding> note) override {
    std::lock_guard guard(record_->mutex);
    record_->hotkeys.emplace_back(timeline, note);
  }
  void stop() override {
    std::lock_guard guard(record_->mutex);
    ++record_->stops;
    record_->handler.reset();  // as the real one, no event after the stop
  }
  [[nodiscard]] platform::EventMonitorStatus status() const override {
    std::lock_guard guard(record_->mutex);
    return record_->status;
  }

 private:
  std::shared_ptr<Record> record_;
};

// The names the system gives this process's threads.
inline std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator task("/proc/self/task", ec), end; !ec && task != end; task.increment(ec)) {
    std::ifstream comm(task->path() / "comm");
    std::string name;
    if (std::getline(comm, name)) names.push_back(name);
  }
  return names;
}

inline bool thread_running(std::string_view name) {
  for (const std::string& running : thread_names()) {
    if (running == name) return true;
  }
  return false;
}

class RuntimeFixture {
 public:
  static constexpr std::uint64_t kSeen = 10'000'000'000;

  RuntimeFixture() {
    auto opened = FileLogger::open_log_file(archive.folder(), 1, kDefaultLogBudgetBytes, &clock);
    if (!opened) throw std::runtime_error(opened.error());
    logger = *opened;
    pauses = recording::load_timed_pause(archive.folder() / "timed_pause.json");
    const std::int64_t now = clock.unix_seconds_whole();
    gate.apply_bootstrap_state(now, {true, true}, *pauses);
    gate.mark_archive_ready(now);
    attributor->set_foreground("exe:editor", 1, kSeen);
  }

  RuntimeStartRequest request() {
    RuntimePlatform machine;
    machine.make_capture_backend = [this] { return backend; };
    machine.attributor = attributor;
    machine.read_power_status = [this] { return power.read(); };
    machine.start_event_monitor = [this](platform::PlatformEventHandler handler)
        -> Result<std::unique_ptr<RuntimeEventMonitor>, std::string> {
      if (monitor_start_error) return fail(*monitor_start_error);
      {
        std::lock_guard guard(monitor->mutex);
        monitor->handler = std::move(handler);
      }
      return std::unique_ptr<RuntimeEventMonitor>(std::make_unique<FakeEventMonitor>(monitor));
    };
    machine.register_url_handler = [this](const std::filesystem::path& program) {
      std::lock_guard guard(url_registrations_mutex);
      url_registrations.push_back(program);
    };
    machine.executable = executable;
    machine.program_to_start = program_to_start;
    return RuntimeStartRequest{
        .capability = {},
        .archive = archive.store(),
        .exclusions = exclusions,
        .gate = gate,
        .timed_pause = pauses,
        .policy = policy,
        .timeline_chord = std::nullopt,
        .note_chord = std::nullopt,
        .logger = logger,
        .events = events,
        .maintenance_limits = [this] { return limits; },
        .retention = retention,
        .speech = speech,
        .semantic = nullptr,
        .deep_links = deep_links,
        .platform = std::move(machine),
        .clock = &clock,
    };
  }

  // Starts the runtime and waits until the scheduler has finished its own start and a turn.
  void start() {
    runtime = start_capture_runtime(request());
    ASSERT_TRUE(runtime);
    settle();
  }

  // Moves the clock on by `seconds`, signals the scheduler and waits until the turn that sees
  // the new time has ended: the next turn has begun (its power read). Nothing else moves the
  // clock meanwhile, so that next turn finds nothing new to do.
  void turn_after(std::chrono::seconds seconds) {
    clock.advance(seconds);
    const std::int64_t now = clock.unix_seconds_whole();
    runtime->context()->services().scheduler->notify();
    ASSERT_TRUE(speech->wait_for_turn_at(now)) << "no scheduler turn at " << now;
    settle();
  }

  // Signals the scheduler and waits until a turn begins after the signal (its power read).
  void settle() {
    const int reads = power.reads();
    runtime->context()->services().scheduler->notify();
    ASSERT_TRUE(vantrel::testing::eventually([&] { return power.reads() > reads; }, kBound));
  }

  // Hands the stream one frame taken now; true once it was handled.
  bool deliver_frame(std::vector<std::uint8_t> pixels, std::uint32_t width = 160, std::uint32_t height = 90) {
    const auto captured = static_cast<std::uint64_t>(clock.monotonic_ns()) + kSeen;
    return backend->deliver(make_frame(1, captured, std::move(pixels), width, height));
  }

  // Delivers one event as the monitor's thread would.
  void deliver(platform::PlatformEvent event) {
    platform::PlatformEventHandler handler;
    {
      std::lock_guard guard(monitor->mutex);
      handler = monitor->handler;
    }
    ASSERT_TRUE(handler) << "no running event monitor";
    (*handler)(std::move(event));
  }

  std::optional<recording::RecordingBlocker> blocker() { return gate.evaluate_recording_gate(clock.unix_seconds_whole()); }
  std::size_t state_events() { return events->payloads_of(records::kRuntimeStateChangedEvent).size(); }
  std::vector<std::string> log_lines() { return read_lines(logger->current_path()); }
  bool streaming() { return runtime->stream().stream_running.load(); }

  TestArchive archive;
  ManualClock clock{1'750'000'000'000'000'000};
  recording::RecordingGate gate = recording::new_recording_gate();
  std::shared_ptr<recording::TimedPauseStore> pauses;
  std::shared_ptr<recording::ExclusionRegistry> exclusions = recording::new_exclusion_registry();
  std::shared_ptr<FileLogger> logger;
  std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
  std::shared_ptr<FakeAttributor> attributor = std::make_shared<FakeAttributor>();
  std::shared_ptr<FakeCaptureBackend> backend = std::make_shared<FakeCaptureBackend>();
  std::shared_ptr<FakeSpeech> speech = std::make_shared<FakeSpeech>();
  std::shared_ptr<FakeRetention> retention = std::make_shared<FakeRetention>();
  FakePower power;
  CapturePolicy policy;
  MaintenanceLimits limits;
  // No worker beside it unless a test puts one there.
  std::optional<std::filesystem::path> executable = archive.folder() / "bin" / "vantrel-desktop";
  // As if run from an application image: what a link starts is not the running file.
  std::optional<std::filesystem::path> program_to_start = archive.folder() / "Applications" / "Vantrel.AppImage";
  std::shared_ptr<FakeEventMonitor::Record> monitor = std::make_shared<FakeEventMonitor::Record>();
  std::optional<std::string> monitor_start_error;
  std::mutex url_registrations_mutex;
  std::vector<std::filesystem::path> url_registrations;
  std::shared_ptr<DeepLinkEndpoint> deep_links;
  std::shared_ptr<CaptureRuntime> runtime;
};

}  // namespace vantrel::runtime::testing
