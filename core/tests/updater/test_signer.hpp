/*
 * Generates an Ed25519 key pair in memory with OpenSSL, signs messages with the private half and
 * hands out the raw public half for the verifier. The resulting signature bytes can then be turned
 * into base64 text for a manifest.
 */
#pragma once
// A fresh Ed25519 key made for one test, to sign update messages the way a publisher does.

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::updater::testing {

class TestSigner {
 public:
  TestSigner() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                    &EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    // The generated key is handed to key_, which frees it. If a step fails, key_ stays null and
    // the public key all zero.
    if (ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 && EVP_PKEY_keygen(ctx.get(), &key) == 1) key_.reset(key);
    std::size_t length = public_key_.size();
    if (key_) EVP_PKEY_get_raw_public_key(key_.get(), public_key_.data(), &length);
  }

  [[nodiscard]] const std::array<std::uint8_t, 32>& public_key() const { return public_key_; }

  [[nodiscard]] std::vector<std::uint8_t> sign(std::string_view message) const {
    std::vector<std::uint8_t> signature(64);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::size_t length = signature.size();
    // Ed25519 does its own hashing, so the digest argument must be null and the message goes
    // through in one call.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
      // An empty vector tells the caller that signing failed.
      signature.clear();
    }
    return signature;
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
  std::array<std::uint8_t, 32> public_key_{};
};

// Standard base64 with padding, for writing test manifests.
inline std::string encode_base64(const std::vector<std::uint8_t>& bytes) {
  // Four characters for every three bytes begun: a 64-byte signature gives 4 * 22 = 88.
  // EVP_EncodeBlock also writes a closing zero, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace vantrel::updater::testing
