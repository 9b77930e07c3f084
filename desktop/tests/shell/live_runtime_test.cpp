// The live runtime as the shell starts, stops and quits it: over a real state with a real
// SQLCipher archive, on a capture backend that only notes its starts and an empty foreground.

#include "vantrel/shell/live_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "live_runtime_fakes.hpp"
#include "scripted_secret_store.hpp"
#include "semantic_package.hpp"
#include "shell_test_support.hpp"
#include "vantrel/archive/notes.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/recording/frame_codec.hpp"
#include "vantrel/runtime/background_loops.hpp"
#include "vantrel/semantic/indexing.hpp"
#include "vantrel/semantic/services.hpp"
#include "vantrel/testing/eventually.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::shell {
namespace {

using Blocker = recording::RecordingBlocker::Kind;

using testing::NoEvents;
using testing::NotingCaptureBackend;
using testing::ScriptedForeground;

class LiveRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::use_home(home_.path());
    state_ = DesktopAppState::create(home_.path() / "data", testing::services_with(secrets_, &clock_));
    ASSERT_TRUE(state_->archive.get());
    state_->settings.write([](DesktopSettings& s) { s.onboarding_complete = true; });
    state_->recording_gate.set_onboarded(now(), true);
  }
  void TearDown() override { stop_live_runtime(*state_); }

  // The platform of one start; counts how many were made.
  std::function<runtime::RuntimePlatform()> platform() {
    return [this] {
      ++platforms_made_;
      runtime::RuntimePlatform machine;
      machine.make_capture_backend = [this] { return backend_; };
      machine.attributor = std::make_shared<ScriptedForeground>();
      machine.read_power_status = [] { return platform::SystemPowerStatus{true, false, false}; };
      machine.executable = home_.path() / "bin" / "vantrel-desktop";
      return machine;
    };
  }
  void start() { start_live_runtime(state_, std::make_shared<NoEvents>(), platform()); }
  std::int64_t now() { return state_->clock.unix_seconds_whole(); }

  // A frame of `age_secs` before now, with a voice note whose audio file lies in the data root.
  void store_frame_with_voice_note(const std::string& name, double age_secs) {
    const std::vector<std::uint8_t> rgba(64 * 48 * 4, 200);
    auto encoded = recording::encode_frame(rgba, 64, 48, recording::CaptureQuality::Standard);
    ASSERT_TRUE(encoded.has_value());
    const std::string filename = name + ".webp";
    archive::NewSnapshot snapshot;
    snapshot.filename = filename;
    snapshot.data = encoded->webp;
    snapshot.thumbnail = encoded->thumbnail_jpeg;
    snapshot.start_time = clock_.unix_seconds() - age_secs;
    snapshot.duration = 2.0;
    const archive::ArchiveStore store = *state_->archive.get();
    auto inserted = archive::insert_snapshot(store, snapshot);
    ASSERT_TRUE(inserted.has_value()) << inserted.error().display();
    archive::NewNote note;
    note.audio_filename = audio_name(name);
    note.created_at = snapshot.start_time;
    note.audio_key_generation = 1;
    note.segment_filename = filename;
    ASSERT_TRUE(archive::create_note(store, note).has_value());
    std::filesystem::create_directories(audio_folder());
    vantrel::testing::put_file(audio_folder() / audio_name(name), std::vector<std::uint8_t>(64, 1));
    ASSERT_TRUE(std::filesystem::exists(audio_folder() / audio_name(name)));
  }
  static std::string audio_name(const std::string& frame) {
    return "voice_" + std::string(32 - frame.size(), '0') + frame + ".vtaudio";
  }
  std::filesystem::path audio_folder() const { return state_->data_root.get() / "audio"; }
  // The stored frame's text, saved and indexed for meaning as the OCR loop does it: one chunk.
  void index_text(const std::string& name, const std::string& text) {
    const archive::ArchiveStore store = *state_->archive.get();
    const std::int64_t id = [&] {
      auto state = store.lock_write_state();
      return state->write_connection.query_int("SELECT id FROM snapshot_index WHERE filename = '" + name + ".webp'")
          .value_or(-1);
    }();
    const std::vector<archive::TextRegion> words = {{text, 0.1, 0.5, 0.6, 0.03}};
    ASSERT_TRUE(archive::save_ocr_result(store, id, text, words, clock_.unix_seconds()));
    const std::shared_lock slot(state_->semantic.lock);
    const auto indexed = semantic::index_snapshot_text(*state_->semantic.services, id, words, text);
    ASSERT_TRUE(indexed) << indexed.error().message;
  }
  std::size_t indexed_vectors() const {
    const std::shared_lock slot(state_->semantic.lock);
    return state_->semantic.services->index->is_complete() ? state_->semantic.services->index->size() : 0;
  }
  // The first maintenance comes more than 299 s after the scheduler started; the manual clock
  // moves only here, so it is moved until the run leaves `count` frames.
  bool maintenance_leaves_frames(std::int64_t count) {
    return vantrel::testing::eventually(
        [&] {
          clock_.advance(std::chrono::seconds(301));
          return frames() == count;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(200));
  }
  std::int64_t frames() {
    auto state = state_->archive.get()->lock_write_state();
    return state->write_connection.query_int("SELECT COUNT(*) FROM snapshot_index").value_or(-1);
  }

  ManualClock clock_;
  vantrel::testing::TempFolder home_{"vantrel-live-runtime"};
  std::shared_ptr<testing::ScriptedSecretStore> secrets_ = std::make_shared<testing::ScriptedSecretStore>();
  std::shared_ptr<DesktopAppState> state_;
  std::shared_ptr<NotingCaptureBackend> backend_ = std::make_shared<NotingCaptureBackend>();
  std::atomic<int> platforms_made_{0};
};

TEST_F(LiveRuntime, StartsOnceFromTheSettingsAndStopsOnce) {
  state_->settings.write([](DesktopSettings& s) {
    s.recording_mode = "passive";
    s.recording_quality = "high";
    s.battery_saver_policy = "off";
  });
  start();
  const std::shared_ptr<runtime::CaptureRuntime> running = state_->runtime.get();
  ASSERT_TRUE(running);
  EXPECT_TRUE(backend_->running.load());
  EXPECT_EQ(backend_->started_fps.load(), 3u);
  EXPECT_EQ(running->stream().ingress.policy->policy,
            (runtime::CapturePolicy{recording::CaptureQuality::High, recording::CaptureMode::Passive,
                                    recording::kBatteryPolicyOff}));

  start();
  EXPECT_EQ(state_->runtime.get(), running) << "starting twice is harmless";
  EXPECT_EQ(platforms_made_.load(), 1);

  stop_live_runtime(*state_);
  EXPECT_FALSE(state_->runtime.get());
  EXPECT_FALSE(backend_->running.load());
  EXPECT_EQ(state_->recording_gate.evaluate_recording_gate(now())->kind, Blocker::Shutdown);
  stop_live_runtime(*state_);  // no runtime: nothing to do
}

TEST_F(LiveRuntime, ConcurrentStartsLeaveOneRuntime) {
  for (int round = 0; round < 20; ++round) {
    stop_live_runtime(*state_);
    state_->recording_gate.mark_archive_ready(now());
    platforms_made_ = 0;
    std::barrier together(2);
    auto starter = [&] {
      together.arrive_and_wait();
      start();
    };
    std::thread first(starter);
    std::thread second(starter);
    first.join();
    second.join();
    ASSERT_TRUE(state_->runtime.get());
    ASSERT_EQ(platforms_made_.load(), 1) << "round " << round;
  }
}

TEST_F(LiveRuntime, NoRuntimeWithoutAnArchiveUntilItOpens) {
  std::optional<archive::ArchiveStore> store = state_->archive.get();
  state_->archive.set(std::nullopt);
  start();
  EXPECT_FALSE(state_->runtime.get());
  EXPECT_EQ(platforms_made_.load(), 0);

  // The archive comes back (a retry): the next start starts exactly one runtime.
  start_archive_services(*state_, std::move(*store));
  start();
  start();
  EXPECT_TRUE(state_->runtime.get());
  EXPECT_EQ(platforms_made_.load(), 1);
  EXPECT_TRUE(backend_->running.load());
}

TEST_F(LiveRuntime, QuittingDiscardsAVoiceRecordingStopsTheRuntimeAndExitsWithZero) {
  start();
  ASSERT_TRUE(state_->voice_recorder->start_voice_capture());
  ASSERT_TRUE(state_->voice_recorder->is_recording());
  std::vector<int> exits;
  handle_quit_app(*state_, [&](int code) {
    EXPECT_FALSE(state_->runtime.get()) << "the runtime is down before the exit";
    exits.push_back(code);
  });
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_FALSE(state_->voice_recorder->is_recording());
  EXPECT_FALSE(backend_->running.load());
}

// An installed update that asks for a restart stops the runtime, answers, then ends the program
// with 0 after the delay; one that does not leaves everything running.
TEST_F(LiveRuntime, AnUpdateThatAsksForARestartEndsTheProgramAfterTheDelay) {
  start();
  struct Exit {
    std::atomic<int> code{-1};
    std::atomic<std::int64_t> after_ns{0};
  };
  const auto exit = std::make_shared<Exit>();
  const std::int64_t start_ns = clock_.monotonic_ns();
  const auto record = [this, exit, start_ns](int code) {
    exit->after_ns = clock_.monotonic_ns() - start_ns;
    exit->code = code;
  };

  end_after_update_install(*state_, updater::UpdateInstallResult{.applied = false, .should_exit = false}, record);
  EXPECT_TRUE(state_->runtime.get()) << "a saved package ends nothing";

  end_after_update_install(*state_, updater::UpdateInstallResult{.applied = true, .should_exit = true}, record);
  EXPECT_FALSE(state_->runtime.get()) << "the runtime is down before the answer";
  EXPECT_FALSE(backend_->running.load());
  ASSERT_TRUE(vantrel::testing::eventually([&] { return exit->code.load() != -1; }, std::chrono::seconds(30)));
  EXPECT_EQ(exit->code.load(), 0);
  EXPECT_EQ(exit->after_ns.load(), std::chrono::nanoseconds(runtime::kUpdateInstallExitDelay).count());
}

// The scheduler reaches the real retention: frames older than the retention period go with the
// audio files of their voice notes, from the data root of the time; the newer ones stay.
class LiveRetention : public LiveRuntime, public ::testing::WithParamInterface<bool> {};

TEST_P(LiveRetention, DeletesOldFramesAndTheAudioOfTheirNotes) {
  state_->settings.write([](DesktopSettings& s) { s.retention_days = 1; });
  store_frame_with_voice_note("old", 3 * 86400.0);
  store_frame_with_voice_note("new", 3600.0);
  start();
  if (GetParam()) {
    // As a move of the data root leaves it: the files copied, the old folder kept, the runtime on.
    const std::filesystem::path moved = home_.path() / "moved";
    std::filesystem::create_directories(moved);
    std::filesystem::copy(audio_folder(), moved / "audio", std::filesystem::copy_options::recursive);
    state_->data_root.set(moved);
  }
  ASSERT_TRUE(maintenance_leaves_frames(1));
  EXPECT_TRUE(vantrel::testing::eventually([&] { return !std::filesystem::exists(audio_folder() / audio_name("old")); },
                                           std::chrono::seconds(20)));
  EXPECT_TRUE(std::filesystem::exists(audio_folder() / audio_name("new")));
}

// What the scheduler's retention deletes leaves the search index too: it is loaded again without it.
TEST_F(LiveRuntime, AutomaticRetentionLoadsTheSearchIndexAgainWithoutTheDeletedFrames) {
  const vantrel::testing::TempFolder models("vantrel-live-topic");
  ASSERT_TRUE(semantic::testing::make_topic_model(models.path())) << "semantic_models.py could not build the topic model";
  auto embedder = semantic::testing::open_test_embedder(models.path() / "topic.model", models.path() / "topic.onnx");
  ASSERT_TRUE(embedder) << embedder.error().message;
  semantic::install_semantic_services(state_->semantic, *state_->archive.get(), *embedder);
  ASSERT_TRUE(state_->semantic.hydrations->wait_until_idle(std::chrono::seconds(90)));
  state_->settings.write([](DesktopSettings& s) { s.retention_days = 1; });
  store_frame_with_voice_note("old", 3 * 86400.0);
  store_frame_with_voice_note("new", 3600.0);
  index_text("old", "Invoice payment overdue");
  index_text("new", "Beach holiday flights booked");
  ASSERT_EQ(indexed_vectors(), 2u);

  start();
  ASSERT_TRUE(maintenance_leaves_frames(1));
  ASSERT_TRUE(state_->semantic.hydrations->wait_until_idle(std::chrono::seconds(90)));
  EXPECT_TRUE(vantrel::testing::eventually([&] { return indexed_vectors() == 1u; }, std::chrono::seconds(30)))
      << "the deleted frame's vector is gone from the index";
}

INSTANTIATE_TEST_SUITE_P(DataRoot, LiveRetention, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("MovedWhileRunning") : std::string("AsStarted");
                         });

}  // namespace
}  // namespace vantrel::shell
