// The store on a real Secret Service: gnome-keyring-daemon in a D-Bus session of this test
// alone (see with-secret-service). Items are checked with secret-tool, a client of its own.

#include <libsecret/secret.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantrel/platform/secrets.hpp"
#include "vantrel/testing/secret_service.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::platform {
namespace {
namespace fs = std::filesystem;
using Kind = SecretLookup::Kind;
using Bytes = std::vector<std::uint8_t>;

// The step of 13 is odd, so bytes repeat only after 256 positions: pattern(3, 1) gives 1, 14, 27.
// The values include NUL and bytes that aren't text, which the keyring has to carry unchanged.
Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 13);
  return out;
}

// What secret-tool finds for the attributes, or nothing when it finds no item.
std::optional<std::string> lookup_with_secret_tool(const std::string& prefix, const std::string& service,
                                                   const std::string& account) {
  // The values go into a shell command between single quotes, so they must not contain a single
  // quote themselves. Error output is dropped because the exit status already tells whether an
  // item was found.
  const std::string command =
      "secret-tool lookup prefix '" + prefix + "' service '" + service + "' account '" + account + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  // Appends by length, so NUL bytes in a secret are kept.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  // release() takes the pipe away from the smart pointer, so it is closed once here and its status
  // can be read. The deleter covers only an earlier exit, such as an exception while reading.
  const int status = ::pclose(pipe.release());
  // The status separates no item from an empty one: a stored secret of zero bytes gives an engaged
  // optional holding an empty string.
  if (status != 0) return std::nullopt;
  return out;
}

class SecretServiceStoreTest : public ::testing::Test {
 protected:
  // Each call builds a separate store over the same keyring and folder, so tests can read through
  // one what another wrote.
  std::unique_ptr<SecretStore> open_store(std::string prefix = "Vantrel") {
    return make_system_secret_store(std::move(prefix), folder_.path() / "Authorities");
  }

  // ASSERT_EQ ends only this helper, before the bytes are compared; the test itself continues.
  static void expect_found(const SecretLookup& lookup, const Bytes& secret) {
    ASSERT_EQ(lookup.kind, Kind::Found) << describe_secret_lookup(lookup);
    EXPECT_EQ(Bytes(lookup.secret.span().begin(), lookup.secret.span().end()), secret);
  }

  testing::TempFolder folder_{"vantrel-secrets"};
};

TEST_F(SecretServiceStoreTest, SecretsRoundTripThroughTheKeyringInBothForms) {
  const auto writer = open_store();
  // Reading through a second store shows that the secret comes from the keyring and the folder,
  // not from anything the writer keeps in memory.
  const auto reader = open_store();
  EXPECT_TRUE(writer->is_available());
  // 1500 and 1501 sit on either side of the inline limit. Each size overwrites the same item, so
  // the loop also covers the change from inline to file.
  for (const std::size_t size : {0, 32, 1500, 1501, 100000}) {
    SCOPED_TRACE(size);
    const Bytes secret = pattern(size, static_cast<std::uint8_t>(size));
    const auto written = writer->write_secret("com.vantrel.archive", "encryption-key", secret);
    ASSERT_TRUE(written) << format_secret_store_error(written.error());
    expect_found(reader->read_secret("com.vantrel.archive", "encryption-key"), secret);

    const auto item = lookup_with_secret_tool("Vantrel", "com.vantrel.archive", "encryption-key");
    ASSERT_TRUE(item);
    if (size <= 1500) {
      // The item holds the secret's own bytes with nothing added, so here all 1500 bytes of the
      // limit are available to the secret. Under the fake backend, with its four extra bytes, only
      // 1496 are.
      EXPECT_EQ(*item, std::string(secret.begin(), secret.end()));
    } else {
      EXPECT_EQ(item->size(), 75u);
      EXPECT_TRUE(item->starts_with("VTAUTHREF1:"));
    }
  }
  const auto wrap_key = lookup_with_secret_tool("Vantrel", "com.vantrel.authority-wrap", "authority-wrap-key-v1");
  ASSERT_TRUE(wrap_key);
  // Created by the first oversized write, at 1501 bytes, and likewise stored as its raw 32 bytes.
  EXPECT_EQ(wrap_key->size(), 32u);
}

TEST_F(SecretServiceStoreTest, DeletingRemovesTheItemAndItsFile) {
  const auto store = open_store();
  // Deleting an entry that was never written has to succeed.
  EXPECT_TRUE(store->delete_secret("com.vantrel.archive", "applock-configuration-v1"));
  ASSERT_TRUE(store->write_secret("com.vantrel.archive", "applock-configuration-v1", pattern(5000, 1)));
  ASSERT_TRUE(store->delete_secret("com.vantrel.archive", "applock-configuration-v1"));
  EXPECT_EQ(store->read_secret("com.vantrel.archive", "applock-configuration-v1").kind, Kind::Missing);
  // Asks a separate client as well, so the store's own Missing isn't the only evidence that the
  // item is gone.
  EXPECT_FALSE(lookup_with_secret_tool("Vantrel", "com.vantrel.archive", "applock-configuration-v1"));
  // Only the file goes and the folder stays: is_empty would throw if the folder had been removed
  // too.
  EXPECT_TRUE(fs::is_empty(folder_.path() / "Authorities"));
}

TEST_F(SecretServiceStoreTest, EntriesAreKeptApartByPrefixServiceAndAccount) {
  const auto store = open_store();
  // Shares the Authorities folder and the keyring with the first store; only the prefix differs.
  const auto other = open_store("VantrelOther");
  ASSERT_TRUE(store->write_secret("com.vantrel.archive", "encryption-key", pattern(32, 1)));
  ASSERT_TRUE(store->write_secret("com.vantrel.archive", "applock-configuration-v1", pattern(40, 2)));
  ASSERT_TRUE(other->write_secret("com.vantrel.archive", "encryption-key", pattern(32, 3)));
  // All three are read after all three writes, so an entry overwritten by a later one would show
  // here. The entries differ from the first in the account or the prefix, and the last read covers
  // the service.
  expect_found(store->read_secret("com.vantrel.archive", "encryption-key"), pattern(32, 1));
  expect_found(store->read_secret("com.vantrel.archive", "applock-configuration-v1"), pattern(40, 2));
  expect_found(other->read_secret("com.vantrel.archive", "encryption-key"), pattern(32, 3));
  EXPECT_EQ(store->read_secret("com.vantrel.voice-note-audio", "encryption-key").kind, Kind::Missing);
}

TEST_F(SecretServiceStoreTest, ALockedKeyringIsReportedAndNeverPromptedFor) {
  const auto store = open_store();
  // The item has to be stored before the lock, so that the later results come from a locked item
  // and not from an absent one.
  ASSERT_TRUE(store->write_secret("com.vantrel.archive", "encryption-key", pattern(32, 1)));
  ASSERT_EQ(testing::lock_default_collection(), "");

  // Must not be Missing: a caller could take that as leave to create a new key although the old
  // one is only locked.
  EXPECT_EQ(store->read_secret("com.vantrel.archive", "encryption-key").kind, Kind::InteractionRequired);
  const SecretStoreError locked{SecretStoreErrorKind::InteractionRequired, {}};
  const auto written = store->write_secret("com.vantrel.archive", "encryption-key", pattern(32, 2));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), locked);
  const auto deleted = store->delete_secret("com.vantrel.archive", "encryption-key");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), locked);
}

// Puts an item with the entry's attributes into the keyring's in-memory "session" collection,
// which exists without being created, so no prompt is needed.
void store_in_session_collection(const std::string& service_name, const std::string& account,
                                 const std::string& secret) {
  // The attribute list ends at the entry with a null name. With SECRET_SCHEMA_NONE, libsecret
  // matches the schema's name as well as its attributes.
  static const SecretSchema schema = {
      "com.vantrel.Secret",
      SECRET_SCHEMA_NONE,
      {{"prefix", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  GError* error = nullptr;
  // The attributes are passed as name and value pairs closed by a null pointer, which the variadic
  // call needs to find their end. The secret goes in as a C string, so it must not contain a NUL
  // byte.
  const gboolean stored = secret_password_store_sync(&schema, SECRET_COLLECTION_SESSION, "stale", secret.c_str(),
                                                     nullptr, &error, "prefix", "Vantrel", "service",
                                                     service_name.c_str(), "account", account.c_str(), nullptr);
  // Copied before the error is freed, because the assertion below still prints it.
  const std::string message = error ? error->message : "";
  if (error) g_error_free(error);
  ASSERT_TRUE(stored) << message;
}

TEST_F(SecretServiceStoreTest, AnItemInAnotherCollectionIsNeitherReadNorDeleted) {
  store_in_session_collection("com.vantrel.archive", "encryption-key", "stale secret");
  // Confirms that the item is there and carries the entry's attributes, so the Missing below can
  // only mean that the store ignores its collection.
  ASSERT_EQ(lookup_with_secret_tool("Vantrel", "com.vantrel.archive", "encryption-key"), "stale secret");
  const auto store = open_store();
  EXPECT_EQ(store->read_secret("com.vantrel.archive", "encryption-key").kind, Kind::Missing);

  // Now two items with the same attributes exist in different collections, and the store has to
  // read and delete only its own.
  ASSERT_TRUE(store->write_secret("com.vantrel.archive", "encryption-key", pattern(32, 4)));
  expect_found(store->read_secret("com.vantrel.archive", "encryption-key"), pattern(32, 4));
  ASSERT_TRUE(store->delete_secret("com.vantrel.archive", "encryption-key"));
  EXPECT_EQ(store->read_secret("com.vantrel.archive", "encryption-key").kind, Kind::Missing);
  // With the store's item deleted, secret-tool's search by attributes finds the session item
  // again, its value unchanged.
  EXPECT_EQ(lookup_with_secret_tool("Vantrel", "com.vantrel.archive", "encryption-key"), "stale secret")
      << "the other collection's item is left alone";
}

}  // namespace
}  // namespace vantrel::platform
