// The runtime contract snapshot over a real state: every field from its source, the fallbacks
// when a source fails, and the app-lock, update and battery rules.

#include "vantrel/shell/runtime_snapshot.hpp"

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "vantrel/shell/app_lock_record.hpp"
#include "vantrel/testing/environment.hpp"
#include "vantrel/updater/update_check.hpp"

namespace vantrel::shell {
namespace {

using records::RuntimeContractSnapshot;
using Kind = recording::CaptureAdmission::Kind;

// Tests change the state, the settings or the secret store in place and then call snapshot(),
// which builds a new one from the current state each time. A snapshot taken earlier does not
// follow later changes.
class RuntimeSnapshot : public testing::CommandTest {
 protected:
  RuntimeContractSnapshot snapshot() { return build_runtime_contract_snapshot(state()); }
  void put_app_lock(const std::string& record_text) {
    secrets_->put_text(kAppLockService, kAppLockAccount, record_text);
  }
};

TEST_F(RuntimeSnapshot, AnOpenArchiveWithNothingBlockingRecords) {
  let_recording_run();
  const RuntimeContractSnapshot s = snapshot();
  EXPECT_EQ(s.app_version, "2.3.2");
  EXPECT_EQ(s.schema_version, 13);
  EXPECT_EQ(s.backup_format_version, 2);
  EXPECT_EQ(s.semantic_model_id, "vantrel-lexical-256-v1");
  // 192 MiB: 192 * 1024 * 1024 = 201326592.
  EXPECT_EQ(s.semantic_budget_bytes, 201326592u);
  // A fixed text, so this expectation holds on a Linux x86-64 build alone.
  EXPECT_EQ(s.platform, "linux/x86_64");
  // The label depends on where the test runs, so it is compared with what the detector answers
  // here and not with a fixed text.
  EXPECT_EQ(s.install_channel, updater::detect_install_channel().label);
  // An open archive has generation 1 here; the next test shows 0 when none is open.
  EXPECT_EQ(s.database_generation, 1u);
  EXPECT_EQ(s.recording_state, "recording");
  EXPECT_EQ(s.recording_blocker, std::nullopt);
  EXPECT_EQ(s.recording_blocker_kind, std::nullopt);
  // let_recording_run() concerns the gate, while this field is read from the settings, so
  // "recording" and an unfinished onboarding can stand in one snapshot.
  EXPECT_FALSE(s.onboarding_complete) << "the settings' flag, not the gate's";
  EXPECT_EQ(s.database_recovery_mode, std::nullopt);
  EXPECT_EQ(s.database_recovery_reason, std::nullopt);
  EXPECT_EQ(s.attribution, (records::AttributionStatus{"fullForegroundAndVisible", std::nullopt}));
  EXPECT_FALSE(s.semantic_model_ready);
  EXPECT_FALSE(s.smoke_test_mode);
  EXPECT_FALSE(s.battery_saver_banner_visible) << "no live runtime";
  EXPECT_FALSE(s.biometric_available);
}

TEST_F(RuntimeSnapshot, WithoutAnArchiveTheGenerationIsZeroAndTheRecoveryIsShown) {
  // Scripted before the first use of the state: the archive needs this key to open, and the failed
  // read is what leaves the state without one.
  secrets_->script_read(kArchiveKeyService, kArchiveKeyAccount, platform::SecretLookup::Kind::Unavailable,
                        "keyring locked");
  let_recording_run();
  const RuntimeContractSnapshot s = snapshot();
  // The premise of what follows: with an open archive the expectations below would test nothing
  // about recovery.
  ASSERT_FALSE(state().archive.get());
  EXPECT_EQ(s.database_generation, 0u);
  EXPECT_EQ(s.recording_state, "attention");
  EXPECT_EQ(s.recording_blocker, "Archive database unavailable");
  EXPECT_EQ(s.recording_blocker_kind, "database");
  // The expected mode and reason are taken from the state's own failure record, so the test checks
  // that the snapshot carries them over and does not depend on their wording.
  const auto failure = state().archive_failure.get();
  ASSERT_TRUE(failure);
  EXPECT_EQ(s.database_recovery_mode, database_recovery_mode_name(failure->mode));
  EXPECT_EQ(s.database_recovery_reason, failure->reason);
}

// Starts each case from an input that lets recording run and applies one change to it, so the
// state, blocker and kind below follow from that change.
TEST_F(RuntimeSnapshot, RecordingStateFollowsTheGatesFirstBlocker) {
  struct Case {
    const char* name;
    recording::RecordingGate::InputChange change;
    std::string state;
    std::optional<std::string> blocker;
    std::optional<std::string> kind;
  };
  using In = recording::RecordingGateInput;
  // A timed pause and a manual stop give "paused" with neither blocker nor kind, while onboarding,
  // battery and shutdown give "paused" with both. A reader of the snapshot therefore cannot take a
  // missing blocker to mean that recording runs.
  const Case cases[] = {
      {"onboarding", [](In& in) { in.onboarding_complete = false; }, "paused", "Complete setup to start recording",
       "onboarding"},
      {"timed pause", [](In& in) { in.timed_pause = 1'760'000'000; }, "paused", std::nullopt, std::nullopt},
      {"manual stop", [](In& in) { in.manually_stopped = true; }, "paused", std::nullopt, std::nullopt},
      {"permission", [](In& in) { in.capture_permission = false; }, "attention", "Screen capture permission required",
       "permission"},
      {"battery", [](In& in) { in.battery_paused = true; }, "paused", "Paused by Battery Saver policy", "battery"},
      {"own window in front",
       [](In& in) {
         // The same admission kind as the excluded app in the next case; the identifier alone
         // makes the difference. The program's own window in front leaves the state at "recording"
         // and is not reported as a blocker.
         in.admission = recording::CaptureAdmission{Kind::BlockedForeground, "exe:vantrel-desktop", {}};
       },
       "recording", std::nullopt, std::nullopt},
      {"excluded in front",
       [](In& in) {
         // The identifier is repeated in the blocker text, so the snapshot names the app that
         // holds recording back.
         in.admission = recording::CaptureAdmission{Kind::BlockedForeground, "exe:bank-client", {}};
       },
       "excluded", "Excluded app active: exe:bank-client", "excluded"},
      {"no attribution",
       [](In& in) {
         // There is no identifier to name here, and the "x" given as detail does not appear in the
         // blocker, which has a fixed text.
         in.admission = recording::CaptureAdmission{Kind::BlockedAttributionUnavailable, {}, "x"};
       },
       "excluded", "Active-window detection unavailable while exclusions are configured", "excluded"},
      {"screen locked", [](In& in) { in.screen_locked = true; }, "locked", "Screen is locked", "locked"},
      {"capture failed", [](In& in) { in.capture_failure = "no monitor"; }, "attention", "no monitor", "capture"},
      {"capture failed with the own window in front",
       [](In& in) {
         // The own window alone would read "recording" with no blocker. Together with a capture
         // failure it must not hide that failure, so the failure's text and "attention" are
         // expected.
         in.admission = recording::CaptureAdmission{Kind::BlockedForeground, "exe:vantrel-desktop", {}};
         in.capture_failure = "capture admission revoked after 5 consecutive save failures";
       },
       "attention", "capture admission revoked after 5 consecutive save failures", "capture"},
      {"shut down", [](In& in) { in.shutting_down = true; }, "paused", "Shutdown", "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    let_recording_run();
    (void)state().recording_gate.update_input(now(), [](In& in) {
      in = In{};
      // The reset to a default input drops what the case before had set, such as capture_failure.
      // These flags then have to be raised again: as the onboarding and permission cases show, one
      // left false would block recording by itself and mask the change under test.
      in.database_available = true;
      in.onboarding_complete = true;
      in.capture_permission = true;
    });
    (void)state().recording_gate.update_input(now(), c.change);
    const RuntimeContractSnapshot s = snapshot();
    EXPECT_EQ(s.recording_state, c.state);
    EXPECT_EQ(s.recording_blocker, c.blocker);
    EXPECT_EQ(s.recording_blocker_kind, c.kind);
  }
}

// A record that cannot be read must not look like a lock that is switched off: the method becomes
// "error" and enabled stays true. A missing record is different and means "disabled".
TEST_F(RuntimeSnapshot, AppLockFieldsComeFromTheStoredRecordAndFailClosed) {
  struct Case {
    const char* name;
    std::optional<std::string> record;  // the stored text; none: no entry
    std::string method;
    bool enabled;
    std::uint32_t attempts;
    std::optional<std::int64_t> lockout;
    std::optional<std::string> error;
  };
  AppLockConfigurationV2 passcode;
  passcode.method = AppLockMethod::Passcode;
  // 64 hex digits, the text form of 32 bytes; the hash below has the same length.
  passcode.salt_hex = std::string(64, 'a');
  passcode.hash_hex = std::string(64, 'b');
  passcode.failed_attempt_count = 6;
  passcode.lockout_until_unix = 1'750'000'300;
  AppLockConfigurationV2 biometric;
  biometric.method = AppLockMethod::Biometric;
  // The order of the cases matters, as they share one secret store and one state: "no record" has
  // to run before anything is stored, and "biometric" has to follow "unreadable" to show the error
  // being cleared.
  const Case cases[] = {
      {"no record", std::nullopt, "disabled", false, 0, std::nullopt, std::nullopt},
      {"passcode", serialize_app_lock_configuration(passcode), "passcode", true, 6, 1'750'000'300, std::nullopt},
      {"unreadable", "{\"version\":2,", "error", true, 0, std::nullopt,
       "credential store unavailable or malformed configuration"},
      // A good read after a failed one clears the error.
      {"biometric", serialize_app_lock_configuration(biometric), "biometric", true, 0, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A put replaces the record of the case before. A case without a record leaves the store as it
    // is, which is empty for the first case.
    if (c.record) put_app_lock(*c.record);
    const RuntimeContractSnapshot s = snapshot();
    EXPECT_EQ(s.app_lock_method, c.method);
    EXPECT_EQ(s.app_lock_enabled, c.enabled);
    EXPECT_EQ(s.app_lock_failed_attempts, c.attempts);
    EXPECT_EQ(s.app_lock_lockout_until_unix, c.lockout);
    EXPECT_EQ(s.app_lock_config_error, c.error);
    // Building the snapshot also updates the error kept in the state, including back to none after
    // a good read.
    EXPECT_EQ(state().app_lock_configuration_error.get(), c.error);
    EXPECT_FALSE(s.app_lock_locked) << "reading the record does not engage the lock";
  }
  // Whether the lock is engaged is a flag of the state, apart from the stored record; the
  // biometric record is still in place here.
  state().app_lock_engaged.set(true);
  EXPECT_TRUE(snapshot().app_lock_locked);
}

// An offer needs three things at once: status Available, a verified signature and a version. The
// cases after "verified available" each take away one of them.
TEST_F(RuntimeSnapshot, OnlyAVerifiedAvailableCheckOffersItsVersion) {
  using Status = updater::UpdateStatusKind;
  // Builds a result with just the fields the rule looks at; the others keep their defaults.
  auto check = [](Status status, bool verified, std::optional<std::string> latest) {
    updater::UpdateCheckResult result;
    result.status = status;
    result.verified_signature = verified;
    result.latest_version = std::move(latest);
    return result;
  };
  struct Case {
    const char* name;
    std::optional<updater::UpdateCheckResult> cached;
    std::optional<std::string> offered;
  };
  // The last three cases carry a verified signature and a version, so it is the status alone that
  // withholds the offer.
  const Case cases[] = {
      {"nothing cached", std::nullopt, std::nullopt},
      {"verified available", check(Status::Available, true, "2.4.0"), "2.4.0"},
      {"signature not verified", check(Status::Available, false, "2.4.0"), std::nullopt},
      {"no version named", check(Status::Available, true, std::nullopt), std::nullopt},
      {"up to date", check(Status::UpToDate, true, "2.3.2"), std::nullopt},
      {"error", check(Status::Error, true, "2.4.0"), std::nullopt},
      {"offline", check(Status::Offline, true, "2.4.0"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(offered_update_version(c.cached), c.offered);
  }
  // After the rule by itself, its use in the snapshot: the cached check is passed through it, and
  // the time of the check is handed on unchanged.
  state().update_check.set(check(Status::Available, true, "2.4.0"));
  state().update_checked_at_unix.set(1'750'000'123);
  const RuntimeContractSnapshot s = snapshot();
  EXPECT_EQ(s.update_available_version, "2.4.0");
  EXPECT_EQ(s.last_update_checked_unix, 1'750'000'123);
}

TEST_F(RuntimeSnapshot, ADismissedBannerStaysHiddenAndOnboardingIsTheSettingsFlag) {
  // The settings alone are written here and the gate's input is not touched, so the true
  // onboarding flag below can come from nowhere else.
  state().settings.write([](DesktopSettings& s) {
    s.battery_banner_dismissed = true;
    s.onboarding_complete = true;
  });
  const RuntimeContractSnapshot s = snapshot();
  EXPECT_FALSE(s.battery_saver_banner_visible);
  EXPECT_TRUE(s.onboarding_complete);
}

TEST_F(RuntimeSnapshot, SelfTestModeIsOnOnlyForAReportOnAnIsolatedRoot) {
  // A report path is not enough. Self-test mode also needs a data root of its own and secrets that
  // are not stored, and the second snapshot is taken once both variables are set.
  vantrel::testing::ScopedVariable report("VANTREL_SMOKE_E2E_REPORT", (home_.path() / "report.json").c_str());
  EXPECT_FALSE(snapshot().smoke_test_mode);
  vantrel::testing::ScopedVariable root_variable("VANTREL_DATA_ROOT", root().c_str());
  vantrel::testing::ScopedVariable ephemeral("VANTREL_EPHEMERAL_SECRETS", "1");
  EXPECT_TRUE(snapshot().smoke_test_mode);
}

}  // namespace
}  // namespace vantrel::shell
