/*
 * Checks the cryptographic helpers against published test vectors, then against input they must
 * refuse. Most functions write into a buffer the caller has sized, and where the output length is
 * free, as in the key derivations, the buffer's size decides it. Failures come back as a false
 * result rather than an exception, so the tests look at the result before they read the output.
 * Random bytes have no expected value and are only compared with each other.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vantrel/common/crypto.hpp"
#include "vantrel/common/hex.hpp"

namespace vantrel::crypto {
namespace {

// Takes the value without a check, so it is meant only for well-formed literals in this file.
std::vector<std::uint8_t> hex(std::string_view text) { return *from_hex(text); }

TEST(Sha256, MatchesPublishedVectors) {
  EXPECT_EQ(to_hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(to_hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 incremental;
  // Feeds one million 'a' in pieces of 1000 bytes. As 1000 is 15 blocks of 64 plus 40, the pieces
  // end inside a block and the hash has to carry the rest over to the next update.
  for (int i = 0; i < 1000; ++i) incremental.update(std::string(1000, 'a'));
  EXPECT_EQ(to_hex(incremental.finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(HmacSha256, MatchesRfc4231) {
  const auto key = std::vector<std::uint8_t>(20, 0x0b);
  EXPECT_EQ(to_hex(hmac_sha256(key, as_bytes("Hi There"))),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  const std::string jefe = "Jefe";
  EXPECT_EQ(to_hex(hmac_sha256(as_bytes(jefe), as_bytes("what do ya want for nothing?"))),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(HkdfSha256, MatchesRfc5869) {
  const auto ikm = std::vector<std::uint8_t>(22, 0x0b);
  const auto salt = hex("000102030405060708090a0b0c");
  const auto info = hex("f0f1f2f3f4f5f6f7f8f9");
  // 42 bytes need two HMAC outputs of 32, with only 10 bytes used from the second, so this also
  // covers a cut last block.
  std::vector<std::uint8_t> okm(42);
  ASSERT_TRUE(hkdf_sha256(ikm, salt, info, okm));
  EXPECT_EQ(to_hex(okm), "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
  // Test case 3: empty salt and info.
  ASSERT_TRUE(hkdf_sha256(ikm, {}, {}, okm));
  EXPECT_EQ(to_hex(okm), "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
  // HKDF can give at most 255 blocks of 32 bytes, which is 8160. One byte more must be refused,
  // not filled in part.
  std::vector<std::uint8_t> too_long(255 * 32 + 1);
  EXPECT_FALSE(hkdf_sha256(ikm, salt, info, too_long));
}

TEST(Pbkdf2HmacSha256, MatchesPublishedVector) {
  std::vector<std::uint8_t> out(32);
  ASSERT_TRUE(pbkdf2_hmac_sha256(as_bytes("password"), as_bytes("salt"), 2, out));
  EXPECT_EQ(to_hex(out), "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
  // PBKDF2 needs at least one round, so a count of zero is an error.
  EXPECT_FALSE(pbkdf2_hmac_sha256(as_bytes("password"), as_bytes("salt"), 0, out));
}

TEST(Aes256Gcm, MatchesNistVectorAndRefusesTampering) {
  // NIST GCM test case 16 (AES-256, 96-bit IV, with AAD).
  const auto key = hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
  const auto iv = hex("cafebabefacedbaddecaf888");
  const auto aad = hex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
  const auto plain = hex(
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5"
      "aa0de657ba637b39");
  // GCM keeps the length, so the ciphertext buffer is as long as the plaintext. The 60 bytes here
  // also end in an incomplete 16-byte block.
  std::vector<std::uint8_t> cipher(plain.size());
  const auto tag = aes_256_gcm_seal(key, iv, aad, plain, cipher);
  ASSERT_TRUE(tag);
  EXPECT_EQ(to_hex(cipher),
            "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e63"
            "93ba7a0abcc9f662");
  EXPECT_EQ(to_hex(*tag), "76fc6ece0f4e1768cddf8853bb2d551b");

  std::vector<std::uint8_t> opened(cipher.size());
  ASSERT_TRUE(aes_256_gcm_open(key, iv, aad, cipher, *tag, opened));
  EXPECT_EQ(opened, plain);

  auto tampered = cipher;
  tampered[0] ^= 1;
  // The buffer still holds the plaintext from the successful open above. The zeros checked below
  // therefore prove that a refusal clears it, not merely that nothing was written.
  const auto refused = aes_256_gcm_open(key, iv, aad, tampered, *tag, opened);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "authentication failed");
  EXPECT_EQ(opened, std::vector<std::uint8_t>(opened.size(), 0)) << "nothing of a refused plaintext stays";

  // The additional data is not encrypted, but the tag covers it, so changing one bit of it must
  // fail too.
  auto other_aad = aad;
  other_aad.back() ^= 1;
  EXPECT_FALSE(aes_256_gcm_open(key, iv, other_aad, cipher, *tag, opened));
  // A 16-byte key would suit AES-128. It is refused rather than taken as a weaker variant.
  EXPECT_FALSE(aes_256_gcm_seal(std::span(key).first(16), iv, aad, plain, cipher));
}

// The vector signs the empty message, given here as an empty span. A different message, one
// flipped signature bit and a key one byte short must each fail.
TEST(Ed25519, VerifiesRfc8032VectorOnly) {
  const auto public_key = hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  const auto signature = hex(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595b"
      "be24655141438e7a100b");
  EXPECT_TRUE(ed25519_verify(public_key, {}, signature));
  const std::uint8_t other_message[] = {0};
  EXPECT_FALSE(ed25519_verify(public_key, other_message, signature));
  auto bad = signature;
  bad[10] ^= 0x40;
  EXPECT_FALSE(ed25519_verify(public_key, {}, bad));
  EXPECT_FALSE(ed25519_verify(std::span(public_key).first(31), {}, signature));
}

TEST(SecretBuffer, MovesWithoutCopiesAndWipes) {
  SecretBuffer a(std::vector<std::uint8_t>{1, 2, 3});
  SecretBuffer b = std::move(a);
  // A moved-from buffer is promised to be empty, so the secret has a single owner after the move.
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(b.size(), 3u);
  b.wipe();
  // Wiping overwrites the bytes in place and leaves the storage readable, which is what allows
  // this look at it. The OR is zero only if each of the three bytes is.
  EXPECT_EQ(b.data()[0] | b.data()[1] | b.data()[2], 0);
}

TEST(RandomAndCompare, Basics) {
  std::vector<std::uint8_t> a(32), b(32);
  ASSERT_TRUE(random_bytes(a));
  ASSERT_TRUE(random_bytes(b));
  // Two draws of 32 random bytes could be equal only with a chance of 1 in 2^256.
  EXPECT_NE(a, b);
  EXPECT_TRUE(constant_time_equal(a, a));
  EXPECT_FALSE(constant_time_equal(a, b));
  // Different lengths compare as unequal, even where the shorter one is a prefix of the longer.
  EXPECT_FALSE(constant_time_equal(a, std::span(a).first(31)));
}

}  // namespace
}  // namespace vantrel::crypto
