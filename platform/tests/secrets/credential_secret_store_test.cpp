// The secret store's own rules, over a scriptable credential backend and real authority
// files in a temporary folder.

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vantrel/common/crypto.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/platform/secrets.hpp"
#include "vantrel/testing/file_size_cap.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::platform {
namespace {
namespace fs = std::filesystem;
using Kind = SecretLookup::Kind;
using Bytes = std::vector<std::uint8_t>;
using testing::file_bytes;
using testing::put_file;

// These two names make up the entry that the fixture's helpers read and write. The targets below
// show how the store addresses its backend: prefix, service and account joined with colons.
constexpr std::string_view kService = "com.vantrel.archive";
constexpr std::string_view kAccount = "encryption-key";
const std::string kTarget = "Vantrel:com.vantrel.archive:encryption-key";
// The key that encrypts authority files is itself a credential under a service of its own, so
// tests can damage it without touching the entry under test.
const std::string kWrapTarget = "Vantrel:com.vantrel.authority-wrap:authority-wrap-key-v1";
constexpr std::size_t kFakeOverhead = 4;  // the fake protection's header

// Bytes repeat only after 256 positions, because 7 is odd and the sum wraps at 256. pattern(4, 1)
// gives 1, 8, 15, 22. Different seeds differ at every position, so an old secret can't pass for a
// new one of the same length.
Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
  return out;
}

Bytes as_vector(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The credential store as the tests script it. Its protection is a visible transform
// ("FAKE" then every byte XOR 0x5A), so tests can tell inline blobs from pointers.
struct FakeCredentials {
  // Keyed by the full target and holding exactly what the store handed to write: protected bytes
  // for an inline entry, plain pointer text for an oversized one.
  std::map<std::string, Bytes> blobs;
  // Looked up before lies_about and blobs, so a forced answer hides whatever is really stored
  // under that target.
  std::map<std::string, SecretLookup> forced_reads;
  std::map<std::string, SecretStoreError> failing_writes;
  std::optional<SecretStoreError> protect_failure;
  std::optional<SecretStoreError> unprotect_failure;
  std::optional<SecretStoreError> remove_failure;
  std::string lies_about;  // reads of this target answer another secret
  bool reachable = true;

  // Static, so tests can compute the expected blob or plant one. Each result is 4 bytes longer
  // than its input: 'o' (0x6F) becomes 0x35 after the four header bytes.
  static Bytes protect(std::span<const std::uint8_t> secret) {
    Bytes out = as_vector("FAKE");
    for (auto b : secret) out.push_back(b ^ 0x5A);
    return out;
  }
};

class FakeBackend final : public CredentialBackend {
 public:
  // The state is shared with the fixture, which can therefore arm failures and inspect blobs after
  // the store has taken ownership of the backend.
  explicit FakeBackend(std::shared_ptr<FakeCredentials> state) : state_(std::move(state)) {}

  SecretLookup read(const CredentialName& name) override {
    const std::string target(name.target);
    if (auto it = state_->forced_reads.find(target); it != state_->forced_reads.end()) {
      // The answer is rebuilt field by field and the scripted one stays in the map, so every later
      // read of the target fails in the same way until the test clears it.
      SecretLookup copy = SecretLookup::of(it->second.kind);
      copy.reason = it->second.reason;
      copy.secret = crypto::SecretBuffer(it->second.secret.span());
      return copy;
    }
    // The false answer is properly protected, so it unprotects without an error and only a
    // comparison of the contents can expose it.
    if (target == state_->lies_about) return SecretLookup::found(crypto::SecretBuffer(FakeCredentials::protect(as_vector("other"))));
    const auto it = state_->blobs.find(target);
    if (it == state_->blobs.end()) return SecretLookup::of(Kind::Missing);
    return SecretLookup::found(crypto::SecretBuffer(it->second));
  }

  Result<void, SecretStoreError> write(const CredentialName& name, std::span<const std::uint8_t> blob) override {
    const std::string target(name.target);
    // A scripted failure returns before the map is touched, so the blob from the last good write
    // survives, as the rewrite tests need.
    if (auto it = state_->failing_writes.find(target); it != state_->failing_writes.end()) return fail(it->second);
    state_->blobs[target] = Bytes(blob.begin(), blob.end());
    return {};
  }

  Result<void, SecretStoreError> remove(const CredentialName& name) override {
    // Refused before the erase, so the entry stays. Without a scripted failure, erasing an absent
    // target still succeeds, which makes the backend's removal repeatable.
    if (state_->remove_failure) return fail(*state_->remove_failure);
    state_->blobs.erase(std::string(name.target));
    return {};
  }

  Result<crypto::SecretBuffer, SecretStoreError> protect(std::span<const std::uint8_t> secret,
                                                         const CredentialName&) override {
    if (state_->protect_failure) return fail(*state_->protect_failure);
    return crypto::SecretBuffer(FakeCredentials::protect(secret));
  }

  Result<crypto::SecretBuffer, SecretStoreError> unprotect(std::span<const std::uint8_t> blob,
                                                           const CredentialName&) override {
    if (state_->unprotect_failure) return fail(*state_->unprotect_failure);
    // The length is tested first because comparing four bytes of a shorter blob would read past
    // its end. Unmarked data must be refused here: tests plant near-pointers and recognise by this
    // message that the store treated them as inline blobs.
    if (blob.size() < kFakeOverhead || !std::equal(blob.begin(), blob.begin() + 4, "FAKE")) {
      return fail(SecretStoreError{SecretStoreErrorKind::Unavailable, "not protected data"});
    }
    crypto::SecretBuffer out(blob.size() - kFakeOverhead);
    // XOR with the same byte undoes protect: 0x35 becomes 0x6F again. A blob of exactly four bytes
    // gives an empty secret.
    for (std::size_t i = 0; i < out.size(); ++i) out.data()[i] = blob[i + kFakeOverhead] ^ 0x5A;
    return out;
  }

  bool is_reachable() override { return state_->reachable; }

 private:
  std::shared_ptr<FakeCredentials> state_;
};

class CredentialSecretStoreTest : public ::testing::Test {
 protected:
  CredentialSecretStoreTest()
      : state_(std::make_shared<FakeCredentials>()),
        dir_(folder_.path() / "data" / "Authorities"),
        store_(make_credential_secret_store(std::make_unique<FakeBackend>(state_), "Vantrel", dir_)) {}

  Result<void, SecretStoreError> write(std::span<const std::uint8_t> secret) {
    return store_->write_secret(kService, kAccount, secret);
  }
  SecretLookup read() { return store_->read_secret(kService, kAccount); }

  // The four-iterator form of std::equal also compares lengths, so a truncated secret fails.
  // ASSERT_EQ leaves only this helper when the lookup isn't Found; the calling test goes on.
  void expect_reads(std::span<const std::uint8_t> secret) {
    const SecretLookup lookup = read();
    ASSERT_EQ(lookup.kind, Kind::Found) << describe_secret_lookup(lookup);
    EXPECT_TRUE(std::equal(lookup.secret.span().begin(), lookup.secret.span().end(), secret.begin(), secret.end()));
  }

  void expect_unavailable(std::string_view reason) {
    const SecretLookup lookup = read();
    EXPECT_EQ(lookup.kind, Kind::Unavailable) << describe_secret_lookup(lookup);
    EXPECT_EQ(lookup.reason, reason);
  }

  // Lists everything in the folder, not just names ending in .vtauth, so a count of one also
  // proves that no temporary file was left behind. A folder that doesn't exist yet gives an empty
  // list through the error code instead of an exception. Sorting makes at(0) independent of
  // directory order.
  std::vector<fs::path> authority_files() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Returns the stored blob as it is, which is only a pointer while the entry is oversized. at()
  // throws if the entry doesn't exist.
  std::string pointer() const {
    const Bytes& blob = state_->blobs.at(kTarget);
    return std::string(blob.begin(), blob.end());
  }

  // The first half depends on the target alone and the second on the file's contents. One entry's
  // files therefore share a prefix, while each new content gets a new name. With two 64-digit
  // hashes, the dash and the extension, a name has 136 characters.
  static std::string file_name_for(const std::string& target, std::string_view digest) {
    return to_hex(crypto::sha256(target)) + "-" + std::string(digest) + ".vtauth";
  }

  // Points the entry at `bytes` as its authority file, under the name the digest gives.
  void point_at(std::span<const std::uint8_t> bytes) {
    const std::string digest = to_hex(crypto::sha256(bytes));
    put_file(dir_ / file_name_for(kTarget, digest), bytes);
    // File name, pointer and contents now agree, so a read gets past the digest check and reaches
    // the checks behind it.
    state_->blobs[kTarget] = as_vector("VTAUTHREF1:" + digest);
  }

  // Declared first and so destroyed last: the store is gone before its folder is removed.
  testing::TempFolder folder_{"vantrel-secrets"};
  std::shared_ptr<FakeCredentials> state_;
  fs::path dir_;
  std::unique_ptr<SecretStore> store_;
};

// ---- forms ---------------------------------------------------------------------------

TEST_F(CredentialSecretStoreTest, SecretsRoundTripInlineUpTo1500ProtectedBytesAndInAuthorityFilesBeyond) {
  struct Case {
    std::size_t size;
    bool oversized;
  };
  // The limit applies to the protected size, so the fake's four bytes count. A secret of 1496
  // bytes becomes 1500 and stays inline; one of 1497 becomes 1501 and goes to a file. The empty
  // secret must come back as Found, not Missing.
  const Case cases[] = {{0, false},
                        {32, false},
                        {1500 - kFakeOverhead, false},
                        {1501 - kFakeOverhead, true},
                        {200000, true}};
  // All sizes go through the same entry, so the loop also crosses from inline to file and then
  // from one file to another; the count of one at 200000 bytes shows that the 1497-byte file is
  // gone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes secret = pattern(c.size, static_cast<std::uint8_t>(c.size));
    ASSERT_TRUE(write(secret));
    expect_reads(secret);
    if (c.oversized) {
      // Eleven characters of magic and 64 hex digits make 75, whatever the size of the secret.
      // substr(11) below cuts the magic off to leave the digest.
      EXPECT_EQ(pointer().size(), 75u);
      EXPECT_TRUE(pointer().starts_with("VTAUTHREF1:"));
      ASSERT_EQ(authority_files().size(), 1u);
      EXPECT_EQ(authority_files()[0].filename(), file_name_for(kTarget, pointer().substr(11)));
      // An authority file is 28 bytes longer than its secret, so 1497 bytes take 1525 on disk. The
      // truncation case further down relies on the same number.
      EXPECT_EQ(fs::file_size(authority_files()[0]), c.size + 28);
    } else {
      EXPECT_EQ(state_->blobs.at(kTarget), FakeCredentials::protect(secret));
      EXPECT_TRUE(authority_files().empty());
    }
  }
}

TEST_F(CredentialSecretStoreTest, AuthorityFilesAndTheirFolderAreOwnerOnly) {
  // 4000 bytes are well over the inline limit, so this write has to create both the folder and a
  // file.
  ASSERT_TRUE(write(pattern(4000, 1)));
  struct stat folder{}, file{};
  ASSERT_EQ(::stat(dir_.c_str(), &folder), 0);
  ASSERT_EQ(::stat(authority_files().at(0).c_str(), &file), 0);
  // The mask drops the file type bits that st_mode also carries, leaving the permissions alone to
  // compare.
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
}

TEST_F(CredentialSecretStoreTest, WrapKeyIsAnInlineEntryOf32BytesCreatedOnceAndKeptOnDelete) {
  ASSERT_TRUE(write(pattern(4000, 1)));
  // The first oversized write creates the key. Comparing the whole blob later, not just its size,
  // shows that the same key was kept.
  const Bytes wrap_blob = state_->blobs.at(kWrapTarget);
  EXPECT_EQ(wrap_blob.size(), 32 + kFakeOverhead);
  ASSERT_TRUE(store_->write_secret("com.vantrel.archive", "applock-configuration-v1", pattern(5000, 2)));
  EXPECT_EQ(state_->blobs.at(kWrapTarget), wrap_blob);
  ASSERT_TRUE(store_->delete_secret(kService, kAccount));
  // The second entry's file is still encrypted with this key, so deleting it along with the first
  // entry would make that other secret unreadable.
  EXPECT_EQ(state_->blobs.at(kWrapTarget), wrap_blob);
}

TEST_F(CredentialSecretStoreTest, ChangingFormReplacesPointerAndRemovesTheOldFile) {
  ASSERT_TRUE(write(pattern(4000, 1)));
  ASSERT_EQ(authority_files().size(), 1u);
  ASSERT_TRUE(write(pattern(16, 2)));
  expect_reads(pattern(16, 2));
  // Going inline must also clear the file the old pointer named, since nothing refers to it any
  // more.
  EXPECT_TRUE(authority_files().empty());
  ASSERT_TRUE(write(pattern(3000, 3)));
  expect_reads(pattern(3000, 3));
  EXPECT_EQ(pointer().size(), 75u);
}

TEST_F(CredentialSecretStoreTest, RewritingAnOversizedSecretMovesToANewFileAndRemovesTheOldOneAfter) {
  ASSERT_TRUE(write(pattern(4000, 1)));
  const auto first = authority_files();
  ASSERT_TRUE(write(pattern(4000, 2)));
  const auto second = authority_files();
  ASSERT_EQ(second.size(), 1u);
  // The name contains the digest of the contents, so a rewrite never overwrites the file that the
  // current pointer still names. That is what keeps the old secret readable until the pointer
  // moves.
  EXPECT_NE(second[0], first.at(0));
  expect_reads(pattern(4000, 2));
}

TEST_F(CredentialSecretStoreTest, AFailedOrInterruptedRewriteLeavesTheOldSecretReadable) {
  const Bytes old_secret = pattern(4000, 1);
  // Large enough to hit the 8192-byte cap in the first case, while the old secret's file of 4028
  // bytes fits under it.
  const Bytes new_secret = pattern(90000, 2);
  struct Case {
    const char* name;
    std::function<Result<void, SecretStoreError>()> failing_write;
  };
  const Case cases[] = {
      {"the authority file cannot be written",
       [&] {
         // The cap lasts until the lambda returns, so it covers the whole write and is lifted
         // before the checks that follow.
         const testing::FileSizeCap cap(8192);
         return write(new_secret);
       }},
      {"the pointer cannot be moved (as after a crash before it moved)",
       [&] {
         // Only the entry's own target fails; the wrap key stays usable. The new file can
         // therefore be written in full before the pointer is refused.
         state_->failing_writes[kTarget] = {SecretStoreErrorKind::Io, "disk on fire"};
         auto result = write(new_secret);
         // Cleared before returning, because the loop's next write to this target has to succeed.
         state_->failing_writes.clear();
         return result;
       }},
      {"an inline rewrite cannot be stored",
       [&] {
         state_->failing_writes[kTarget] = {SecretStoreErrorKind::Io, "disk on fire"};
         // Eight bytes become twelve when protected, so this takes the inline path while the entry
         // still points at the old file. That file must not be removed before the credential write
         // has succeeded.
         auto result = write(pattern(8, 3));
         state_->failing_writes.clear();
         return result;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the entry back to the old secret, since the previous case ended with the new one
    // stored.
    ASSERT_TRUE(write(old_secret));
    EXPECT_FALSE(c.failing_write());
    expect_reads(old_secret);
    // The next good write leaves exactly its own file, whatever the failure left behind.
    ASSERT_TRUE(write(new_secret));
    expect_reads(new_secret);
    EXPECT_EQ(authority_files().size(), 1u);
  }
}

TEST_F(CredentialSecretStoreTest, AMissingWrapKeyMakesOversizedEntriesUnavailableNotMissing) {
  ASSERT_TRUE(write(pattern(4000, 1)));
  // A 32-byte secret is stored inline and doesn't depend on the wrap key, so it has to survive the
  // key's loss.
  ASSERT_TRUE(store_->write_secret("com.vantrel.voice-note-audio", "master-key", pattern(32, 9)));
  state_->blobs.erase(kWrapTarget);
  // Missing would tell a caller that no secret was ever stored. Here the pointer and the file are
  // still present and only the key is gone, so the answer has to be Unavailable.
  expect_unavailable("authority wrapping key missing");
  const SecretLookup inline_entry = store_->read_secret("com.vantrel.voice-note-audio", "master-key");
  EXPECT_EQ(inline_entry.kind, Kind::Found);
  // The next oversized write makes a new wrap key.
  ASSERT_TRUE(write(pattern(5000, 2)));
  expect_reads(pattern(5000, 2));
  EXPECT_EQ(state_->blobs.at(kWrapTarget).size(), 32 + kFakeOverhead);
}

TEST_F(CredentialSecretStoreTest, DeletingRemovesTheEntryAndItsFilesAndSucceedsWhenAbsent) {
  EXPECT_TRUE(store_->delete_secret(kService, kAccount));
  ASSERT_TRUE(write(pattern(4000, 1)));
  ASSERT_TRUE(store_->delete_secret(kService, kAccount));
  EXPECT_EQ(read().kind, Kind::Missing);
  EXPECT_TRUE(authority_files().empty());

  // A leftover file goes even when the credential is already gone.
  ASSERT_TRUE(write(pattern(4000, 2)));
  // With the pointer gone, its digest is no longer available to name the file. The delete has to
  // find it by the part of the name that comes from the target.
  state_->blobs.erase(kTarget);
  ASSERT_TRUE(store_->delete_secret(kService, kAccount));
  EXPECT_TRUE(authority_files().empty());
}

TEST_F(CredentialSecretStoreTest, AfterTheDataFolderMovedItsAuthorityFilesAreReadAndWrittenThere) {
  const Bytes secret = pattern(4000, 7);
  ASSERT_TRUE(write(secret));
  const fs::path moved = folder_.path() / "moved" / "Authorities";
  // rename doesn't create parent folders, so "moved" has to exist first.
  fs::create_directories(moved.parent_path());
  fs::rename(dir_, moved);
  // The store still holds the old path until it is told otherwise. The credential is intact, so
  // the result is an unreadable blob, not a missing entry.
  expect_unavailable("authority blob unreadable: No such file or directory (os error 2)");
  store_->relocate_authorities(moved);
  expect_reads(secret);
  const Bytes next = pattern(5000, 9);
  ASSERT_TRUE(write(next));
  // Redirects only the fixture's authority_files(); the store has used the new path since
  // relocate_authorities.
  dir_ = moved;
  EXPECT_EQ(authority_files().size(), 1u) << "the rewrite went to the moved folder and replaced the old file there";
}

TEST_F(CredentialSecretStoreTest, EntriesKeepTheirOwnFiles) {
  ASSERT_TRUE(write(pattern(4000, 1)));
  ASSERT_TRUE(store_->write_secret("com.vantrel.archive", "applock-configuration-v1", pattern(6000, 2)));
  // Both files lie in one folder, so cleaning up after this entry must remove only names that
  // carry its own target's hash.
  ASSERT_TRUE(store_->delete_secret("com.vantrel.archive", "applock-configuration-v1"));
  expect_reads(pattern(4000, 1));
  EXPECT_EQ(authority_files().size(), 1u);
}

TEST_F(CredentialSecretStoreTest, ConcurrentWritersAndReadersAlwaysSeeAWholeSecret) {
  const Bytes first = pattern(4000, 1);
  // Both secrets are equally long, so a mixture of the two could not be noticed by size and the
  // reader compares every byte.
  const Bytes second = pattern(4000, 2);
  ASSERT_TRUE(write(first));
  // Failures are counted in the thread and checked once after the join. The counter is atomic
  // because the reader thread changes it and the test's thread reads it.
  std::atomic<int> bad_reads = 0;
  auto writer = [&](const Bytes& secret) {
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(write(secret));
  };
  auto reader = [&] {
    for (int i = 0; i < 30; ++i) {
      const SecretLookup lookup = read();
      const Bytes got(lookup.secret.span().begin(), lookup.secret.span().end());
      // A read can catch a pointer whose file a writer is just replacing. Any result other than
      // one of the two whole secrets counts as bad, including a passing Unavailable.
      if (lookup.kind != Kind::Found || (got != first && got != second)) ++bad_reads;
    }
  };
  {
    // The jthreads join at the end of this block, so the checks below run after all writing and
    // reading is over. Two writers and one reader share a single store.
    std::jthread a(writer, std::cref(first)), b(writer, std::cref(second)), c(reader);
  }
  EXPECT_EQ(bad_reads, 0);
  // Whichever writer finished last, the 30 rewrites leave one file: no writer's cleanup may miss
  // the other's leftovers.
  EXPECT_EQ(authority_files().size(), 1u);
}

// ---- blobs and pointers --------------------------------------------------------------

TEST_F(CredentialSecretStoreTest, OnlyBlobsBeginningWithTheMagicArePointers) {
  const std::string digest(64, 'a');
  // The near misses are the magic without its colon, a shorter prefix, the wrong case and the
  // magic shifted by one character. Each must go to unprotect as an inline blob, which the fake
  // refuses because it lacks the "FAKE" header.
  for (const std::string& blob : {std::string("VTAUTHREF1"), std::string("VTAUTH"), "vtauthref1:" + digest,
                                 "XVTAUTHREF1:" + digest}) {
    SCOPED_TRACE(blob);
    state_->blobs[kTarget] = as_vector(blob);
    expect_unavailable("secret store unavailable: not protected data");
  }
}

TEST_F(CredentialSecretStoreTest, MalformedPointersAreRefused) {
  // A real authority file exists for this digest, so the altered pointers are close to a valid one
  // and are not refused merely because the folder is empty.
  ASSERT_TRUE(write(pattern(4000, 1)));
  const std::string digest = pointer().substr(11);
  std::string upper = digest;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  struct Case {
    std::string blob;
    std::string reason;
  };
  const std::string tampered = "oversized authority blob SHA-256 mismatch (tampered)";
  // Digests of 0, 63 and 65 characters have the wrong length, while the upper-case and "../" ones
  // keep all 64, so a length check alone would let them through. The last case holds the byte
  // 0xFF, which can't occur in UTF-8 text, and gets a message of its own.
  const Case cases[] = {
      {"VTAUTHREF1:", tampered},
      {"VTAUTHREF1:" + digest.substr(1), tampered},
      {"VTAUTHREF1:" + digest + "0", tampered},
      {"VTAUTHREF1:" + upper, tampered},
      {"VTAUTHREF1:../" + digest.substr(3), tampered},
      {"VTAUTHREF1:\xff" + digest.substr(1), "invalid oversized authority pointer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blob);
    state_->blobs[kTarget] = as_vector(c.blob);
    expect_unavailable(c.reason);
  }
}

TEST_F(CredentialSecretStoreTest, TamperedAuthorityFilesAreRefused) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> tamper;
    std::string reason;
  };
  const Case cases[] = {
      {"a changed byte",
       [](const fs::path& file) {
         Bytes bytes = file_bytes(file);
         // Pointer and file name still carry the digest of the old contents, so the hash check
         // fails before decryption matters.
         bytes[40] ^= 1;
         put_file(file, bytes);
       },
       "oversized authority blob SHA-256 mismatch (tampered)"},
      {"a changed byte with a pointer to match",
       [this](const fs::path& file) {
         Bytes bytes = file_bytes(file);
         bytes[40] ^= 1;
         fs::remove(file);
         // With a fresh digest in name and pointer the hash check passes, and only the
         // authenticated encryption can notice the change.
         point_at(bytes);
       },
       "authority AES-GCM tag mismatch"},
      {"a 27-byte file with its digest", [this](const fs::path& file) {
         fs::remove(file);
         // One byte less than the 28 that even an empty secret's file takes. The digest matches,
         // so the length check itself is what answers.
         point_at(pattern(27, 5));
       },
       "authority blob truncated"},
      {"another entry's file under this entry's name",
       [this](const fs::path& file) {
         // This leaves a second entry's file in the folder, where at(0) could pick either one. The
         // case therefore has to stay last in the table.
         ASSERT_TRUE(store_->write_secret("com.vantrel.archive", "applock-configuration-v1", pattern(4000, 6)));
         const auto files = authority_files();
         const auto other = std::find_if_not(files.begin(), files.end(), [&](const fs::path& p) { return p == file; });
         ASSERT_NE(other, files.end());
         const Bytes bytes = file_bytes(*other);
         fs::remove(file);
         // Digest and wrap key are both right for these bytes, yet the tag must not match: the
         // encryption is tied to the entry it was made for, so files can't be swapped between
         // entries.
         point_at(bytes);
       },
       "authority AES-GCM tag mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A rewrite clears what the previous case left for this entry, so at(0) below is the file just
    // made.
    ASSERT_TRUE(write(pattern(4000, 1)));
    c.tamper(authority_files().at(0));
    expect_unavailable(c.reason);
  }
}

TEST_F(CredentialSecretStoreTest, RenamedOrLinkedAuthorityFilesAreUnreadable) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> move;
    const char* reason;
  };
  const Case cases[] = {
      {"renamed", [](const fs::path& file) { fs::rename(file, file.parent_path() / ("x" + file.filename().string())); },
       "authority blob unreadable: No such file or directory (os error 2)"},
      {"replaced by a link to its moved self",
       [](const fs::path& file) {
         // The target lies outside the Authorities folder, and its contents are still correct. The
         // refusal is therefore about the link itself, not about what it leads to.
         const fs::path moved = file.parent_path().parent_path() / "moved.vtauth";
         fs::rename(file, moved);
         fs::create_symlink(moved, file);
       },
       "authority blob unreadable: Too many levels of symbolic links (os error 40)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write(pattern(4000, 1)));
    // The renamed file may outlive its case, but its name starts with x, which sorts after every
    // hex digit. The first file in the list is still the one just written.
    c.move(authority_files().at(0));
    const SecretLookup lookup = read();
    EXPECT_EQ(lookup.kind, Kind::Unavailable);
    EXPECT_EQ(lookup.reason, c.reason);
    ASSERT_TRUE(store_->delete_secret(kService, kAccount));
  }
}

// ---- failures of the credential store ------------------------------------------------

TEST_F(CredentialSecretStoreTest, ReadFailuresOfTheEntryAreReturnedUnchanged) {
  std::vector<SecretLookup> results;
  results.push_back(SecretLookup::of(Kind::AccessDenied));
  results.push_back(SecretLookup::of(Kind::InteractionRequired));
  results.push_back(SecretLookup::of(Kind::InvalidData));
  results.push_back(SecretLookup::unavailable("CredReadW returned null pointer"));
  for (auto& forced : results) {
    // Taken before the move on the next line, which hands the lookup's contents to the map.
    const std::string expected = describe_secret_lookup(forced);
    state_->forced_reads[kTarget] = std::move(forced);
    EXPECT_EQ(describe_secret_lookup(read()), expected);
  }
}

TEST_F(CredentialSecretStoreTest, ReadErrorsFollowTheTable) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string lookup;
  };
  const Case cases[] = {
      {"unprotect fails",
       [this] {
         // The write has to succeed before the failure is armed, so that the error comes from the
         // read alone.
         ASSERT_TRUE(write(pattern(8, 1)));
         state_->unprotect_failure = {SecretStoreErrorKind::Unavailable, "DPAPI CryptUnprotectData failed: no key"};
       },
       "Unavailable(\"secret store unavailable: DPAPI CryptUnprotectData failed: no key\")"},
      {"wrap key of the wrong length",
       [this] {
         ASSERT_TRUE(write(pattern(4000, 1)));
         // Protected correctly but one byte short of 32, so unprotect succeeds and the length
         // check is what refuses it.
         state_->blobs[kWrapTarget] = FakeCredentials::protect(pattern(31, 0));
       },
       "Unavailable(\"corrupted authority wrapping key length\")"},
      {"wrap key access denied",
       [this] {
         ASSERT_TRUE(write(pattern(4000, 1)));
         state_->forced_reads[kWrapTarget] = SecretLookup::of(Kind::AccessDenied);
       },
       "AccessDenied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *state_ = FakeCredentials();
    // Runs on freshly reset credentials. The reset assigns through the shared pointer, so the
    // backend sees it too, but authority files of earlier cases stay on disk.
    c.arrange();
    EXPECT_EQ(describe_secret_lookup(read()), c.lookup);
  }
}

TEST_F(CredentialSecretStoreTest, WriteErrorsFollowTheTable) {
  const SecretStoreError io{SecretStoreErrorKind::Io, "CredWriteW failed: full"};
  struct Case {
    const char* name;
    std::function<void()> arrange;
    // Chooses the path: 8 bytes stay inline and never need the wrap key, while 4000 bytes need it
    // before the file can be encrypted.
    std::size_t size;
    SecretStoreError error;
  };
  const Case cases[] = {
      {"protect fails", [&] { state_->protect_failure = io; }, 8, io},
      {"credential write fails", [&] { state_->failing_writes[kTarget] = io; }, 8, io},
      {"wrap key write fails", [&] { state_->failing_writes[kWrapTarget] = io; }, 4000, io},
      {"wrap key of the wrong length",
       [&] { state_->blobs[kWrapTarget] = FakeCredentials::protect(pattern(33, 0)); }, 4000,
       {SecretStoreErrorKind::Unavailable, "invalid authority wrapping key length"}},
      {"wrap key unprotect fails",
       [&] {
         // A wrap key must already exist; otherwise the store would create a new one instead of
         // unprotecting this one.
         state_->blobs[kWrapTarget] = FakeCredentials::protect(pattern(32, 0));
         state_->unprotect_failure = {SecretStoreErrorKind::Unavailable, "gone"};
       },
       4000, {SecretStoreErrorKind::Unavailable, "gone"}},
      {"wrap key access denied", [&] { state_->forced_reads[kWrapTarget] = SecretLookup::of(Kind::AccessDenied); },
       4000, {SecretStoreErrorKind::AccessDenied, ""}},
      {"wrap key locked", [&] { state_->forced_reads[kWrapTarget] = SecretLookup::of(Kind::InteractionRequired); },
       4000, {SecretStoreErrorKind::InteractionRequired, ""}},
      {"wrap key unavailable", [&] { state_->forced_reads[kWrapTarget] = SecretLookup::unavailable("bus gone"); },
       4000, {SecretStoreErrorKind::Unavailable, "bus gone"}},
      {"wrap key record malformed", [&] { state_->forced_reads[kWrapTarget] = SecretLookup::of(Kind::InvalidData); },
       4000, {SecretStoreErrorKind::Unavailable, "invalid authority wrap key record"}},
      {"read-back answers other bytes", [&] { state_->lies_about = kTarget; }, 8,
       {SecretStoreErrorKind::ReadbackFailed, ""}},
      {"read-back of an oversized entry answers other bytes", [&] { state_->lies_about = kTarget; }, 4000,
       {SecretStoreErrorKind::ReadbackFailed, ""}},
  };
  // Failures to read the wrap key keep their kind where the error has a matching one, such as
  // AccessDenied. A malformed record has none and becomes Unavailable with a fixed text. The texts
  // for a wrong key length also differ from reading: "invalid" here, "corrupted" there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *state_ = FakeCredentials();
    c.arrange();
    const auto result = write(pattern(c.size, 1));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error) << format_secret_store_error(result.error());
  }
}

TEST_F(CredentialSecretStoreTest, AnAuthoritiesFolderThatCannotBeMadeIsAnIoError) {
  // A plain file takes the place of the parent folder, so creating "data/Authorities" fails with
  // the system's "Not a directory".
  put_file(folder_.path() / "data", pattern(1, 0));
  const auto result = write(pattern(4000, 1));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, SecretStoreErrorKind::Io);
  // The system's message and code, as every file failure of the store reads.
  EXPECT_EQ(format_secret_store_error(result.error()), "secret store I/O error: Not a directory (os error 20)");
  // The file comes before its pointer, so a failure at the folder must leave no credential behind.
  EXPECT_EQ(state_->blobs.count(kTarget), 0u);
}

TEST_F(CredentialSecretStoreTest, AFailedDeleteIsReturnedAndLeavesTheSecretReadable) {
  // The credential goes before its file, so a refused removal never leaves a pointer whose
  // file is gone.
  const auto secret = pattern(4000, 3);
  ASSERT_TRUE(write(secret));
  state_->remove_failure = SecretStoreError{SecretStoreErrorKind::Io, "CredDeleteW: busy"};
  const auto result = store_->delete_secret(kService, kAccount);
  ASSERT_FALSE(result);
  EXPECT_EQ(format_secret_store_error(result.error()), "secret store I/O error: CredDeleteW: busy");
  expect_reads(secret);
  EXPECT_EQ(authority_files().size(), 1u);
}

TEST_F(CredentialSecretStoreTest, AvailabilityIsTheBackendsReach) {
  EXPECT_TRUE(store_->is_available());
  // Changed after the store was made, so the answer must come from the backend at each call and
  // not from a value remembered at the start.
  state_->reachable = false;
  EXPECT_FALSE(store_->is_available());
}

// ---- texts -----------------------------------------------------------------------------

TEST(SecretStoreTexts, ErrorsDisplayTheirFixedTexts) {
  // Only Unavailable and Io carry a detail into their text; the other three have fixed sentences.
  const std::pair<SecretStoreError, std::string> cases[] = {
      {{SecretStoreErrorKind::Unavailable, "bus gone"}, "secret store unavailable: bus gone"},
      {{SecretStoreErrorKind::AccessDenied, ""}, "access denied by OS credential store"},
      {{SecretStoreErrorKind::InteractionRequired, ""}, "user interaction required to unlock keyring"},
      {{SecretStoreErrorKind::ReadbackFailed, ""}, "secret readback verification failed"},
      {{SecretStoreErrorKind::Io, "disk full"}, "secret store I/O error: disk full"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(format_secret_store_error(error), text);
}

TEST(SecretStoreTexts, LookupsDescribeTheirVariantAndNeverTheSecret) {
  EXPECT_EQ(describe_secret_lookup(SecretLookup::found(crypto::SecretBuffer(as_vector("hunter2")))),
            "Found(<secret withheld>)");
  EXPECT_EQ(describe_secret_lookup(SecretLookup::of(Kind::Missing)), "Missing");
  EXPECT_EQ(describe_secret_lookup(SecretLookup::of(Kind::AccessDenied)), "AccessDenied");
  EXPECT_EQ(describe_secret_lookup(SecretLookup::of(Kind::InteractionRequired)), "InteractionRequired");
  EXPECT_EQ(describe_secret_lookup(SecretLookup::of(Kind::InvalidData)), "InvalidData");
  // The text is quoted, so quotes, backslashes and line breaks inside it are escaped and the
  // description stays on one line.
  EXPECT_EQ(describe_secret_lookup(SecretLookup::unavailable("say \"no\" \\ then\nstop")),
            "Unavailable(\"say \\\"no\\\" \\\\ then\\nstop\")");
  EXPECT_EQ(describe_secret_lookup(SecretLookup::unavailable(std::string("bell\a tab\t nul\0 del\x7f", 20))),
            "Unavailable(\"bell\\u0007 tab\\t nul\\u0000 del\x7f\")");
}

// ---- the in-memory store ---------------------------------------------------------------

TEST(EphemeralSecretStore, KeepsEntriesApartAndForgetsDeletedOnes) {
  const auto store = make_ephemeral_secret_store();
  EXPECT_TRUE(store->is_available());
  EXPECT_EQ(store->read_secret("a:b", "c").kind, Kind::Missing);
  ASSERT_TRUE(store->write_secret("a:b", "c", as_vector("one")));
  // Joined with a colon, both pairs would read "a:b:c". Keeping them apart shows that the key
  // isn't such a joined string.
  ASSERT_TRUE(store->write_secret("a", "b:c", as_vector("two")));
  ASSERT_TRUE(store->write_secret("a", "b:c", as_vector("three")));
  // An empty account and an empty secret are both valid. The entry must read as Found with no
  // bytes, which is different from Missing.
  ASSERT_TRUE(store->write_secret("e", "", {}));
  EXPECT_EQ(store->read_secret("a:b", "c").secret.view(), "one");
  EXPECT_EQ(store->read_secret("a", "b:c").secret.view(), "three");
  EXPECT_EQ(store->read_secret("e", "").kind, Kind::Found);
  EXPECT_TRUE(store->read_secret("e", "").secret.empty());
  ASSERT_TRUE(store->delete_secret("a:b", "c"));
  // The second delete finds nothing and still has to succeed, like the credential-backed store.
  ASSERT_TRUE(store->delete_secret("a:b", "c"));
  EXPECT_EQ(store->read_secret("a:b", "c").kind, Kind::Missing);
  EXPECT_EQ(store->read_secret("a", "b:c").secret.view(), "three");
}

}  // namespace
}  // namespace vantrel::platform
