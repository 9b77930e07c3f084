// The catalogue over the program's real state: a real SQLCipher archive keyed from the secret
// store, the real bodies that have landed, and the rows still waiting for theirs.

#include "vantrel/commands/bindings.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "recording_host.hpp"
#include "shell_test_support.hpp"
#include "ui_loop.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/platform/secrets.hpp"
#include "vantrel/records/events.hpp"
#include "vantrel/shell/app_lock.hpp"
#include "vantrel/shell/runtime_snapshot.hpp"
#include "vantrel/shell/host.hpp"
#include "vantrel/shell/shell_app.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::commands {
namespace {

namespace fs = std::filesystem;

using shell::testing::RecordingHost;

// An update server with nothing published.
class NothingPublished final : public platform::HttpTransport {
 public:
  [[nodiscard]] Result<platform::HttpResponse, platform::HttpTransportError> send(
      const platform::HttpRequest& request) const override {
    ++requests;
    last_url = request.url;
    return platform::HttpResponse{404, {}};
  }
  mutable std::atomic<int> requests{0};
  mutable std::string last_url;
};

class LandedBodies : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::testing::use_home(home_.path());
    shell::ShellServices services = shell::testing::services_with(platform::make_ephemeral_secret_store());
    services.http_transport = transport_;
    state_ = shell::DesktopAppState::create(home_.path() / "root", std::move(services));
    ASSERT_TRUE(state_->archive.get().has_value()) << "the archive did not open";
    app_ = std::make_shared<shell::ShellApp>(host_, state_);
    catalogue_ = build_command_catalogue(program_catalogue_services(state_, pool_, ui_.poster()));
  }
  void TearDown() override { pool_.shutdown(); }

  CommandAnswer call(const std::string& command, const std::string& args = "{}") {
    std::vector<CommandAnswer> answers;
    Invocation invocation{command, *json::parse_strict(args), AppHandle{app_.get()},
                          Responder(command, [&answers](CommandAnswer a) { answers.push_back(std::move(a)); })};
    EXPECT_TRUE(dispatch_invoke_command(catalogue_.table, invocation)) << command;
    EXPECT_TRUE(ui_.run_until([&] { return !answers.empty(); }, std::chrono::seconds(120))) << command;
    EXPECT_EQ(answers.size(), 1u) << command;
    return answers.empty() ? CommandAnswer{} : answers.front();
  }

  void add_frame(const std::string& name, double start) {
    static const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
    archive::NewSnapshot frame;
    frame.filename = name;
    frame.data = data;
    frame.start_time = start;
    frame.bundle_id = "exe:editor";
    ASSERT_TRUE(archive::insert_snapshot(*state_->archive.get(), frame));
  }

  vantrel::testing::TempFolder home_{"vantrel-commands"};
  std::shared_ptr<NothingPublished> transport_ = std::make_shared<NothingPublished>();
  std::shared_ptr<shell::DesktopAppState> state_;
  RecordingHost host_;
  std::shared_ptr<shell::ShellApp> app_;
  BlockingPool pool_{4};
  testing::UiLoop ui_;
  CommandCatalogue catalogue_;
};

CommandAnswer value(std::string json_text) { return {true, std::move(json_text)}; }
CommandAnswer error(std::string text) { return {false, std::move(text)}; }

TEST_F(LandedBodies, TheCommandsStillWithoutABody) {
  std::vector<std::string> unbound = catalogue_.unbound;
  std::sort(unbound.begin(), unbound.end());
  EXPECT_EQ(unbound, (std::vector<std::string>{"assign_label", "copy_frame_image", "create_label", "delete_label", "delete_note",
                          "delete_snapshot", "download_speech_model", "execute_app_lock_nuclear_reset",
                          "find_frame_by_filename", "find_frame_for_timestamp",
                          "get_frame_ocr_text", "get_snapshot_deletion_impact", "get_temporal_context",
                          "install_verified_update", "list_captured_apps", "list_labels",
                          "list_notes", "list_timeline_window", "open_data_folder",
                          "open_external_link", "pick_backup_file", "pick_folder", "pick_key_file",
                          "preview_backup_count", "read_voice_note_wav_data_uri",
                          "remove_speech_model", "repair_and_reset_archive", "retry_open_archive",
                          "save_frame_image_as", "save_text_note", "search_timeline", "start_voice_recording",
                          "stop_voice_recording", "unassign_label", "update_label", "update_note_text"}));
}

TEST_F(LandedBodies, WithTheAppLockEngagedEachCommandAnswersWhatItsRuleSays) {
  ASSERT_EQ(call("enable_app_lock_passcode", R"({"passcode":"2468"})"), value("null"));
  ASSERT_TRUE(shell::engage_app_lock(*state_));
  const std::string speech_models = records::to_json_text(records::build_speech_model_catalogue(
      state_->data_root.get() / "models" / "speech", state_->settings.get().speech_model));
  struct Case {
    const char* command;
    const char* args;
    CommandAnswer answer;
  };
  const Case cases[] = {
      // Refused by the layer, before the body or its absence matters.
      {"export_backup", "{}", error("App Lock is active")},
      {"verify_backup_archive", R"({"backupPath":"b","keyPath":"k"})", error("App Lock is active")},
      {"restore_backup", "{}", error("App Lock is active")},
      {"run_idle_maintenance", "{}", error("App Lock is active")},
      {"download_speech_model", R"({"modelId":"parakeet-ultra"})", error("App Lock is active")},
      {"prefetch_thumbnails", R"({"filenames":["a.webp"]})", value("0")},
      // A malformed argument is answered first.
      {"export_backup", R"({"rangeStart":"1"})",
       error("invalid args `rangeStart` for command `export_backup`: expected a number, found a string")},
      {"verify_app_lock_passcode", R"({"passcode":2468})",
       error("invalid args `passcode` for command `verify_app_lock_passcode`: expected a string, found an integer")},
      // Not guarded: they answer as usual.
      {"get_settings_state", "{}", value(shell::serialize_desktop_settings(state_->settings.get()))},
      {"get_timed_pause_state", "{}",
       value(R"({"active":false,"pausedAtUnix":null,"resumesAtUnix":null,"corruptedFailClosed":false})")},
      {"list_speech_models_status", "{}", value(speech_models)},
      {"get_cached_update_check", "{}", value("null")},
      {"cancel_voice_recording", "{}", value("null")},
      // Refused by their bodies; the log tail is just empty.
      {"read_recent_logs", R"({"maxLines":50})", value("[]")},
      {"open_current_log", "{}", error("App Lock is active")},
      {"open_logs_folder", "{}", error("App Lock is active")},
      {"clear_all_logs", "{}", error("App Lock is active")},
      {"get_activity_insights", R"({"period":"today"})", error("App Lock is active")},
      {"get_storage_counters", "{}", error("App Lock is active")},
      {"preview_retention_cleanup", R"({"retentionDays":30})", error("App Lock is active")},
      {"apply_retention_cleanup", R"({"retentionDays":30})", error("App Lock is active")},
      {"quick_clean_history", R"({"scope":"all"})", error("App Lock is active")},
      {"move_archive_location", R"({"destinationDir":"/tmp/elsewhere"})", error("App Lock is active")},
      // The app lock's own commands answer what their bodies answer about the lock.
      {"enable_app_lock_biometric", "{}", error("Unlock Vantrel before changing App Lock settings.")},
      {"enable_app_lock_passcode", R"({"passcode":"1111"})", error("Unlock Vantrel before changing App Lock settings.")},
      {"unlock_with_biometrics", "{}",
       value(R"({"unlocked":false,"error":"Enter your 4-digit passcode to unlock Vantrel."})")},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.command, c.args), c.answer) << c.command;
  EXPECT_TRUE(state_->app_lock_engaged.get());

  // The recording state, settings, pause and exclusion rows.
  ASSERT_TRUE(state_->exclusions->list_exclusions().empty());
  const std::string snapshot = records::to_json_text(shell::build_runtime_contract_snapshot(*state_));
  const Case recording_rows[] = {
      {"get_runtime_contract_snapshot", "{}", value(snapshot)},
      {"toggle_recording_pause", "{}", value(snapshot)},
      {"update_recording_settings", R"({"patch":{"guidedTourCompleted":true}})", error("App Lock is active")},
      {"update_recording_settings", R"({"patch":[]})",
       error("invalid args `patch` for command `update_recording_settings`: expected a JSON object")},
      {"start_timed_pause", R"({"minutes":15})", error("App Lock is active")},
      {"start_timed_pause", R"({"minutes":"15"})",
       error("invalid args `minutes` for command `start_timed_pause`: expected an unsigned 32-bit integer, found a "
             "string")},
      {"extend_timed_pause", R"({"extraMinutes":5})", error("App Lock is active")},
      {"cancel_timed_pause", "{}", error("App Lock is active")},
      {"list_app_exclusions", "{}", value("[]")},
      {"add_app_exclusion", R"({"canonicalId":"exe:bank"})", error("App Lock is active")},
      {"remove_app_exclusion", R"({"canonicalId":"exe:bank"})", error("App Lock is active")},
      {"set_timed_app_exclusion", R"({"canonicalId":"exe:bank","displayName":"Bank","durationMinutes":5})",
       error("App Lock is active")},
      {"extend_timed_app_exclusion", R"({"canonicalId":"exe:bank","extraMinutes":5})", error("App Lock is active")},
      {"clear_all_app_exclusions", "{}", error("App Lock is active")},
      {"list_excludable_apps", "{}", value("[]")},
      {"lock_app_now", "{}", value(snapshot)},
      {"finish_smoke_e2e", R"({"report":{"ok":true}})", error("finish_smoke_e2e is only permitted in smoke E2E mode")},
  };
  for (const Case& c : recording_rows) EXPECT_EQ(call(c.command, c.args), c.answer) << c.command << " " << c.args;
  EXPECT_FALSE(state_->settings.get().guided_tour_completed);
  EXPECT_FALSE(state_->timed_pause->current());
  EXPECT_TRUE(state_->exclusions->list_exclusions().empty());
  EXPECT_TRUE(host_.events().empty()) << "no change, no event";

  const CommandAnswer wrong = call("verify_app_lock_passcode", R"({"passcode":"1357"})");
  ASSERT_TRUE(wrong.ok) << wrong.body;
  EXPECT_NE(wrong.body.find(R"("unlocked":false)"), std::string::npos) << wrong.body;
  EXPECT_EQ(call("verify_app_lock_passcode", R"({"passcode":"2468"})").body.substr(0, 16), R"({"unlocked":true)");
  EXPECT_FALSE(state_->app_lock_engaged.get());
}

TEST_F(LandedBodies, APauseAnExclusionAndOnboardingGoThroughTheCommands) {
  ASSERT_EQ(call("set_onboarding_complete", R"({"complete":true})").ok, true);
  const CommandAnswer paused = call("start_timed_pause", R"({"minutes":15})");
  ASSERT_TRUE(paused.ok) << paused.body;
  EXPECT_NE(paused.body.find(R"("active":true)"), std::string::npos) << paused.body;
  EXPECT_TRUE(fs::is_regular_file(state_->data_root.get() / "timed_pause.json"));
  const CommandAnswer snapshot = call("get_runtime_contract_snapshot");
  EXPECT_NE(snapshot.body.find(R"("recordingState":"paused")"), std::string::npos) << snapshot.body;

  EXPECT_EQ(call("add_app_exclusion", R"({"canonicalId":" EXE:Bank "})"),
            value(R"([{"canonicalId":"exe:bank","displayName":"exe:bank","permanent":true,"expiresAtUnix":null}])"));
  EXPECT_EQ(call("clear_all_app_exclusions"), value("[]"));
  EXPECT_EQ(call("list_app_exclusions"), value("[]"));
  EXPECT_EQ(host_.events(), (std::vector<std::string>(2, "vantrel://runtime-state-changed {}")));
}

TEST_F(LandedBodies, ABackupGoesOutIsCheckedAndComesBackThroughTheCommands) {
  add_frame("1700000000_000001.webp", 1700000000.0);
  add_frame("1700000060_000002.webp", 1700000060.0);
  const fs::path destination = home_.path() / "exports";
  const CommandAnswer exported =
      call("export_backup", R"({"destinationDir":")" + destination.string() + R"(","rangeStart":1700000000})");
  ASSERT_TRUE(exported.ok) << exported.body;
  const auto result = json::parse_strict(exported.body);
  ASSERT_TRUE(result);
  const std::string backup = result->find("backupPath")->as_string();
  const std::string key = result->find("keyPath")->as_string();
  EXPECT_EQ(result->find("message")->as_string(), "Exported 2 moment(s) to " + backup);
  EXPECT_EQ(fs::path(backup).parent_path(), destination);

  const CommandAnswer verified = call("verify_backup_archive", R"({"backupPath":")" + backup + R"(","keyPath":")" + key + "\"}");
  ASSERT_TRUE(verified.ok) << verified.body;
  EXPECT_TRUE(verified.body.starts_with("\"Verified backup (schema v")) << verified.body;
  EXPECT_EQ(call("restore_backup", R"({"keyPath":")" + key + "\"}"), error("Select a .vantrelbackup file to restore"));

  const int cleared_before = host_.cleared_web_caches.load();
  const CommandAnswer restored = call("restore_backup", R"({"backupPath":")" + backup + R"(","keyPath":")" + key + "\"}");
  ASSERT_TRUE(restored.ok) << restored.body;
  EXPECT_TRUE(restored.body.starts_with("\"Restored ")) << restored.body;
  EXPECT_EQ(host_.cleared_web_caches.load(), cleared_before + 1);

  EXPECT_FALSE(call("verify_backup_archive", R"({"backupPath":")" + backup + R"(","keyPath":"/missing.vantrelkey"})").ok);
}

TEST_F(LandedBodies, AnUpdateCheckIsCachedAndAnnouncedOnce) {
  const CommandAnswer checked = call("check_for_updates");
  ASSERT_TRUE(checked.ok) << checked.body;
  EXPECT_EQ(transport_->requests.load(), 1);
  EXPECT_TRUE(transport_->last_url.ends_with("/desktop-manifest.json")) << transport_->last_url;
  EXPECT_NE(checked.body.find(R"("currentVersion":"2.3.2")"), std::string::npos) << checked.body;
  EXPECT_EQ(call("get_cached_update_check"), checked);
  EXPECT_TRUE(state_->update_checked_at_unix.get().has_value());
  // The event is sent even though no page took it; the answer does not depend on it.
  EXPECT_EQ(host_.events(), std::vector<std::string>{"vantrel://runtime-state-changed {}"});
}

TEST_F(LandedBodies, QuitDiscardsAVoiceRecordingAndEndsTheProgramWithZero) {
  ASSERT_TRUE(state_->voice_recorder->start_voice_capture());
  EXPECT_EQ(call("quit_app"), value("null"));
  EXPECT_FALSE(state_->voice_recorder->is_recording());
  EXPECT_FALSE(state_->runtime.get());
  EXPECT_EQ(host_.exits(), std::vector<int>{0});
}

}  // namespace
}  // namespace vantrel::commands
