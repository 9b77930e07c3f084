#pragma once
// What the tests of the command bodies stand on: the program's state over a real SQLCipher
// archive keyed from a scripted secret store, frames stored through the archive's own writes,
// and a host that records what it was asked to do.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recording_host.hpp"
#include "scripted_secret_store.hpp"
#include "shell_test_support.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::shell::testing {

class ArchiveCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_home(home_.path());
    state_ = DesktopAppState::create(home_.path() / "root", services_with(std::make_shared<ScriptedSecretStore>()));
    ASSERT_TRUE(state_->archive.get().has_value()) << "the archive did not open";
  }

  [[nodiscard]] archive::ArchiveStore store() const { return *state_->archive.get(); }
  [[nodiscard]] std::filesystem::path root() const { return state_->data_root.get(); }

  // A frame of `app` at `start`; its id.
  std::int64_t add_frame(const std::string& name, double start, const std::string& app = "exe:editor") {
    static const std::vector<std::uint8_t> data = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    archive::NewSnapshot frame;
    frame.filename = name;
    frame.data = data;
    frame.thumbnail = data;
    frame.start_time = start;
    frame.duration = 2.0;
    frame.bundle_id = app;
    frame.app_name_at_capture = app.substr(app.find(':') + 1);
    const auto saved = archive::insert_snapshot(store(), frame);
    EXPECT_TRUE(saved) << saved.error().display();
    return saved ? saved->snapshot_id : 0;
  }
  void add_text(std::int64_t snapshot_id, const std::string& text) {
    const std::vector<archive::TextRegion> regions = {{text, 0.1, 0.2, 0.5, 0.05}};
    const auto saved = archive::save_ocr_result(store(), snapshot_id, text, regions, 1800000000.0);
    ASSERT_TRUE(saved) << saved.error().display();
  }

  vantrel::testing::TempFolder home_{"vantrel-commands"};
  std::shared_ptr<DesktopAppState> state_;
  RecordingHost host_;
};

}  // namespace vantrel::shell::testing
