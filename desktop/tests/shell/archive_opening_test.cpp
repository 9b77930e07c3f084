/*
 * Checks how an archive is opened or first created from a data root and a secret store, and how a
 * failed opening is classified for recovery. The main rule under test is that a key and its
 * database belong together: only when both are absent is a new pair made, with the key stored
 * before the file is created. Each test arranges the two sides through a scripted store and real
 * archive files, then compares the exact error text and the number of secret writes. The diagnosis
 * is tested apart from the opening, over the same combinations of key and file. The voice note key
 * gets the same treatment without a file.
 */
#include "vantrel/shell/archive_opening.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scripted_secret_store.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::shell {
namespace {
namespace fs = std::filesystem;
using Kind = platform::SecretLookup::Kind;
using Mode = DatabaseRecoveryMode;

// Byte i is seed + 7 * i, cut to eight bits. Size 32 with seed 1 gives 1, 8, 15 and so on up to
// 218, and seed 2 gives a key that differs in every byte.
std::vector<std::uint8_t> key_bytes(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + 7 * i);
  return out;
}

class ArchiveOpening : public ::testing::Test {
 protected:
  fs::path database() const { return root_.path() / "vantrel.db"; }
  std::optional<std::vector<std::uint8_t>> stored_key() const {
    return secrets_.value(kArchiveKeyService, kArchiveKeyAccount);
  }
  // A real archive keyed with `key`, made without the store.
  void make_archive(const std::vector<std::uint8_t>& key) const {
    // The returned store is a temporary that closes at the end of this statement, so the file is
    // free for the test to open. A failed assertion leaves only this helper, not the calling test.
    ASSERT_TRUE(archive::create_archive(database(), archive::ArchiveKey(key.data(), 32)));
  }

  vantrel::testing::TempFolder root_{"vantrel-opening"};
  testing::ScriptedSecretStore secrets_;
};

TEST_F(ArchiveOpening, AnEmptyRootStoresAKeyThenCreatesTheArchiveThatOpensAgain) {
  // The opened store is dropped at once. If it were kept, the second opening below would be
  // refused as in use.
  ASSERT_TRUE(open_or_create_archive(root_.path(), secrets_));
  ASSERT_TRUE(fs::is_regular_file(database()));
  const auto key = stored_key();
  ASSERT_TRUE(key);
  ASSERT_EQ(key->size(), 32u);
  ASSERT_TRUE(open_or_create_archive(root_.path(), secrets_));
  EXPECT_EQ(secrets_.writes(), 1) << "the second start reused the key";
  // The stored 32 bytes are the archive's key as it stands, with no further step between the store
  // and the opening.
  EXPECT_TRUE(archive::open_archive(database(), archive::ArchiveKey(key->data(), 32)));
}

TEST_F(ArchiveOpening, AStoredKeyWhoseFileIsGoneOpensNothingAndIsDiagnosedForRecovery) {
  const auto key = key_bytes(32, 1);
  secrets_.put(kArchiveKeyService, kArchiveKeyAccount, key);
  const auto opened = open_or_create_archive(root_.path(), secrets_);
  // A stored key is evidence of an earlier archive, so the missing file is an error and not a
  // first start.
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "archive key exists but database file is missing");
  EXPECT_FALSE(fs::exists(database())) << "no empty archive in place of the deleted one";
  EXPECT_EQ(secrets_.writes(), 0);
  EXPECT_EQ(stored_key(), key);
  EXPECT_EQ(diagnose_archive_open_failure(database(), secrets_),
            (ArchiveOpenFailure{Mode::StandardRecovery, "archive key exists but database file is missing"}));
}

TEST_F(ArchiveOpening, AnArchiveAnotherStoreHasOpenIsOnlyToBeRetried) {
  const auto key = key_bytes(32, 1);
  secrets_.put(kArchiveKeyService, kArchiveKeyAccount, key);
  auto made = archive::create_archive(database(), archive::ArchiveKey(key.data(), 32));
  ASSERT_TRUE(made);
  // Moved into an optional so that reset() can close the store in the middle of the test.
  std::optional<archive::ArchiveStore> first(std::move(*made));
  const std::string in_use = "archive in use by another program: " + root_.path().string();
  const auto opened = open_or_create_archive(root_.path(), secrets_);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), in_use);
  // Nothing to repair: a repair would remove the files the other store writes.
  EXPECT_EQ(diagnose_archive_open_failure(database(), secrets_), (ArchiveOpenFailure{Mode::RetryOnly, in_use}));
  first.reset();
  // Closing the other store is all it takes. The same call with the same key now succeeds.
  EXPECT_TRUE(open_or_create_archive(root_.path(), secrets_));
}

TEST_F(ArchiveOpening, AKeyThatCannotBeStoredLeavesNoArchiveBehind) {
  // The key is stored before the database is made. In the other order this failure would leave an
  // archive whose key nobody has.
  secrets_.fail_writes(platform::SecretStoreError{platform::SecretStoreErrorKind::Io, "disk full"});
  const auto opened = open_or_create_archive(root_.path(), secrets_);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "failed persisting archive master key: secret store I/O error: disk full");
  EXPECT_FALSE(fs::exists(database()));
}

TEST_F(ArchiveOpening, LookupsThatFailClosedNameTheOutcomeAndWriteNothing) {
  // With a database present, a missing key must not lead to a new one, which could not open this
  // file.
  make_archive(key_bytes(32, 1));
  struct Case {
    std::optional<Kind> scripted;  // none: the stored bytes below are read
    // Left empty, nothing is put into the store and the lookup finds no key. The sizes 31 and 33
    // test the required 32 from both sides.
    std::vector<std::uint8_t> stored;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, {}, "archive master key lookup failed closed (Missing)"},
      {std::nullopt, key_bytes(31, 1), "archive master key lookup failed closed (Found(<secret withheld>))"},
      {std::nullopt, key_bytes(33, 1), "archive master key lookup failed closed (Found(<secret withheld>))"},
      {Kind::AccessDenied, {}, "archive master key lookup failed closed (AccessDenied)"},
      {Kind::InteractionRequired, {}, "archive master key lookup failed closed (InteractionRequired)"},
      {Kind::InvalidData, {}, "archive master key lookup failed closed (InvalidData)"},
      {Kind::Unavailable, {}, "archive master key lookup failed closed (Unavailable(\"bus \\\"gone\\\"\"))"},
  };
  for (const Case& c : cases) {
    testing::ScriptedSecretStore secrets;
    // The reason contains quotes on purpose: the Unavailable message has to show them escaped. The
    // other outcomes do not repeat the reason.
    if (c.scripted) secrets.script_read(kArchiveKeyService, kArchiveKeyAccount, *c.scripted, "bus \"gone\"");
    if (!c.stored.empty()) secrets.put(kArchiveKeyService, kArchiveKeyAccount, c.stored);
    const auto opened = open_or_create_archive(root_.path(), secrets);
    ASSERT_FALSE(opened) << c.expected;
    // For a key of the wrong length the text says that something was found but withholds the
    // bytes, since this message may be shown or logged.
    EXPECT_EQ(opened.error(), c.expected);
    EXPECT_EQ(secrets.writes(), 0) << c.expected;
  }
  EXPECT_TRUE(archive::open_archive(database(), archive::ArchiveKey(key_bytes(32, 1).data(), 32)))
      << "the archive was left as it was";
}

TEST_F(ArchiveOpening, TheDiagnosisOfEveryLookupAgainstAPresentAndAnAbsentFile) {
  const auto right = key_bytes(32, 1);
  const auto wrong = key_bytes(32, 2);
  make_archive(right);
  const fs::path kept = root_.path() / "kept.db";
  // Every case deletes the database to test the absent side, so a copy is kept to restore it from.
  fs::copy_file(database(), kept);
  // The expected reason is taken from a real opening with the wrong key, which ties the diagnosis
  // to the archive layer's own wording. Only its beginning is fixed, at the end of the test.
  const auto wrong_key_text = archive::open_archive(database(), archive::ArchiveKey(wrong.data(), 32)).error().display();

  using Failure = std::optional<ArchiveOpenFailure>;
  struct Case {
    const char* name;
    std::optional<Kind> scripted;
    std::vector<std::uint8_t> stored;
    // None means nothing is wrong. That holds for the right key with its file, and for no key with
    // no file, which is simply an empty root.
    Failure with_file;
    Failure without_file;
  };
  // The same answer with and without the file: while the store cannot be read, nothing can be
  // concluded about the archive.
  const Failure retry_locked = ArchiveOpenFailure{Mode::RetryOnly, "OS keyring is locked and requires user unlock"};
  const Case cases[] = {
      {"missing", std::nullopt, {},
       ArchiveOpenFailure{Mode::StableAuthorityLoss, "archive database exists but encryption key is missing"},
       std::nullopt},
      {"access denied", Kind::AccessDenied, {}, ArchiveOpenFailure{Mode::RetryOnly, "OS credential store denied access"},
       ArchiveOpenFailure{Mode::RetryOnly, "OS credential store denied access"}},
      {"locked", Kind::InteractionRequired, {}, retry_locked, retry_locked},
      {"unavailable", Kind::Unavailable, {},
       ArchiveOpenFailure{Mode::RetryOnly, "OS credential store temporarily unavailable: bus down"},
       ArchiveOpenFailure{Mode::RetryOnly, "OS credential store temporarily unavailable: bus down"}},
      {"invalid", Kind::InvalidData, {}, ArchiveOpenFailure{Mode::StableAuthorityLoss, "stored archive key is malformed"},
       ArchiveOpenFailure{Mode::StableAuthorityLoss, "stored archive key is malformed"}},
      {"31 bytes", std::nullopt, key_bytes(31, 1),
       ArchiveOpenFailure{Mode::StableAuthorityLoss, "stored archive key is not 32 bytes"},
       ArchiveOpenFailure{Mode::StableAuthorityLoss, "stored archive key is not 32 bytes"}},
      {"right key", std::nullopt, right, std::nullopt,
       ArchiveOpenFailure{Mode::StandardRecovery, "archive key exists but database file is missing"}},
      {"wrong key", std::nullopt, wrong, ArchiveOpenFailure{Mode::StandardRecovery, wrong_key_text},
       ArchiveOpenFailure{Mode::StandardRecovery, "archive key exists but database file is missing"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedSecretStore secrets;
    if (c.scripted) secrets.script_read(kArchiveKeyService, kArchiveKeyAccount, *c.scripted, "bus down");
    if (!c.stored.empty()) secrets.put(kArchiveKeyService, kArchiveKeyAccount, c.stored);
    fs::copy_file(kept, database(), fs::copy_options::overwrite_existing);
    EXPECT_EQ(diagnose_archive_open_failure(database(), secrets), c.with_file);
    fs::remove(database());
    EXPECT_EQ(diagnose_archive_open_failure(database(), secrets), c.without_file);
    // Diagnosing only reads. A write here could replace the key that a later repair or retry
    // depends on.
    EXPECT_EQ(secrets.writes(), 0);
  }
  EXPECT_TRUE(wrong_key_text.starts_with("wrong encryption key or corrupted archive database: ")) << wrong_key_text;
}

TEST(VoiceNoteMasterKey, IsCreatedOnceAndFailsClosedOtherwise) {
  testing::ScriptedSecretStore secrets;
  const auto first = load_voice_note_master_key(secrets);
  ASSERT_TRUE(first);
  const auto again = load_voice_note_master_key(secrets);
  ASSERT_TRUE(again);
  // Compared as copies of the bytes, since the keys are two separate objects. Equal bytes with a
  // single write show that the second load read the stored key.
  EXPECT_EQ(std::vector<std::uint8_t>(again->span().begin(), again->span().end()),
            std::vector<std::uint8_t>(first->span().begin(), first->span().end()));
  EXPECT_EQ(secrets.writes(), 1);

  secrets.put(kVoiceKeyService, kVoiceKeyAccount, key_bytes(16, 3));
  EXPECT_EQ(load_voice_note_master_key(secrets).error(), "voice master key lookup failed closed (Found(<secret withheld>))");
  // The scripted answer takes precedence over the 16 bytes put in above, so the error changes from
  // a wrong length to a denial.
  secrets.script_read(kVoiceKeyService, kVoiceKeyAccount, Kind::AccessDenied);
  EXPECT_EQ(load_voice_note_master_key(secrets).error(), "voice master key lookup failed closed (AccessDenied)");

  testing::ScriptedSecretStore failing;
  failing.fail_writes(platform::SecretStoreError{platform::SecretStoreErrorKind::AccessDenied, {}});
  // A key that could not be stored is not handed out: notes encrypted with it would be unreadable
  // after the next start.
  EXPECT_EQ(load_voice_note_master_key(failing).error(),
            "failed persisting voice master key: access denied by OS credential store");
}

}  // namespace
}  // namespace vantrel::shell
