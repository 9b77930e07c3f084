// The state over the real Secret Service of this test's own session (see with-secret-service):
// first start, restart, a key removed from the keyring, and a locked keyring.
#include <gtest/gtest.h>

#include <filesystem>

#include "shell_test_support.hpp"
#include "vantrel/shell/app_lock_record.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/testing/secret_service.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::shell {
namespace {
namespace fs = std::filesystem;
using Kind = platform::SecretLookup::Kind;

// Runs states against the session's real keyring, with the data folder in a temporary home. Each
// start() creates a new state over the same folder and keyring, which is how these tests restart.
class ShellOnSecretService : public ::testing::Test {
 protected:
  void SetUp() override { testing::use_home(home_.path()); }

  // Builds a new store object on each call, so what a test reads back comes from the keyring and
  // not from an object the state was using.
  std::shared_ptr<platform::SecretStore> keyring() const {
    return platform::make_system_secret_store("Vantrel", root() / "Authorities");
  }
  std::shared_ptr<DesktopAppState> start() const { return DesktopAppState::create(root(), testing::services_with(keyring())); }
  fs::path root() const { return home_.path() / "VantrelData"; }
  platform::SecretLookup stored_key() const { return keyring()->read_secret(kArchiveKeyService, kArchiveKeyAccount); }

  vantrel::testing::TempFolder home_{"vantrel-shell-keyring"};
};

// Copies the bytes out, so they can be compared after the lookup is gone.
std::vector<std::uint8_t> bytes_of(const platform::SecretLookup& lookup) {
  return {lookup.secret.span().begin(), lookup.secret.span().end()};
}

TEST_F(ShellOnSecretService, AFirstStartStoresAKeyAndCreatesTheArchiveThatARestartOpens) {
  // Declared outside the block, so the key outlives the first state, which is destroyed before the
  // restart.
  std::vector<std::uint8_t> key;
  {
    const auto first = start();
    ASSERT_TRUE(first->archive.get()) << first->archive_failure.get()->reason;
    EXPECT_TRUE(fs::is_regular_file(root() / "vantrel.db"));
    const auto lookup = stored_key();
    ASSERT_EQ(lookup.kind, Kind::Found);
    ASSERT_EQ(lookup.secret.size(), 32u);
    key = bytes_of(lookup);
    EXPECT_FALSE(first->app_lock_engaged.get());
  }
  const auto again = start();
  ASSERT_TRUE(again->archive.get()) << again->archive_failure.get()->reason;
  EXPECT_FALSE(again->archive_failure.get());
  EXPECT_EQ(bytes_of(stored_key()), key) << "the restart used the stored key";
}

// A new key could not open the existing archive, so the start must report the loss and leave both
// the file and the missing entry as they are.
TEST_F(ShellOnSecretService, AKeyRemovedFromTheKeyringClosesTheArchiveAndNoNewKeyIsWritten) {
  // The state is a temporary and is gone at the end of this statement, before the key is removed.
  ASSERT_TRUE(start()->archive.get());
  ASSERT_TRUE(keyring()->delete_secret(kArchiveKeyService, kArchiveKeyAccount));

  const auto state = start();
  EXPECT_FALSE(state->archive.get());
  EXPECT_EQ(state->archive_failure.get(),
            (ArchiveOpenFailure{DatabaseRecoveryMode::StableAuthorityLoss,
                                "archive database exists but encryption key is missing"}));
  EXPECT_EQ(stored_key().kind, Kind::Missing);
  EXPECT_TRUE(fs::is_regular_file(root() / "vantrel.db")) << "the archive is kept";
}

TEST_F(ShellOnSecretService, ALockedKeyringAsksForARetryAndKeepsTheAppLockClosed) {
  // Creates the archive and its key while the keyring is still open.
  ASSERT_TRUE(start()->archive.get());
  ASSERT_EQ(vantrel::testing::lock_default_collection(), "");

  const auto state = start();
  // A locked keyring may still hold the key, so the mode is RetryOnly and not the
  // StableAuthorityLoss reported for a missing key.
  EXPECT_FALSE(state->archive.get());
  EXPECT_EQ(state->archive_failure.get(),
            (ArchiveOpenFailure{DatabaseRecoveryMode::RetryOnly, "OS keyring is locked and requires user unlock"}));
  // No app lock was ever set in this test; the state engages because it cannot find that out.
  EXPECT_TRUE(state->app_lock_engaged.get()) << "an unreadable app-lock record fails closed";
  EXPECT_EQ(state->app_lock_configuration_error.get(),
            "App Lock configuration unavailable (locked fail-closed): credential store unavailable or malformed "
            "configuration");
}

}  // namespace
}  // namespace vantrel::shell
