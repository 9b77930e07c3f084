// The settings commands over a real data root: a patch applied field by field and written
// byte for byte, the fields it ignores, start at login through a real autostart folder, the
// log threshold, the speech engine, the app lock, failed writes, and onboarding.

#include "vantrel/shell/settings_commands.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "command_fixture.hpp"
#include "vantrel/common/json.hpp"
#include "vantrel/common/process.hpp"
#include "vantrel/platform/startup_registration.hpp"
#include "vantrel/shell/app_lock.hpp"
#include "vantrel/speech/speech_engine.hpp"
#include "vantrel/testing/environment.hpp"
#include "vantrel/testing/files.hpp"

namespace vantrel::shell {
namespace {

namespace fs = std::filesystem;
using Blocker = recording::RecordingBlocker::Kind;

// Sends the text through the strict parser and the patch reader the command's callers would need.
// A refused patch fails the test and comes back as an empty one, so update() then runs with
// nothing to change.
RecordingSettingsPatch patch_of(std::string_view json_text) {
  auto value = json::parse_strict(json_text);
  EXPECT_TRUE(value) << json_text;
  auto patch = read_recording_settings_patch(*value);
  EXPECT_TRUE(patch) << json_text;
  return patch ? *patch : RecordingSettingsPatch{};
}

class SettingsCommands : public testing::CommandTest {
 protected:
  // Applies a patch given as JSON text and hands back the command's own answer: the settings after
  // the change, or the error text.
  Result<DesktopSettings, std::string> update(std::string_view json_text) {
    return handle_update_recording_settings(state(), patch_of(json_text));
  }
  // The entry file vantrel.desktop is looked for directly in this folder. It may not exist yet,
  // and one test relies on its absence.
  fs::path autostart_folder() const { return home_.path() / "config" / "autostart"; }
};

TEST_F(SettingsCommands, APatchIsAppliedFieldByFieldAndWrittenAsTheAnswer) {
  // Start from a threshold that differs from the 2 expected below, so that value can only come
  // from the update.
  state().logger->set_threshold(0);
  // The chord and the log level carry outer spaces on purpose: "  Ctrl+Alt+K  " is stored as
  // "Ctrl+Alt+K", and " DEBUG " is trimmed and also lowered to "debug".
  const auto updated = update(R"({"recordingMode":"slow","recordingQuality":"high","batterySaverPolicy":"off",
      "storageCapGb":40,"speechModel":"whisper-large-v3","timelineShortcutEnabled":false,"noteShortcutEnabled":false,
      "timelineShortcutChord":"  Ctrl+Alt+K  ","noteShortcutChord":"Shift+N","appearance":"dark","retentionDays":30,
      "autoCheckUpdates":false,"logLevel":" DEBUG ","guidedTourCompleted":true,"batteryBannerDismissed":true})");
  ASSERT_TRUE(updated) << updated.error();
  // Built up from the defaults, so the fields the patch leaves out (start at login, onboarding,
  // exclusions) must still hold their default values.
  DesktopSettings expected;
  expected.recording_mode = "slow";
  expected.recording_quality = "high";
  expected.battery_saver_policy = "off";
  expected.storage_cap_gb = 40;
  expected.speech_model = speech::SpeechModelId::WhisperLargeV3;
  expected.timeline_shortcut_enabled = false;
  expected.note_shortcut_enabled = false;
  expected.timeline_shortcut_chord = "Ctrl+Alt+K";
  expected.note_shortcut_chord = "Shift+N";
  expected.appearance = "dark";
  expected.retention_days = 30;
  expected.auto_check_updates = false;
  expected.log_level = "debug";
  expected.guided_tour_completed = true;
  expected.battery_banner_dismissed = true;
  // The answer, the settings in memory, the file and the later query must agree; a change that
  // reached only some of them fails here.
  EXPECT_EQ(*updated, expected);
  EXPECT_EQ(state().settings.get(), expected);
  EXPECT_EQ(file("settings.json"), settings_file_text(expected));
  EXPECT_EQ(state().logger->threshold(), 2) << "the threshold follows at once";
  EXPECT_EQ(handle_get_settings_state(state()), expected);
}

TEST_F(SettingsCommands, ValuesOutsideTheirChoicesAndBlankChordsAreIgnored) {
  // Moves four fields off their defaults first. A refused value that reset its field to the
  // default would otherwise look the same as one that was ignored.
  ASSERT_TRUE(update(R"({"appearance":"light","logLevel":"warning","storageCapGb":8,"retentionDays":14})"));
  struct Case {
    const char* patch;
    std::function<void(DesktopSettings&)> expect;  // the change from the settings before
  };
  // The cases run in order on one state, so each builds on the last: retentionDays goes from 14 to
  // none, then to 7. Appearance must match exactly, so "Dark" is ignored, while a log level is
  // trimmed and lowered first, so "\tTrace" counts as "trace". The recording mode takes whatever
  // text is sent.
  const Case cases[] = {
      {R"({"appearance":"Dark"})", [](DesktopSettings&) {}},
      {R"({"appearance":"system"})", [](DesktopSettings& s) { s.appearance = "system"; }},
      {R"({"logLevel":"verbose"})", [](DesktopSettings&) {}},
      {R"({"logLevel":"\tTrace"})", [](DesktopSettings& s) { s.log_level = "trace"; }},
      {R"({"logLevel":"Normal "})", [](DesktopSettings& s) { s.log_level = "normal"; }},
      {R"({"timelineShortcutChord":"   ","noteShortcutChord":""})", [](DesktopSettings&) {}},
      {R"({"retentionDays":null})", [](DesktopSettings& s) { s.retention_days = std::nullopt; }},
      {R"({"storageCapGb":null,"retentionDays":7})",
       [](DesktopSettings& s) {
         s.storage_cap_gb = std::nullopt;
         s.retention_days = 7;
       }},
      {R"({"recordingMode":"anything at all"})", [](DesktopSettings& s) { s.recording_mode = "anything at all"; }},
      {R"({})", [](DesktopSettings&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patch);
    // Taken before the update, so an ignored value must leave exactly these settings and the file
    // text that belongs to them.
    DesktopSettings expected = state().settings.get();
    c.expect(expected);
    const auto updated = update(c.patch);
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ(*updated, expected);
    EXPECT_EQ(file("settings.json"), settings_file_text(expected));
    EXPECT_EQ(state().logger->threshold(), parse_log_level(expected.log_level));
  }
}

TEST_F(SettingsCommands, WhileLockedNothingChanges) {
  state().app_lock_engaged.set(true);
  // The patch also asks for start at login, so a lock check placed after that step would leave an
  // autostart folder behind.
  EXPECT_EQ(update(R"({"guidedTourCompleted":true,"launchAtLogin":true})"), fail(std::string(kAppLockActive)));
  EXPECT_EQ(state().settings.get(), DesktopSettings{});
  EXPECT_FALSE(file("settings.json"));
  EXPECT_FALSE(fs::exists(autostart_folder()));
}

TEST_F(SettingsCommands, StartAtLoginFollowsThePatchAndAFailureLeavesTheFileUntouched) {
  // The registration is checked for the running program, here the test binary itself.
  const fs::path program = *process_executable_path(::getpid());
  const auto on = update(R"({"launchAtLogin":true})");
  ASSERT_TRUE(on) << on.error();
  EXPECT_TRUE(on->launch_at_login);
  EXPECT_TRUE(platform::startup_registration_enabled(program));
  const auto off = update(R"({"launchAtLogin":false})");
  ASSERT_TRUE(off) << off.error();
  EXPECT_FALSE(platform::startup_registration_enabled(program));
  // The file as it stands after the last successful update; the failed one below must leave these
  // bytes alone.
  const std::string written = *file("settings.json");

  // No autostart folder can be made where a file stands.
  fs::remove_all(autostart_folder());
  vantrel::testing::put_text(autostart_folder(), "not a folder");
  // One field is applied before start at login and one after it, which shows where the update
  // stops. Memory then holds "passive" while the file keeps the earlier mode.
  const auto failed = update(R"({"recordingMode":"passive","launchAtLogin":true,"autoCheckUpdates":false})");
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().empty());
  EXPECT_EQ(file("settings.json"), written);
  const DesktopSettings kept = state().settings.get();
  EXPECT_EQ(kept.recording_mode, "passive") << "fields before it stay in memory";
  EXPECT_FALSE(kept.launch_at_login);
  EXPECT_TRUE(kept.auto_check_updates) << "fields after it are not applied";
}

// Run from an application image, the running program lies in the image's temporary mount,
// which is gone at the next login: the entry must start the image itself.
TEST_F(SettingsCommands, FromAnApplicationImageStartAtLoginRunsTheImage) {
  const fs::path image = home_.path() / "Applications" / "Vantrel.AppImage";
  fs::create_directories(image.parent_path());
  vantrel::testing::put_script(image, "exit 0\n");
  // The process still runs from the test binary's path. APPDIR is set to that binary's folder, so
  // the program counts as lying inside the image's mount, and APPIMAGE names the file to start
  // instead.
  const fs::path program = *process_executable_path(::getpid());
  vantrel::testing::ScopedVariable appimage("APPIMAGE", image.c_str());
  vantrel::testing::ScopedVariable appdir("APPDIR", program.parent_path().c_str());

  const auto on = update(R"({"launchAtLogin":true})");
  ASSERT_TRUE(on) << on.error();
  EXPECT_EQ(vantrel::testing::file_text(autostart_folder() / "vantrel.desktop"),
            "[Desktop Entry]\nType=Application\nName=Vantrel\nExec=" + image.string() + "\nTerminal=false\n");
  // Asked with the image's path, since that is the program the entry names.
  EXPECT_TRUE(platform::startup_registration_enabled(image));
}

TEST_F(SettingsCommands, ASettingsFileThatCannotBeWrittenIsAnsweredWithTheChangeKept) {
  (void)state();
  // Blocked after state() has been called, so it is the save that meets the obstacle and not the
  // first load.
  block_file("settings.json");
  const auto updated = update(R"({"appearance":"dark"})");
  ASSERT_FALSE(updated);
  EXPECT_TRUE(updated.error().ends_with("settings.json: Is a directory")) << updated.error();
  // The new value is in memory although it never reached the file, so a failed answer does not
  // mean that nothing changed.
  EXPECT_EQ(state().settings.get().appearance, "dark");
}

TEST_F(SettingsCommands, TheSpeechEngineIsToldTheNewModel) {
  ASSERT_TRUE(update(R"({"speechModel":"parakeet-tdt-v3"})")) << "no engine: nothing to tell";
  // The engine starts on a model other than the one requested next, so the selection checked below
  // must have come from the update.
  auto engine =
      std::make_shared<speech::SpeechEngine>(root() / "models" / "speech", speech::SpeechModelId::ParakeetUltra);
  state().speech_engine.set(engine);
  ASSERT_TRUE(update(R"({"speechModel":"whisper-large-v3-turbo"})"));
  EXPECT_EQ(engine->selected_model(), speech::SpeechModelId::WhisperLargeV3Turbo);
}

TEST_F(SettingsCommands, OnboardingIsStoredEitherWayAndOpensTheGate) {
  (void)state().recording_gate.update_input(now(),
                                            [](recording::RecordingGateInput& in) { in.capture_permission = true; });
  // With capture permission granted, the onboarding flag alone decides between "recording" and
  // "paused". Going true, false, true covers both directions and ends with the gate open, which
  // the failed write below depends on.
  for (const bool complete : {true, false, true}) {
    SCOPED_TRACE(complete);
    const auto snapshot = handle_set_onboarding_complete(&host_, state(), complete);
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_EQ(snapshot->onboarding_complete, complete);
    EXPECT_EQ(snapshot->recording_state, complete ? "recording" : "paused");
    DesktopSettings expected;
    expected.onboarding_complete = complete;
    EXPECT_EQ(file("settings.json"), settings_file_text(expected));
    // Exactly one state event per call. Taking the events also empties the list, so every pass
    // starts afresh.
    EXPECT_EQ(host_.take_events(), std::vector<std::string>{testing::kStateChanged});
  }

  block_file("settings.json");
  // Asks for false while the gate stands open. The flag changes in memory, but the write fails
  // before the gate hears of it, so the gate still reports no blocker and no event goes out.
  const auto failed = handle_set_onboarding_complete(&host_, state(), false);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(state().settings.get().onboarding_complete) << "the flag stays in memory";
  EXPECT_FALSE(state().recording_gate.evaluate_recording_gate(now())) << "the gate is told only after a write";
  EXPECT_TRUE(host_.take_events().empty());
}

}  // namespace
}  // namespace vantrel::shell
