#pragma once
// The state the command bodies run on in tests: a real SQLCipher archive in a data root of the
// test's own, a scripted secret store, a manual clock, and frames stored as the runtime stores
// them (real WebP).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "scripted_secret_store.hpp"
#include "shell_test_support.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/recording/frame_codec.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::shell::testing {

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

class CommandFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    use_home(home_.path());
    ShellServices services = services_with(secrets_, &clock_);
    configure(services);
    state_ = DesktopAppState::create(home_.path() / "root", std::move(services));
    ASSERT_TRUE(state_->archive.get().has_value()) << "the test archive did not open";
  }

  // What a fixture changes of the services before the state is built.
  virtual void configure(ShellServices&) {}

  [[nodiscard]] archive::ArchiveStore store() const { return *state_->archive.get(); }
  [[nodiscard]] std::filesystem::path data_root() const { return state_->data_root.get(); }

  // Stores a 64 x 36 keyframe under `filename` and answers its WebP bytes.
  std::vector<std::uint8_t> store_frame(const std::string& filename, double start_time = 1'750'000'000.0) {
    const auto webp = recording::encode_webp(gradient_rgba(64, 36), 64, 36, recording::CaptureQuality::High);
    EXPECT_TRUE(webp.has_value());
    archive::NewSnapshot snapshot;
    snapshot.filename = filename;
    snapshot.data = *webp;
    snapshot.start_time = start_time;
    snapshot.duration = 2.0;
    snapshot.bundle_id = "exe:editor";
    const auto saved = archive::insert_snapshot(store(), snapshot);
    EXPECT_TRUE(saved.has_value()) << saved.error().display();
    return *webp;
  }

  void lock() { state_->app_lock_engaged.set(true); }
  void unlock() { state_->app_lock_engaged.set(false); }
  void close_archive() { state_->archive.set(std::nullopt); }

  vantrel::testing::TempFolder home_{"vantrel-commands"};
  std::shared_ptr<ScriptedSecretStore> secrets_ = std::make_shared<ScriptedSecretStore>();
  ManualClock clock_;
  std::shared_ptr<DesktopAppState> state_;
};

}  // namespace vantrel::shell::testing
