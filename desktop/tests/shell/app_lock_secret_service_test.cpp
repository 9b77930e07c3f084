// The passcode round on the real Secret Service of this test's own session: set, a wrong
// attempt that counts, the right one that unlocks, each record read back from the keyring.
#include <gtest/gtest.h>

#include "shell_test_support.hpp"
#include "vantrel/shell/app_lock.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::shell {
namespace {

TEST(AppLockOnSecretService, SetWrongRight) {
  vantrel::testing::TempFolder home("vantrel-applock-keyring");
  testing::use_home(home.path());
  const auto root = home.path() / "VantrelData";
  const auto keyring = [&] { return platform::make_system_secret_store("Vantrel", root / "Authorities"); };
  const auto stored = [&] {
    const auto store = keyring();
    return load_app_lock_configuration(AppLockStore{*store}).value();
  };

  {
    const auto state = DesktopAppState::create(root, testing::services_with(keyring()));
    ASSERT_TRUE(enable_passcode_flow(*state, "8024"));
    EXPECT_EQ(stored().method, AppLockMethod::Passcode);
  }
  // A restart reads the record from the keyring and starts locked.
  const auto state = DesktopAppState::create(root, testing::services_with(keyring()));
  EXPECT_TRUE(state->app_lock_engaged.get());
  EXPECT_EQ(*verify_passcode_attempt(*state, "8025"),
            (records::AppLockUnlockResult{false, 9, 0, false, std::string("Wrong passcode.")}));
  EXPECT_EQ(stored().failed_attempt_count, 1u);
  EXPECT_TRUE(state->app_lock_engaged.get());
  EXPECT_EQ(*verify_passcode_attempt(*state, "8024"), (records::AppLockUnlockResult{true, 10, 0, false, std::nullopt}));
  EXPECT_EQ(stored().failed_attempt_count, 0u);
  EXPECT_FALSE(state->app_lock_engaged.get());
}

}  // namespace
}  // namespace vantrel::shell
