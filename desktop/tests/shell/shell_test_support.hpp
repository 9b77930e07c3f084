#pragma once
// The state's services for tests: a given secret store, this machine's (unavailable) biometric
// verifier, a microphone with nothing behind it, and XDG folders of the test's own.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "vantrel/archive/writes.hpp"
#include "vantrel/platform/biometric.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/testing/scripted_audio_source.hpp"

namespace vantrel::shell::testing {

inline ShellServices services_with(std::shared_ptr<platform::SecretStore> secrets, Clock* clock = &system_clock()) {
  ShellServices services;
  services.secret_store = std::move(secrets);
  services.biometric_verifier = platform::make_system_biometric_verifier();
  services.http_transport = std::make_shared<platform::CurlHttpTransport>();
  services.audio_input = std::make_shared<vantrel::testing::ScriptedAudioSource>(vantrel::testing::ScriptedAudioSource::Script{});
  services.clock = clock;
  return services;
}

// What closing the archive leaves: no archive and an empty semantic slot. Returns the store
// that was open, to put back with start_archive_services.
inline std::optional<archive::ArchiveStore> close_archive(DesktopAppState& state) {
  std::optional<archive::ArchiveStore> open = state.archive.get();
  {
    const std::unique_lock slot(state.semantic.lock);
    state.semantic.services.reset();
  }
  state.archive.set(std::nullopt);
  // Closed as a start that could not open it leaves it: the data root held by no store, even
  // while a copy (a hydration still finishing) lives on.
  if (open) archive::release_data_root(*open);
  return open;
}

// Points the user's XDG folders below `home`, so start at login and the data folder are the test's.
inline void use_home(const std::filesystem::path& home) {
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
}

// Stores a frame of `app` through the archive's own write: `image` as its picture, by default a
// tiny WebP header as image and thumbnail; its id, 0 when the write failed.
inline std::int64_t insert_test_frame(const archive::ArchiveStore& store, const std::string& name, double start,
                                      double duration = 2.0, const std::string& app = "exe:editor",
                                      std::span<const std::uint8_t> image = {}) {
  static const std::vector<std::uint8_t> data = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
  archive::NewSnapshot frame;
  frame.filename = name;
  frame.data = image.empty() ? std::span<const std::uint8_t>(data) : image;
  frame.thumbnail = data;
  frame.start_time = start;
  frame.duration = duration;
  frame.bundle_id = app;
  const auto saved = archive::insert_snapshot(store, frame);
  EXPECT_TRUE(saved) << saved.error().display();
  return saved ? saved->snapshot_id : 0;
}

}  // namespace vantrel::shell::testing
