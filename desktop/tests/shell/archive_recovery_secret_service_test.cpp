// Repair, reset and a locked keyring on the real Secret Service of this test's own session.
#include <gtest/gtest.h>

#include "shell_test_support.hpp"
#include "vantrel/archive/timeline.hpp"
#include "vantrel/shell/archive_recovery.hpp"
#include "vantrel/shell/history_reset.hpp"
#include "vantrel/testing/secret_service.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::shell {
namespace {

namespace fs = std::filesystem;

TEST(ArchiveRecoveryOnSecretService, RepairKeepsTheKeyResetReplacesItAndALockedKeyringOnlyRetries) {
  vantrel::testing::TempFolder home("vantrel-recovery-keyring");
  testing::use_home(home.path());
  const fs::path root = home.path() / "VantrelData";
  // Makes a new store object for each use, so what is read comes from the keyring and not from
  // something an earlier object remembers.
  const auto keyring = [&] { return std::shared_ptr<platform::SecretStore>(platform::make_system_secret_store("Vantrel", root / "Authorities")); };
  const auto stored_key = [&] {
    auto lookup = keyring()->read_secret(kArchiveKeyService, kArchiveKeyAccount);
    return std::vector<std::uint8_t>(lookup.secret.span().begin(), lookup.secret.span().end());
  };

  // An archive whose key the keyring no longer has the right one for.
  const auto state = DesktopAppState::create(root, testing::services_with(keyring()));
  ASSERT_TRUE(state->archive.get());
  // The archive has to be closed before the key is swapped, or the retry would find it still open
  // and never look at the key.
  testing::close_archive(*state);
  // A full 32 bytes, but not this archive's key. The length makes the failure a StandardRecovery,
  // and it is also why the repair may keep this key.
  const std::vector<std::uint8_t> other(32, 0x42);
  ASSERT_TRUE(keyring()->write_secret(kArchiveKeyService, kArchiveKeyAccount, other));
  ASSERT_FALSE(reopen_archive(*state));
  ASSERT_EQ(state->archive_failure.get()->mode, DatabaseRecoveryMode::StandardRecovery);

  auto repaired = quarantine_and_recreate_archive(*state, "RESET");
  ASSERT_TRUE(repaired) << repaired.error();
  EXPECT_EQ(stored_key(), other) << "the stored 32-byte key is kept";

  auto reset = execute_nuclear_reset(*state, "DELETE");
  ASSERT_TRUE(reset) << reset.error();
  // The repair kept the key, but the reset makes a new one, so nothing encrypted under the old key
  // can be opened with what the keyring holds now.
  const auto fresh = stored_key();
  EXPECT_EQ(fresh.size(), 32u);
  EXPECT_NE(fresh, other);
  // No reset record may remain after a finished reset.
  EXPECT_EQ(keyring()->read_secret(kResetRecordService, kResetRecordAccount).kind, platform::SecretLookup::Kind::Missing);
  EXPECT_EQ(load_app_lock_configuration(AppLockStore{*keyring()})->method, AppLockMethod::Disabled);
  for (const auto& entry : fs::directory_iterator(root)) {
    // The repair above left a quarantine folder holding the old history, and the reset has to
    // delete that too.
    EXPECT_FALSE(entry.path().filename().string().starts_with(kQuarantineFolderPrefix)) << entry.path();
  }

  // A locked keyring: the retry fails and the repair refuses to replace anything.
  ASSERT_EQ(vantrel::testing::lock_default_collection(), "");
  testing::close_archive(*state);
  ASSERT_FALSE(reopen_archive(*state));
  ASSERT_TRUE(state->archive_failure.get());
  EXPECT_EQ(state->archive_failure.get()->mode, DatabaseRecoveryMode::RetryOnly) << state->archive_failure.get()->reason;
  EXPECT_EQ(quarantine_and_recreate_archive(*state, "RESET").error(),
            "Archive key is temporarily locked; unlock your OS keychain and retry instead.");
  // The refusal came before any file was touched.
  EXPECT_TRUE(fs::exists(root / "vantrel.db"));
}

}  // namespace
}  // namespace vantrel::shell
