/*
 * Checks how the app lock's configuration is read from JSON text, written back, and kept in a
 * secret store. The reading rules run on plain strings, while the store tests use a scripted store
 * whose failures are set before the call under test. A missing entry yields the default, disabled
 * configuration. The malformed texts and failing lookups tried here yield an error instead, so
 * that a broken store is not taken for a lock that is switched off.
 */
#include "vantrel/shell/app_lock_record.hpp"

#include <gtest/gtest.h>

#include <string>

#include "scripted_secret_store.hpp"

namespace vantrel::shell {
namespace {
using Kind = AppLockError::Kind;

// Salt and hash use different letters, so a reader or writer that swapped the two fields would
// fail the comparison.
const std::string kSalt(64, 'a');
const std::string kHash(64, 'b');

TEST(AppLockRecord, ReadingRules) {
  AppLockConfigurationV2 passcode;
  passcode.method = AppLockMethod::Passcode;
  passcode.salt_hex = kSalt;
  passcode.hash_hex = kHash;
  passcode.failed_attempt_count = 4;
  // A negative time has to survive reading and writing unchanged, whereas a negative attempt
  // counter is refused below.
  passcode.lockout_until_unix = -5;
  // Version 1 and zero iterations are accepted as they stand: the reader neither upgrades the
  // version nor checks the range.
  AppLockConfigurationV2 old_biometric;
  old_biometric.version = 1;
  old_biometric.method = AppLockMethod::Biometric;
  old_biometric.iterations = 0;

  struct Case {
    const char* name;
    std::string text;
    std::optional<AppLockConfigurationV2> expected;  // none: malformed
  };
  // The keys are in the order the serializer writes them, because this text is both the first
  // input and the expected output further down.
  const std::string full = R"({"version":2,"method":"passcode","iterations":600000,"salt_hex":")" + kSalt +
                           R"(","hash_hex":")" + kHash + R"(","failed_attempt_count":4,"lockout_until_unix":-5})";
  // Only the salt, the hash and the lockout time may be absent or null. Keys may come in another
  // order and unknown ones are skipped, but a repeated key is refused even when both values agree,
  // and so is anything after the closing brace.
  const Case cases[] = {
      {"full record", full, passcode},
      {"optional values absent", R"({"method":"biometric","version":1,"iterations":0,"failed_attempt_count":0})",
       old_biometric},
      {"optional values null",
       R"({"version":2,"method":"disabled","iterations":600000,"salt_hex":null,"hash_hex":null,)"
       R"("failed_attempt_count":0,"lockout_until_unix":null})",
       AppLockConfigurationV2{}},
      {"unknown key", R"({"version":2,"method":"disabled","iterations":600000,"failed_attempt_count":0,"x":[1]})",
       AppLockConfigurationV2{}},
      {"no counter", R"({"version":2,"method":"disabled","iterations":600000})", std::nullopt},
      {"no method", R"({"version":2,"iterations":600000,"failed_attempt_count":0})", std::nullopt},
      {"unknown method", R"({"version":2,"method":"pin","iterations":600000,"failed_attempt_count":0})", std::nullopt},
      {"method in capitals", R"({"version":2,"method":"Passcode","iterations":600000,"failed_attempt_count":0})",
       std::nullopt},
      {"counter as text", R"({"version":2,"method":"disabled","iterations":600000,"failed_attempt_count":"0"})",
       std::nullopt},
      {"negative counter", R"({"version":2,"method":"disabled","iterations":600000,"failed_attempt_count":-1})",
       std::nullopt},
      {"salt as number", R"({"version":2,"method":"disabled","iterations":1,"failed_attempt_count":0,"salt_hex":1})",
       std::nullopt},
      {"repeated key", R"({"version":2,"version":2,"method":"disabled","iterations":1,"failed_attempt_count":0})",
       std::nullopt},
      {"trailing text", full + "x", std::nullopt},
      {"array", R"([2,"disabled",600000,null,null,0,null])", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto read = parse_app_lock_configuration(c.text);
    if (!c.expected) {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error().display(), "credential store unavailable or malformed configuration") << c.name;
      // A refused text has no value to compare, so the checks below must not run for it.
      continue;
    }
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(*read, *c.expected) << c.name;
  }
  EXPECT_EQ(serialize_app_lock_configuration(passcode), full);
  // Absent optional values are written as null, not left out.
  EXPECT_EQ(serialize_app_lock_configuration(AppLockConfigurationV2{}),
            R"({"version":2,"method":"disabled","iterations":600000,"salt_hex":null,"hash_hex":null,)"
            R"("failed_attempt_count":0,"lockout_until_unix":null})");
}

TEST(AppLockRecord, AMissingEntryReadsAsDisabledWithoutAWrite) {
  testing::ScriptedSecretStore secrets;
  const auto loaded = load_app_lock_configuration(AppLockStore{secrets});
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, AppLockConfigurationV2{});
  // Loading must not create the record it failed to find.
  EXPECT_EQ(secrets.writes(), 0);
}

TEST(AppLockRecord, StoreFailuresAndUnreadableEntries) {
  testing::ScriptedSecretStore secrets;
  AppLockConfigurationV2 biometric;
  biometric.method = AppLockMethod::Biometric;
  // A record that differs from the default goes in first, so the load after the refused write can
  // tell the old record from a disabled one.
  ASSERT_TRUE(store_app_lock_configuration(AppLockStore{secrets}, biometric));
  EXPECT_EQ(load_app_lock_configuration(AppLockStore{secrets}).value(), biometric);

  secrets.fail_writes(platform::SecretStoreError{platform::SecretStoreErrorKind::InteractionRequired, {}});
  const auto refused = store_app_lock_configuration(AppLockStore{secrets}, AppLockConfigurationV2{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "credential store error: user interaction required to unlock keyring");
  EXPECT_EQ(load_app_lock_configuration(AppLockStore{secrets}).value(), biometric) << "the old record stays";

  for (const auto kind : {platform::SecretLookup::Kind::AccessDenied, platform::SecretLookup::Kind::InteractionRequired,
                          platform::SecretLookup::Kind::Unavailable, platform::SecretLookup::Kind::InvalidData}) {
    secrets.script_read(kAppLockService, kAppLockAccount, kind, "bus down");
    const auto loaded = load_app_lock_configuration(AppLockStore{secrets});
    ASSERT_FALSE(loaded);
    // The four kinds of failed lookup end in one error kind, although a valid record was stored
    // earlier.
    EXPECT_EQ(loaded.error().kind, Kind::ConfigurationUnavailable);
  }
}

}  // namespace
}  // namespace vantrel::shell
