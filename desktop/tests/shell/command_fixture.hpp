#pragma once
// A program state for the command bodies' tests: a data root of its own in a temporary folder
// with a real SQLCipher archive keyed from a scripted secret store, the manual clock, and a
// host that records the events it is asked to push; for the archive's commands, frames stored
// through the archive's own writes, also as the runtime stores them (real WebP).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "recording_host.hpp"
#include "scripted_secret_store.hpp"
#include "shell_test_support.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/common/clock.hpp"
#include "vantrel/recording/frame_codec.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::shell::testing {

inline const std::string kStateChanged = "vantrel://runtime-state-changed {}";

// A picture whose every pixel differs from its neighbours, so a wrong row or channel shows.
inline std::vector<std::uint8_t> gradient_rgba(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 255 / width);
      p[1] = static_cast<std::uint8_t>(y * 255 / height);
      p[2] = static_cast<std::uint8_t>((x + y) * 7);
      p[3] = 255;
    }
  }
  return rgba;
}

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override { use_home(home_.path()); }

  // The state over the root as it is now; builds it once.
  DesktopAppState& state() {
    if (!state_) {
      ShellServices services = services_with(secrets_, &clock_);
      configure(services);
      state_ = DesktopAppState::create(root(), std::move(services));
    }
    return *state_;
  }
  // What a test changes of the services before the state is built.
  virtual void configure(ShellServices&) {}
  [[nodiscard]] std::filesystem::path root() const { return home_.path() / "root"; }
  std::int64_t now() { return clock_.unix_seconds_whole(); }
  void advance_seconds(std::int64_t seconds) { clock_.advance(std::chrono::seconds(seconds)); }

  // Onboarding done and screen capture permitted, as the runtime reports it: nothing blocks.
  void let_recording_run() {
    (void)state().recording_gate.set_onboarded(now(), true);
    (void)state().recording_gate.update_input(now(),
                                              [](recording::RecordingGateInput& in) { in.capture_permission = true; });
  }

  // A file's bytes, or nothing when it is not a regular file.
  [[nodiscard]] std::optional<std::string> file(const std::string& name) const {
    const std::filesystem::path path = root() / name;
    if (!std::filesystem::is_regular_file(path)) return std::nullopt;
    return vantrel::testing::file_text(path);
  }
  // Puts a folder with something in it where `name` would be written, so no write can replace it.
  void block_file(const std::string& name) const {
    std::filesystem::remove(root() / name);
    std::filesystem::create_directories(root() / name / "occupied");
  }

  vantrel::testing::TempFolder home_{"vantrel-shell-commands"};
  std::shared_ptr<ScriptedSecretStore> secrets_ = std::make_shared<ScriptedSecretStore>();
  ManualClock clock_;
  RecordingHost host_;
  std::shared_ptr<DesktopAppState> state_;
};

// The same with the archive open from the start.
class ArchiveCommandTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    ASSERT_TRUE(state().archive.get().has_value()) << "the archive did not open";
    // The web view's cache empties with the media caches, as the program wires it.
    state_->media_cache->set_web_view_purge([this] { host_.clear_web_view_caches(); });
  }

  [[nodiscard]] archive::ArchiveStore store() const { return *state_->archive.get(); }

  // A frame of `app` at `start`; its id.
  std::int64_t add_frame(const std::string& name, double start, const std::string& app = "exe:editor") {
    return insert_test_frame(store(), name, start, 2.0, app);
  }
  void add_text(std::int64_t snapshot_id, const std::string& text) {
    const std::vector<archive::TextRegion> regions = {{text, 0.1, 0.2, 0.5, 0.05}};
    const auto saved = archive::save_ocr_result(store(), snapshot_id, text, regions, 1800000000.0);
    ASSERT_TRUE(saved) << saved.error().display();
  }

  [[nodiscard]] std::filesystem::path data_root() const { return state_->data_root.get(); }

  // Stores a 64 x 36 keyframe under `filename` and answers its WebP bytes.
  std::vector<std::uint8_t> store_frame(const std::string& filename, double start_time = 1'750'000'000.0) {
    const auto webp = recording::encode_webp(gradient_rgba(64, 36), 64, 36, recording::CaptureQuality::High);
    EXPECT_TRUE(webp.has_value());
    insert_test_frame(store(), filename, start_time, 2.0, "exe:editor", webp.value_or(std::vector<std::uint8_t>{}));
    return webp.value_or(std::vector<std::uint8_t>{});
  }

  void lock() { state_->app_lock_engaged.set(true); }
  void unlock() { state_->app_lock_engaged.set(false); }
  void close_archive() { state_->archive.set(std::nullopt); }
};

}  // namespace vantrel::shell::testing
