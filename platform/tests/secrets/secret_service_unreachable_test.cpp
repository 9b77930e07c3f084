// The store when the session bus cannot be reached (the test runs with a bus address that
// leads nowhere): every operation reports the store unavailable and nothing is written.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_folder.hpp"
#include "vantrel/platform/secrets.hpp"

namespace vantrel::platform {
namespace {

TEST(UnreachableSecretService, EveryOperationReportsTheStoreUnavailable) {
  const testing::TempFolder folder;
  const auto store = make_system_secret_store("Vantrel", folder.path() / "Authorities");
  EXPECT_FALSE(store->is_available());

  const SecretLookup lookup = store->read_secret("com.vantrel.archive", "encryption-key");
  EXPECT_EQ(lookup.kind, SecretLookup::Kind::Unavailable);
  EXPECT_TRUE(lookup.reason.starts_with("Secret Service unreachable: ")) << lookup.reason;

  for (const std::size_t size : {32, 4000}) {
    const auto written = store->write_secret("com.vantrel.archive", "encryption-key", std::vector<std::uint8_t>(size));
    ASSERT_FALSE(written);
    EXPECT_TRUE(format_secret_store_error(written.error()).starts_with("secret store unavailable: Secret Service unreachable: "))
        << format_secret_store_error(written.error());
  }
  const auto deleted = store->delete_secret("com.vantrel.archive", "encryption-key");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().kind, SecretStoreErrorKind::Unavailable);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "Authorities"));
}

}  // namespace
}  // namespace vantrel::platform
