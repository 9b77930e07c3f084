// The downloaded payload against its signed length and digest, and the manifest's JSON form.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vantrel/common/crypto.hpp"
#include "vantrel/common/files.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/testing/temp_folder.hpp"
#include "vantrel/updater/verification.hpp"

namespace vantrel::updater {
namespace {

// Checks verify_update_payload against files written to a temporary folder, and
// read_signed_update_manifest against JSON texts held in memory. In the payload tests the fixture
// writes the bytes to a path and opens them as a descriptor, and that descriptor goes to the check
// together with an artifact holding the expected digest and length. The manifest tests need no
// files: a body goes to the reader, and the test looks at the parsed fields or at the text of the
// error.
class PayloadCheck : public ::testing::Test {
 protected:
  // Successive calls truncate and rewrite the same payload.bin, so a loop of cases reuses one
  // path. The stream is a temporary that closes at the end of its statement, which puts the bytes
  // in the file before the caller opens it.
  std::filesystem::path write(const std::string& bytes) {
    const auto path = folder_.path() / "payload.bin";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }
  // Opened as a download's file is held once written: for writing and reading, its offset at
  // its end.
  static UniqueFd open_file(const std::filesystem::path& path, int flags = O_RDWR) {
    UniqueFd file(::open(path.c_str(), flags | O_CLOEXEC));
    // With the offset at the end, a check that simply read on from the current position would see
    // no bytes at all. On a FIFO the seek fails, and the result is ignored because there is no
    // offset to move.
    if (file.valid()) ::lseek(file.get(), 0, SEEK_END);
    return file;
  }
  const testing::TempFolder folder_{"vantrel-payload"};
};

// Expected digests are computed from the bytes at hand, so a changed payload needs no new
// constant.
std::string digest_of(const std::string& bytes) { return to_hex(crypto::sha256(bytes)); }

std::string upper(std::string text) {
  // std::toupper is undefined for negative values other than EOF, and char may be signed, hence
  // the step through unsigned char.
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST_F(PayloadCheck, PassesOnlyTheSignedLengthAndDigest) {
  // Larger than one read block, so the digest runs over several.
  std::string payload(200'000, '\0');
  // Since 7 is odd, the low byte runs through all 256 values before it repeats: index 1 gives 7,
  // index 37 gives 259, which is kept as 3. The payload so holds zero bytes and bytes above 127,
  // not just text.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  const std::string digest = digest_of(payload);
  struct Case {
    const char* name;
    std::string file;
    std::string sha256;
    // The signed length, given apart from the file's contents so that a case can make the two
    // disagree.
    std::uint64_t size_bytes;
    bool ok;
  };
  // Only the letter case of the digest and whitespace around it are forgiven; a digit too few or
  // too many is not. An empty file passes when the length is 0 and the digest is that of empty
  // input, while an empty digest does not count as "nothing to compare". Dropping one byte leaves
  // 199,999 against a signed 200,000.
  const Case cases[] = {
      {"exact", payload, digest, payload.size(), true},
      {"digest in upper case", payload, upper(digest), payload.size(), true},
      {"digest with a trailing space", payload, digest + " ", payload.size(), true},
      {"digest with surrounding line breaks", payload, "\n" + digest + "\r\n", payload.size(), true},
      {"file one byte short", payload.substr(1), digest, payload.size(), false},
      {"file one byte long", payload + "x", digest, payload.size(), false},
      {"size one short of the file", payload, digest, payload.size() - 1, false},
      {"same length, other bytes", std::string(payload.size(), 'a'), digest, payload.size(), false},
      {"digest one digit short", payload, digest.substr(1), payload.size(), false},
      {"digest with a digit too many", payload, digest + "0", payload.size(), false},
      {"empty file, digest of empty input", "", digest_of(""), 0, true},
      {"empty file, other digest", "", digest, 0, false},
      {"empty file, empty digest", "", "", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = write(c.file);
    const UniqueFd file = open_file(path);
    ASSERT_TRUE(file.valid());
    // The fields are URL, digest, signature and length. The signature is empty even in the cases
    // that pass, so this function answers for length and digest alone and the signature has to be
    // checked elsewhere.
    const auto result = verify_update_payload({"https://u.test/a", c.sha256, "", c.size_bytes}, file.get());
    EXPECT_EQ(result.has_value(), c.ok);
    if (!result) {
      // A wrong length is reported with the same kind and text as a wrong digest, so a caller
      // cannot tell the two apart from the error.
      EXPECT_EQ(result.error().kind, UpdateErrorKind::PayloadSha256Mismatch);
      EXPECT_EQ(result.error().message, "update payload SHA-256 mismatch");
    }
    EXPECT_TRUE(std::filesystem::exists(path)) << "the caller removes the file";
  }
}

TEST_F(PayloadCheck, AClosedDescriptorOrAFolderIsAMismatch) {
  // Length 0 and the digest of empty input are what a failed read would match if it were taken for
  // the end of the file. The descriptor -1 must therefore be refused as an error, not hashed as
  // nothing.
  const auto closed = verify_update_payload({"", digest_of(""), "", 0}, -1);
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error().kind, UpdateErrorKind::PayloadSha256Mismatch);
  // A folder has a length and opens, but reading it fails.
  struct stat info {};
  // The folder's own size goes in as the signed length, so a comparison of lengths alone would not
  // refuse it.
  ASSERT_EQ(::stat(folder_.path().c_str(), &info), 0);
  // A folder cannot be opened for writing, so the default O_RDWR would give an invalid descriptor
  // here.
  const UniqueFd folder = open_file(folder_.path(), O_RDONLY);
  ASSERT_TRUE(folder.valid());
  const auto listed = verify_update_payload({"", digest_of(""), "", static_cast<std::uint64_t>(info.st_size)}, folder.get());
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().kind, UpdateErrorKind::PayloadSha256Mismatch);
}

TEST_F(PayloadCheck, OnlyARegularFileReadFromItsStartPasses) {
  const std::string payload = "signed installer bytes";
  const UniqueFd real = open_file(write(payload));
  const SignedPlatformArtifact artifact{"", digest_of(payload), "", payload.size()};
  ASSERT_TRUE(verify_update_payload(artifact, real.get()).has_value()) << "the offset at the end does not matter";
  ASSERT_TRUE(verify_update_payload(artifact, real.get()).has_value()) << "nor does a check before";
  // The text has 22 bytes, and the offset is still 22 after two checks, so a caller may go on
  // using the descriptor as if it had not been read.
  EXPECT_EQ(::lseek(real.get(), 0, SEEK_CUR), static_cast<off_t>(payload.size())) << "the offset stays";

  // A FIFO reads as empty, so the empty digest would match if it were hashed.
  const auto fifo = folder_.path() / "fifo.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Without O_NONBLOCK, opening a FIFO for reading waits until some writer opens it, and the test
  // would hang.
  const UniqueFd pipe = open_file(fifo, O_RDONLY | O_NONBLOCK);
  ASSERT_TRUE(pipe.valid());
  const auto piped = verify_update_payload({"", digest_of(""), "", 0}, pipe.get());
  ASSERT_FALSE(piped.has_value());
  EXPECT_EQ(piped.error().kind, UpdateErrorKind::PayloadSha256Mismatch);
}

// --- the manifest's JSON form ---

constexpr const char* kArtifactJson =
    R"({"url":"https://updates.vantrel.test/a.exe","sha256":"ab","signature_ed25519_base64":"c2ln","size_bytes":18446744073709551615})";

TEST(ManifestJson, ReadsTheObjectFormAndSkipsUnknownKeys) {
  // Unknown keys stand both at the top level, with a nested value, and inside an artifact. The
  // second artifact also lists its fields in another order, and whitespace surrounds the whole
  // body.
  const std::string body = std::string(R"( {"version":"2.4.0","extra":[1,{"x":2}],"pub_date":"2026-12-01","notes":"n",)") +
                           R"("platforms":{"windows-x86_64":)" + kArtifactJson +
                           R"(,"linux-x86_64":{"size_bytes":0,"url":"u","sha256":"","signature_ed25519_base64":"","more":1}}} )" "\n";
  const auto manifest = read_signed_update_manifest(body);
  // The text after << is evaluated only when the assertion fails, so error() is not called on a
  // result that holds a value.
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
  EXPECT_EQ(manifest->version, "2.4.0");
  EXPECT_EQ(manifest->pub_date, "2026-12-01");
  EXPECT_EQ(manifest->notes, "n");
  ASSERT_EQ(manifest->platforms.size(), 2u);
  // The size 18446744073709551615 is the largest 64-bit value. Read through a double it would
  // round up to 2^64 and no longer fit, so it must be parsed as an integer.
  EXPECT_EQ(manifest->platforms.at("windows-x86_64"),
            (SignedPlatformArtifact{"https://updates.vantrel.test/a.exe", "ab", "c2ln", UINT64_MAX}));
  EXPECT_EQ(manifest->platforms.at("linux-x86_64").size_bytes, 0u);
}

TEST(ManifestJson, ReadsTheArrayFormInFieldOrder) {
  // Position replaces the keys: version, date, notes, platforms, and within an artifact URL,
  // digest, signature, size.
  const auto manifest = read_signed_update_manifest(
      R"(["2.4.0","2026-12-01","n",{"windows-x86_64":["https://u.test/a","ab","c2ln",7]}])");
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
  EXPECT_EQ(manifest->version, "2.4.0");
  EXPECT_EQ(manifest->platforms.at("windows-x86_64"), (SignedPlatformArtifact{"https://u.test/a", "ab", "c2ln", 7}));
}

TEST(ManifestJson, RefusesBrokenManifestsNamingTheField) {
  // A std::string, because two character pointers cannot be joined with + in the table below.
  const std::string artifact = kArtifactJson;
  struct Case {
    const char* name;
    std::string body;
    std::string names;  // a text the error must contain
  };
  // A field that is absent or of the wrong type is named in backticks, a repeated one in double
  // quotes. A key in another letter case counts as unknown, so "Version" leads to a missing
  // `version`. Artifacts are checked as they come: the first "p" lacks its digest, and the
  // complete second one does not rescue it. In the nesting case the outer object and 128 arrays
  // make 129 levels.
  const Case cases[] = {
      {"missing version", R"({"pub_date":"d","notes":"n","platforms":{}})", "`version`"},
      {"missing platforms", R"({"version":"1.0.0","pub_date":"d","notes":"n"})", "`platforms`"},
      {"duplicate version", R"({"version":"1.0.0","version":"9.0.0","pub_date":"d","notes":"n","platforms":{}})",
       "\"version\""},
      {"duplicate platform whose first artifact is broken",
       R"({"version":"1","pub_date":"d","notes":"n","platforms":{"p":{"url":"u"},"p":)" + artifact + "}}", "`sha256`"},
      {"duplicate pub_date after the platforms",
       R"({"version":"1","pub_date":"d","notes":"n","platforms":{},"pub_date":"e"})", "\"pub_date\""},
      {"notes missing", R"({"version":"1","pub_date":"d","platforms":{}})", "`notes`"},
      {"size in exponent form", R"({"version":"1","pub_date":"d","notes":"n","platforms":{"p":["u","a","b",1.5e6]}})",
       "`size_bytes`"},
      {"key of another case", R"({"Version":"1","pub_date":"d","notes":"n","platforms":{}})", "`version`"},
      {"version a number", R"({"version":1,"pub_date":"d","notes":"n","platforms":{}})", "`version`"},
      {"notes null", R"({"version":"1","pub_date":"d","notes":null,"platforms":{}})", "`notes`"},
      {"platforms an array", R"({"version":"1","pub_date":"d","notes":"n","platforms":[]})", "`platforms`"},
      {"artifact without url", R"({"version":"1","pub_date":"d","notes":"n","platforms":{"p":{"sha256":"a","signature_ed25519_base64":"b","size_bytes":1}}})",
       "`url`"},
      {"artifact with duplicate sha256",
       R"({"version":"1","pub_date":"d","notes":"n","platforms":{"p":{"url":"u","sha256":"a","sha256":"b","signature_ed25519_base64":"b","size_bytes":1}}})",
       "\"sha256\""},
      {"size negative", R"({"version":"1","pub_date":"d","notes":"n","platforms":{"p":["u","a","b",-1]}})", "`size_bytes`"},
      {"size with a fraction", R"({"version":"1","pub_date":"d","notes":"n","platforms":{"p":["u","a","b",1.0]}})",
       "`size_bytes`"},
      {"size past 64 bits", R"({"version":"1","pub_date":"d","notes":"n","platforms":{"p":["u","a","b",18446744073709551616]}})",
       "`size_bytes`"},
      {"size as text", R"({"version":"1","pub_date":"d","notes":"n","platforms":{"p":["u","a","b","1"]}})", "`size_bytes`"},
      {"array of three", R"(["1","d","n"])", "4"},
      {"array of five", R"(["1","d","n",{},5])", "4"},
      {"a string", R"("manifest")", "object"},
      {"trailing content", R"({"version":"1","pub_date":"d","notes":"n","platforms":{}} x)", "line 1"},
      {"two values", R"({"version":"1","pub_date":"d","notes":"n","platforms":{}}{})", "line 1"},
      {"empty body", "", "line 1"},
      {"nesting past 128", R"({"version":"1","pub_date":"d","notes":"n","platforms":{},"x":)" + std::string(128, '[') +
                               std::string(128, ']') + "}",
       "128"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto manifest = read_signed_update_manifest(c.body);
    ASSERT_FALSE(manifest.has_value());
    // Only a fragment is compared, so the wording may change as long as the field or position
    // stays named.
    EXPECT_NE(manifest.error().message.find(c.names), std::string::npos) << manifest.error().message;
  }
}

TEST(ManifestJson, APlatformGivenTwiceKeepsItsLaterArtifact) {
  // Repeats are accepted for platform names and for unknown keys such as "x", unlike repeats of
  // known fields. The two "p" entries also mix the array and object forms, and the unknown
  // "size":9 must not disturb the size_bytes of 3.
  const auto manifest = read_signed_update_manifest(
      R"({"version":"1","pub_date":"d","notes":"n","platforms":{"p":["first","a","b",1],"q":["q","a","b",2],)"
      R"("p":{"url":"second","sha256":"a","signature_ed25519_base64":"b","size_bytes":3,"size":9}},"x":1,"x":2})");
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
  ASSERT_EQ(manifest->platforms.size(), 2u);
  EXPECT_EQ(manifest->platforms.at("p"), (SignedPlatformArtifact{"second", "a", "b", 3}));
}

TEST(ManifestJson, AnEmptyPlatformsObjectIsRead) {
  // The key has to be present, but it may hold no entries; a lack of artifacts is no parse error.
  const auto manifest = read_signed_update_manifest(R"({"version":"1","pub_date":"d","notes":"n","platforms":{}})");
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
  EXPECT_TRUE(manifest->platforms.empty());
}

TEST(ManifestJson, NestingUpTo128LevelsIsRead) {
  // The outer object is one level and the 127 arrays bring it to exactly 128, one fewer than the
  // refused case above.
  const std::string body = R"({"version":"1","pub_date":"d","notes":"n","platforms":{},"x":)" + std::string(127, '[') +
                           std::string(127, ']') + "}";
  EXPECT_TRUE(read_signed_update_manifest(body).has_value());
}

}  // namespace
}  // namespace vantrel::updater
