#pragma once
// An Ed25519 key to sign update messages the way a publisher does: a fresh one for one test,
// or the key a test build trusts.

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/common/base64.hpp"
#include "vantrel/common/crypto.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/common/json.hpp"
#include "vantrel/updater/verification.hpp"

namespace vantrel::testing {

class TestSigner {
 public:
  TestSigner() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                    &EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    if (ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 && EVP_PKEY_keygen(ctx.get(), &key) == 1) key_.reset(key);
    std::size_t length = public_key_.size();
    if (key_) EVP_PKEY_get_raw_public_key(key_.get(), public_key_.data(), &length);
  }

  // The secret half of RFC 8032's first test vector, whose public half test builds trust.
  static TestSigner test_build_key() {
    static constexpr std::array<std::uint8_t, 32> kSeed = {
        0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a, 0xf4, 0x92, 0xec, 0x2c, 0xc4,
        0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32, 0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};
    return TestSigner(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, kSeed.data(), kSeed.size()));
  }

  [[nodiscard]] const std::array<std::uint8_t, 32>& public_key() const { return public_key_; }

  [[nodiscard]] std::vector<std::uint8_t> sign(std::string_view message) const {
    std::vector<std::uint8_t> signature(64);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::size_t length = signature.size();
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
      signature.clear();
    }
    return signature;
  }

 private:
  explicit TestSigner(EVP_PKEY* key) {
    key_.reset(key);
    std::size_t length = public_key_.size();
    if (key_) EVP_PKEY_get_raw_public_key(key_.get(), public_key_.data(), &length);
  }

  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
  std::array<std::uint8_t, 32> public_key_{};
};

// One platform's entry of a published manifest, for `payload` at `url`.
struct PublishedArtifact {
  std::string platform_key;
  std::string url;
  std::string payload;
  std::optional<std::uint64_t> size_bytes;  // the payload's length unless given
};

// A manifest as the update server publishes it, each artifact signed by `signer`.
inline std::string signed_manifest_json(const TestSigner& signer, std::string_view version, std::string_view notes,
                                        const std::vector<PublishedArtifact>& artifacts) {
  json::Writer writer;
  writer.begin_object();
  writer.key("version").value(version);
  writer.key("pub_date").value("2026-12-01T00:00:00Z");
  writer.key("notes").value(notes);
  writer.key("platforms").begin_object();
  for (const PublishedArtifact& a : artifacts) {
    const std::string sha256 = to_hex(crypto::sha256(a.payload));
    const std::uint64_t size = a.size_bytes.value_or(a.payload.size());
    const std::string message = updater::build_update_signed_message(version, a.platform_key, a.url, sha256, size);
    writer.key(a.platform_key).begin_object();
    writer.key("url").value(a.url);
    writer.key("sha256").value(sha256);
    writer.key("signature_ed25519_base64").value(encode_base64(signer.sign(message)));
    writer.key("size_bytes").value(size);
    writer.end_object();
  }
  writer.end_object();
  writer.end_object();
  return writer.take();
}

}  // namespace vantrel::testing
