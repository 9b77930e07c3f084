// The update manifest against the running version, and an artifact's URL and signature.
#include <gtest/gtest.h>

#include <functional>

#include "vantrel/common/crypto.hpp"
#include "vantrel/common/url.hpp"
#include "vantrel/testing/update_signer.hpp"
#include "vantrel/updater/update_settings.hpp"
#include "vantrel/updater/verification.hpp"

namespace vantrel::updater {
namespace {

using vantrel::testing::TestSigner;

// Passed to the verifier as the trusted host. The default URL in signed_manifest must stay on this
// host, or the tests that expect success would stop at the URL check.
constexpr std::string_view kHost = "updates.vantrel.test";
// Serves both as the key in the platforms map and as the platform line of the signed message, so a
// manifest verifies when the lookup and the signature use the same text.
constexpr std::string_view kPlatform = "windows-x86_64";
// Used as text; no test here hashes a file against it. Two cases depend on its characters: one
// replaces the leading 9 with 8 and expects a mismatch, another upper-cases its letters and
// expects success.
constexpr std::string_view kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// GoogleTest builds a new fixture object for each test, so the helpers share one signer within a
// test and nothing carries over to the next.
class UpdateVerification : public ::testing::Test {
 protected:
  // A manifest for version 2.4.0 whose one artifact is signed by `signer_`.
  SignedUpdateManifest signed_manifest(const std::string& version = "2.4.0",
                                       const std::string& url = "https://updates.vantrel.test/releases/vantrel-2.4.0.exe") {
    // The signature covers version, platform, URL, digest and size. pub_date and notes stay
    // outside it, so a test may edit them without signing again.
    SignedUpdateManifest manifest;
    manifest.version = version;
    manifest.pub_date = "2026-12-01T00:00:00Z";
    manifest.notes = "Faster search.";
    // The signature starts empty because the message to sign is built from the artifact's other
    // fields, which must have their final values first.
    SignedPlatformArtifact artifact{url, std::string(kDigest), {}, 1048576};
    artifact.signature_ed25519_base64 = encode_base64(signer_.sign(
        build_update_signed_message(version, kPlatform, artifact.url, artifact.sha256, artifact.size_bytes)));
    manifest.platforms.emplace(kPlatform, artifact);
    return manifest;
  }

  // Returns a reference into the map, so edits through it change the manifest itself. It throws
  // once the platform entry has been removed, so call it before platforms.clear().
  SignedPlatformArtifact& artifact(SignedUpdateManifest& manifest) { return manifest.platforms.at(std::string(kPlatform)); }

  // There are three outcomes to tell apart: an error, a success holding an empty optional when the
  // manifest is not newer, and a success holding the verified update. The default current version
  // 2.3.2 is older than the default manifest's 2.4.0, so plain calls go through every step.
  Result<std::optional<VerifiedUpdate>, UpdateError> verify(const SignedUpdateManifest& manifest,
                                                            std::string_view current = "2.3.2",
                                                            bool store_managed = false) {
    return verify_update_artifact(current, kPlatform, store_managed, kHost, signer_.public_key(), manifest);
  }

  // Signs the manifests and supplies the matching public key. The "another key" case creates a
  // second signer and needs its key to differ from this one.
  TestSigner signer_;
};

TEST(VersionTriple, ParsesTheAcceptedFormOnly) {
  struct Case {
    const char* text;
    std::optional<VersionTriple> triple;
  };
  // Surrounding whitespace is dropped, including the non-ASCII spaces U+00A0 and U+3000, and one
  // lower-case v may lead. A suffix starting at - or + does not count, even with dots inside it:
  // 2.4.0-beta.1+build.7 gives 2, 4, 0. Exactly three decimal parts must remain, leading zeros
  // allowed. Each part has to fit 32 bits, so 4294967295 parses and 4294967296 is refused instead
  // of wrapping to 0.
  const Case cases[] = {
      {"2.3.2", VersionTriple{2, 3, 2}},
      {"v2.3.2", VersionTriple{2, 3, 2}},
      {"  2.3.2\t\n", VersionTriple{2, 3, 2}},
      {"\u00a02.3.2\u3000", VersionTriple{2, 3, 2}},
      {"2.3.2-hotfix", VersionTriple{2, 3, 2}},
      {"2.4.0-beta.1+build.7", VersionTriple{2, 4, 0}},
      {"1.2.3+build-4", VersionTriple{1, 2, 3}},
      {"02.003.0", VersionTriple{2, 3, 0}},
      {"4294967295.0.4294967295", VersionTriple{4294967295u, 0, 4294967295u}},
      {"4294967296.0.0", std::nullopt},
      {"V2.3.2", std::nullopt},
      {"vv2.3.2", std::nullopt},
      {"2.3", std::nullopt},
      {"2.3.2.1", std::nullopt},
      {"2..2", std::nullopt},
      {"2.3.", std::nullopt},
      {".3.2", std::nullopt},
      {"2.3.x", std::nullopt},
      {"2.+3.2", std::nullopt},
      {"2. 3.2", std::nullopt},
      {"-1.2.3", std::nullopt},
      {"", std::nullopt},
      {"v", std::nullopt},
      {"\xd9\xa1.2.3", std::nullopt},  // a non-ASCII digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Compares whole optionals, so one check covers both kinds of row: nullopt equals nullopt but
    // never a parsed triple.
    EXPECT_EQ(parse_version_triple(c.text), c.triple);
  }
}

TEST(VersionTriple, OrdersMajorThenMinorThenPatchNumerically) {
  // Compared as text, 2.3.10 would sort before 2.3.2; as numbers, 10 is greater than 2. The
  // dereferences rely on these strings parsing.
  EXPECT_LT(*parse_version_triple("2.3.2"), *parse_version_triple("2.3.10"));
  // The older version has the larger minor and patch here, so the major number has to be compared
  // first.
  EXPECT_LT(*parse_version_triple("2.9.9"), *parse_version_triple("3.0.0"));
  EXPECT_LT(*parse_version_triple("2.3.9"), *parse_version_triple("2.4.0"));
}

TEST(SelectPlatformArtifact, TakesTheFirstPublishedKeyInListOrder) {
  SignedUpdateManifest manifest;
  // Empty artifacts are enough, because the choice depends on the keys and not on what is
  // published under them.
  manifest.platforms.emplace("windows-x86_64", SignedPlatformArtifact{});
  manifest.platforms.emplace("linux-x86_64", SignedPlatformArtifact{});
  struct Case {
    std::vector<std::string_view> keys;
    std::optional<std::string> chosen;
  };
  // The caller's list sets the preference. An unpublished key is passed over, so the msi entry
  // falls through to windows-x86_64, and keys match with case, so Windows-x86_64 finds nothing.
  const Case cases[] = {
      {{"windows-x86_64-msi", "windows-x86_64"}, "windows-x86_64"},
      {{"linux-x86_64", "windows-x86_64"}, "linux-x86_64"},
      {{"Windows-x86_64"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(select_platform_artifact(manifest, c.keys), c.chosen);
  EXPECT_EQ(select_platform_artifact(SignedUpdateManifest{}, std::vector<std::string_view>{"windows-x86_64"}),
            std::nullopt);
}

TEST(SignedUpdateMessage, IsSixLinesWithTheDigestLowerCasedAndNothingElseChanged) {
  // Signer and verifier must build the same bytes, so the text is compared exactly. The space and
  // v in the version, the capitals and space in the URL and the space after the digest all
  // survive; ABCDEF becomes abcdef. The last line also ends with a newline.
  EXPECT_EQ(build_update_signed_message(" v2.4.0", "windows-x86_64", "HTTPS://Updates.vantrel.test/a b?x=1",
                                        "ABCDEF0123 ", 1048576),
            "vantrel-update-v1\n"
            "version= v2.4.0\n"
            "platform=windows-x86_64\n"
            "url=HTTPS://Updates.vantrel.test/a b?x=1\n"
            "sha256=abcdef0123 \n"
            "size=1048576\n");
  EXPECT_TRUE(build_update_signed_message("1.0.0", "p", "u", "d", 0).ends_with("\nsize=0\n"));
  // The largest unsigned 64-bit size must print in full; going through a signed type would give
  // -1.
  EXPECT_TRUE(build_update_signed_message("1.0.0", "p", "u", "d", UINT64_MAX).ends_with("\nsize=18446744073709551615\n"));
}

TEST_F(UpdateVerification, ASignedNewerManifestVerifiesWithACopyOfTheArtifact) {
  const auto manifest = signed_manifest();
  // Being managed by a store changes can_self_update and the hint, not whether the manifest
  // verifies.
  for (const bool store_managed : {false, true}) {
    SCOPED_TRACE(store_managed);
    const auto result = verify(manifest, "2.3.2", store_managed);
    // The assertions stop the test before an error or an empty optional could be dereferenced
    // below.
    ASSERT_TRUE(result.has_value()) << result.error().message;
    ASSERT_TRUE(result->has_value());
    // The first star unwraps the Result and the second the optional. The reference stays valid
    // because result lives until the end of the loop body.
    const VerifiedUpdate& update = **result;
    EXPECT_EQ(update.version, "2.4.0");
    EXPECT_EQ(update.notes, "Faster search.");
    EXPECT_EQ(update.artifact, manifest.platforms.at(std::string(kPlatform)));
    EXPECT_EQ(update.can_self_update, !store_managed);
    EXPECT_EQ(update.install_hint,
              store_managed ? "Updates are managed by your system's package manager."
                            : "Download, verify, and install the signed update automatically.");
  }
}

TEST_F(UpdateVerification, NotNewerIsUpToDateWithoutCheckingTheArtifact) {
  // 2.3.2-hotfix counts as equal to the running 2.3.2 because its suffix is ignored, and 1.99.99
  // is older because its major number decides.
  for (const char* version : {"2.3.2", "v2.3.2", "  2.3.2 ", "2.3.2-hotfix", "2.3.1", "1.99.99"}) {
    SCOPED_TRACE(version);
    auto manifest = signed_manifest(version);
    // Signature and URL are both made unacceptable, so a successful result shows that the version
    // comparison ended the work before either was examined.
    artifact(manifest).signature_ed25519_base64 = "not base64";
    artifact(manifest).url = "http://elsewhere.test/";
    const auto result = verify(manifest);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_FALSE(result->has_value());

    // With no platforms left, a lookup would give NoArtifactForPlatform. Success therefore places
    // the version comparison before the lookup as well.
    manifest.platforms.clear();
    const auto without_platform = verify(manifest);
    ASSERT_TRUE(without_platform.has_value());
    EXPECT_FALSE(without_platform->has_value());
  }
}

TEST_F(UpdateVerification, NewerIsDecidedNumericallyAndIgnoresPreReleaseSuffixes) {
  for (const char* version : {"2.3.10", "2.4.0-beta", "v3.0.0"}) {
    SCOPED_TRACE(version);
    // The version is signed as written, with its v or -beta, and the verifier has to rebuild the
    // message from that same text and not from the parsed numbers.
    const auto result = verify(signed_manifest(version));
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_TRUE(result->has_value());
  }
}

// One broken input per verification step, each failing with its own text.
TEST_F(UpdateVerification, EachStepFailsWithItsOwnTextWhenItsInputIsBroken) {
  struct Case {
    const char* name;
    // Receives everything a case may spoil: the manifest, the running version and the public key.
    // Parameters a case leaves alone keep their valid values.
    std::function<void(SignedUpdateManifest&, std::string& current, std::array<std::uint8_t, 32>& key)> breaks;
    UpdateErrorKind kind;
    std::string message;  // exact, or the start when `prefix_only`
    bool prefix_only = false;
  };
  // Captures the value by copy because the returned lambda outlives this call. The artifact is not
  // signed again, so a case expecting UntrustedUrl also shows that URL checks come before the
  // signature check.
  auto url = [](std::string value) {
    return [value](SignedUpdateManifest& m, std::string&, std::array<std::uint8_t, 32>&) {
      m.platforms.begin()->second.url = value;
    };
  };
  // A 64-byte signature takes 88 base64 characters, the last two being padding. The unpadded case
  // has 4 + 80 + 2 = 86, while the case with the asterisk has 84 + 4 = 88, so its length is right
  // and the character alone is at fault.
  auto signature = [](std::string value) {
    return [value](SignedUpdateManifest& m, std::string&, std::array<std::uint8_t, 32>&) {
      m.platforms.begin()->second.signature_ed25519_base64 = value;
    };
  };
  // In the userinfo case the text before @ is a user name and the real host is evil.test.
  // Expecting this message there means the host is compared before userinfo is refused.
  const std::string wrong_host = "untrusted update download URL: expected trusted host updates.vantrel.test";
  // Expected wherever the signature decodes to 64 bytes but does not fit the key or the rebuilt
  // message.
  const std::string no_match = "invalid update signature: Ed25519 signature verification failed";
  // The rows follow the order of the checks: current version, manifest version, platform, URL,
  // key, signature. The second row breaks both versions and expects the current one to be
  // reported. Bad versions are quoted untrimmed, hence the double space before 2.4.0.1. The
  // changed version 2.4.1 is still newer than 2.3.2, so it gets as far as the signature, and the
  // padded digest shows that trailing space is not trimmed away.
  const std::vector<Case> cases = {
      {"current version", [](auto&, std::string& c, auto&) { c = "2.3"; }, UpdateErrorKind::InvalidManifest,
       "invalid update manifest: bad current version 2.3"},
      {"current version, bad in the same way as a manifest's",
       [](SignedUpdateManifest& m, std::string& c, auto&) { c = "V2.3.2"; m.version = "x"; },
       UpdateErrorKind::InvalidManifest, "invalid update manifest: bad current version V2.3.2"},
      {"manifest version upper-case V", [](SignedUpdateManifest& m, auto&, auto&) { m.version = "V2.4.0"; },
       UpdateErrorKind::InvalidManifest, "invalid update manifest: bad manifest version V2.4.0"},
      {"manifest version two parts", [](SignedUpdateManifest& m, auto&, auto&) { m.version = "2.4"; },
       UpdateErrorKind::InvalidManifest, "invalid update manifest: bad manifest version 2.4"},
      {"manifest version four parts", [](SignedUpdateManifest& m, auto&, auto&) { m.version = " 2.4.0.1"; },
       UpdateErrorKind::InvalidManifest, "invalid update manifest: bad manifest version  2.4.0.1"},
      {"platform", [](SignedUpdateManifest& m, auto&, auto&) { m.platforms.clear(); },
       UpdateErrorKind::NoArtifactForPlatform, "no update artifact published for platform windows-x86_64"},
      {"malformed URL", url("https//updates.vantrel.test/a"), UpdateErrorKind::UntrustedUrl,
       "untrusted update download URL: malformed URL: ", true},
      {"empty URL", url(""), UpdateErrorKind::UntrustedUrl, "untrusted update download URL: malformed URL: ", true},
      {"http scheme", url("http://updates.vantrel.test/a"), UpdateErrorKind::UntrustedUrl,
       "untrusted update download URL: update URL must use HTTPS"},
      {"other host", url("https://downloads.vantrel.test/a"), UpdateErrorKind::UntrustedUrl, wrong_host},
      {"host with a suffix", url("https://updates.vantrel.test.evil.test/a"), UpdateErrorKind::UntrustedUrl, wrong_host},
      {"host as a prefix", url("https://evil-updates.vantrel.test/a"), UpdateErrorKind::UntrustedUrl, wrong_host},
      {"host hidden in userinfo", url("https://updates.vantrel.test@evil.test/a"), UpdateErrorKind::UntrustedUrl,
       wrong_host},
      {"user name", url("https://release@updates.vantrel.test/a"), UpdateErrorKind::UntrustedUrl,
       "untrusted update download URL: userinfo forbidden"},
      {"password with an empty user", url("https://:secret@updates.vantrel.test/a"), UpdateErrorKind::UntrustedUrl,
       "untrusted update download URL: userinfo forbidden"},
      {"public key not a point", [](auto&, auto&, std::array<std::uint8_t, 32>& k) { k.fill(0); k[0] = 2; },
       UpdateErrorKind::InvalidPublicKey, "invalid update public key: ", true},
      {"base64 without padding", signature("AAAA" + std::string(80, 'A') + "AA"), UpdateErrorKind::InvalidSignature,
       "invalid update signature: base64 decode failed: ", true},
      {"base64 with a bad character", signature(std::string(84, 'A') + "*A=="), UpdateErrorKind::InvalidSignature,
       "invalid update signature: base64 decode failed: ", true},
      {"63 bytes", signature(encode_base64(std::vector<std::uint8_t>(63, 1))), UpdateErrorKind::InvalidSignature,
       "invalid update signature: Ed25519 signature must be 64 bytes"},
      {"65 bytes", signature(encode_base64(std::vector<std::uint8_t>(65, 1))), UpdateErrorKind::InvalidSignature,
       "invalid update signature: Ed25519 signature must be 64 bytes"},
      {"version changed after signing", [](SignedUpdateManifest& m, auto&, auto&) { m.version = "2.4.1"; },
       UpdateErrorKind::InvalidSignature, no_match},
      {"URL changed after signing", url("https://updates.vantrel.test/releases/vantrel-2.4.0.exf"),
       UpdateErrorKind::InvalidSignature, no_match},
      {"size changed after signing", [](SignedUpdateManifest& m, auto&, auto&) { m.platforms.begin()->second.size_bytes++; },
       UpdateErrorKind::InvalidSignature, no_match},
      {"digest digit changed after signing",
       [](SignedUpdateManifest& m, auto&, auto&) { m.platforms.begin()->second.sha256[0] = '8'; },
       UpdateErrorKind::InvalidSignature, no_match},
      {"digest padded after signing",
       [](SignedUpdateManifest& m, auto&, auto&) { m.platforms.begin()->second.sha256 += " "; },
       UpdateErrorKind::InvalidSignature, no_match},
      {"another key", [](auto&, auto&, std::array<std::uint8_t, 32>& k) { k = TestSigner().public_key(); },
       UpdateErrorKind::InvalidSignature, no_match},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh valid manifest and its own copy of the key, so damage from one
    // row cannot reach the next.
    auto manifest = signed_manifest();
    std::string current = "2.3.2";
    auto key = signer_.public_key();
    c.breaks(manifest, current, key);
    // Called directly because the verify helper passes the signer's own key, which would ignore a
    // key changed by the case.
    const auto result = verify_update_artifact(current, kPlatform, false, kHost, key, manifest);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, c.kind);
    if (c.prefix_only) {
      EXPECT_TRUE(result.error().message.starts_with(c.message)) << result.error().message;
      // The end of these messages comes from a library, so its wording is left open, but something
      // must follow the prefix.
      EXPECT_GT(result.error().message.size(), c.message.size()) << "the library's description is missing";
    } else {
      EXPECT_EQ(result.error().message, c.message);
    }
  }
}

TEST_F(UpdateVerification, ASignatureThatMovesToAnotherPlatformKeyFails) {
  auto manifest = signed_manifest();
  // The copy keeps its URL, digest, size and signature. The signed text says
  // platform=windows-x86_64 while the verifier rebuilds it with windows-x86_64-msi, so the
  // signature no longer fits.
  manifest.platforms.emplace("windows-x86_64-msi", manifest.platforms.at(std::string(kPlatform)));
  const auto result = verify_update_artifact("2.3.2", "windows-x86_64-msi", false, kHost, signer_.public_key(), manifest);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "invalid update signature: Ed25519 signature verification failed");
}

// S and S + L are the same scalar; only the canonical one may be accepted.
TEST_F(UpdateVerification, ASignatureWithItsScalarNotBelowTheGroupOrderIsRefused) {
  auto manifest = signed_manifest();
  const auto& a = artifact(manifest);
  // Signs the same message again to get the raw 64 bytes. An Ed25519 signature holds the point R
  // in its first 32 bytes and the scalar S, least significant byte first, in the last 32.
  auto signature = signer_.sign(build_update_signed_message(manifest.version, kPlatform, a.url, a.sha256, a.size_bytes));
  constexpr std::array<std::uint8_t, 32> kOrder = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                                   0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                                   0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  // Adds the group order to S byte by byte, starting at the least significant. For example 0x20 +
  // 0xed is 0x10d: 0x0d is stored and 1 is carried into the next byte.
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = signature[32 + i] + kOrder[i] + carry;
    signature[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  // S is below the order, whose top byte is 0x10, so the top byte of the sum is at most 0x10 +
  // 0x10 + 1 = 0x21 and nothing is lost. A carry here would mean the stored value is not S + L.
  ASSERT_EQ(carry, 0u);
  artifact(manifest).signature_ed25519_base64 = encode_base64(signature);
  const auto result = verify(manifest);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "invalid update signature: Ed25519 signature verification failed");
}

TEST_F(UpdateVerification, AcceptsWhatThePublisherMayWriteDifferently) {
  struct Case {
    const char* name;
    std::function<void(SignedUpdateManifest&)> change;
    bool resign;  // the change is made before signing
  };
  // The host is matched without regard to case, and a port does not affect the match. An empty
  // user name with no password passes, unlike the :secret@ case above. Rows that change the URL
  // need a new signature; the others must verify with the old one, because signature whitespace is
  // trimmed, the digest is lower-cased in the message, and pub_date and notes are not signed.
  const Case cases[] = {
      {"upper-case scheme and host, signed as written",
       [](SignedUpdateManifest& m) { m.platforms.begin()->second.url = "HTTPS://UPDATES.Vantrel.TEST/a.exe"; }, true},
      {"an explicit port", [](SignedUpdateManifest& m) { m.platforms.begin()->second.url = "https://updates.vantrel.test:8443/a.exe"; },
       true},
      {"an empty user name without a password",
       [](SignedUpdateManifest& m) { m.platforms.begin()->second.url = "https://@updates.vantrel.test/a.exe"; }, true},
      {"space and line breaks around the signature",
       [](SignedUpdateManifest& m) {
         auto& s = m.platforms.begin()->second.signature_ed25519_base64;
         s = " \r\n" + s + "\n\t ";
       },
       false},
      {"the digest's letters in upper case",
       [](SignedUpdateManifest& m) {
         auto& d = m.platforms.begin()->second.sha256;
         // The cast to unsigned char is needed because toupper is undefined for negative values
         // other than EOF, and plain char may be signed.
         for (auto& ch : d) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
       },
       false},
      {"pub_date and notes changed", [](SignedUpdateManifest& m) { m.pub_date = "later"; m.notes = "other notes"; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto manifest = signed_manifest();
    c.change(manifest);
    // Signs the URL exactly as the case wrote it, capitals included, since the message does not
    // normalise it.
    if (c.resign) {
      auto& a = artifact(manifest);
      a.signature_ed25519_base64 =
          encode_base64(signer_.sign(build_update_signed_message(manifest.version, kPlatform, a.url, a.sha256, a.size_bytes)));
    }
    const auto result = verify(manifest);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->artifact.url, artifact(manifest).url) << "the URL is kept as published";
  }
}

TEST(Ed25519PublicKey, OnlyEncodingsOfCurvePointsAreKeys) {
  struct Case {
    const char* name;
    std::array<std::uint8_t, 32> key;
    bool valid;
  };
  // Builds an encoded point: y is stored least significant byte first, and the top bit of byte 31
  // is the sign of x. So y(1, 0x80) means y = 1 with the sign bit set.
  auto y = [](std::uint8_t low, std::uint8_t top = 0) {
    std::array<std::uint8_t, 32> k{};
    k[0] = low;
    k[31] = top;
    return k;
  };
  // The field prime 2^255 - 19, least significant byte first: 0xed is 256 - 19, and 0x7f leaves
  // the sign bit clear. A coordinate must be below the prime, so this value is the smallest one
  // out of range.
  std::array<std::uint8_t, 32> field_prime{};
  field_prime.fill(0xff);
  field_prime[0] = 0xed;
  field_prime[31] = 0x7f;
  std::array<std::uint8_t, 32> all_ones{};
  all_ones.fill(0xff);
  // At y = 1 the x coordinate is 0, which has no negative, so that point is a key with the sign
  // bit clear and refused with it set.
  const Case cases[] = {
      {"a generated key", TestSigner().public_key(), true},
      {"the identity, x = 0", y(1), true},
      {"y = 3", y(3), true},
      {"y = 2 is not on the curve", y(2), false},
      {"y = 7 is not on the curve", y(7), false},
      {"x = 0 with its sign bit set", y(1, 0x80), false},
      {"y equal to the field prime", field_prime, false},
      {"y above the field prime", all_ones, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = crypto::ed25519_check_public_key(c.key);
    EXPECT_EQ(checked.has_value(), c.valid);
    // The error can be read only when the check failed, and it must then carry a description,
    // since the verifier appends one to its public key message.
    if (!checked) {
      EXPECT_FALSE(checked.error().message.empty());
    }
  }
}

TEST(UpdateBuildSettings, TheBuiltInHostAndKeyAreUsable) {
  // Without a usable built-in key, verification of a newer manifest would end in InvalidPublicKey.
  // This checks the constant itself, with no signature involved.
  EXPECT_TRUE(crypto::ed25519_check_public_key(kUpdatePublicKey).has_value());
  const auto parsed = parse_url("https://" + std::string(kUpdateHost) + "/desktop-manifest.json");
  ASSERT_TRUE(parsed.has_value());
  // The constant must be a bare host name. A path or user name inside it would be split off by
  // parsing, and the two would no longer be equal.
  EXPECT_EQ(parsed->host, kUpdateHost);
}

}  // namespace
}  // namespace vantrel::updater
