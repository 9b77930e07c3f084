#pragma once
// The cryptographic primitives the system uses, on OpenSSL's libcrypto.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "vantrel/common/result.hpp"

namespace vantrel::crypto {

using CryptoError = MessageError;
using Sha256Digest = std::array<std::uint8_t, 32>;
using GcmTag = std::array<std::uint8_t, 16>;

inline constexpr std::size_t kGcmNonceSize = 12;

// Holds key material or decrypted data. Its whole capacity is wiped with OPENSSL_cleanse
// before release; it never grows, so no unwiped copy is left behind.
class SecretBuffer {
 public:
  SecretBuffer() = default;
  explicit SecretBuffer(std::size_t size);
  SecretBuffer(std::span<const std::uint8_t> bytes);
  SecretBuffer(SecretBuffer&& other) noexcept;
  SecretBuffer& operator=(SecretBuffer&& other) noexcept;
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;
  ~SecretBuffer();

  [[nodiscard]] std::uint8_t* data() { return data_; }
  [[nodiscard]] const std::uint8_t* data() const { return data_; }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] std::span<std::uint8_t> span() { return {data_, size_}; }
  [[nodiscard]] std::span<const std::uint8_t> span() const { return {data_, size_}; }
  // The bytes as text (for key text handed to an API that takes a C string); wiped too.
  [[nodiscard]] std::string_view view() const { return {reinterpret_cast<const char*>(data_), size_}; }
  void wipe();

 private:
  void release();
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Incremental SHA-256, for files and streams.
class Sha256 {
 public:
  Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();
  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view text);
  Sha256Digest finish();

 private:
  void* ctx_;
};

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view text);
Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

// HKDF-SHA256 (RFC 5869): fills `out` (at most 255 * 32 bytes).
Result<void, CryptoError> hkdf_sha256(std::span<const std::uint8_t> input_key,
                                      std::span<const std::uint8_t> salt,
                                      std::span<const std::uint8_t> info,
                                      std::span<std::uint8_t> out);

// PBKDF2 with HMAC-SHA256: fills `out`.
Result<void, CryptoError> pbkdf2_hmac_sha256(std::span<const std::uint8_t> password,
                                             std::span<const std::uint8_t> salt,
                                             std::uint32_t iterations, std::span<std::uint8_t> out);

// AES-256-GCM with a 12-byte nonce and a 16-byte tag. `out` has the plaintext's size.
Result<GcmTag, CryptoError> aes_256_gcm_seal(std::span<const std::uint8_t> key,
                                             std::span<const std::uint8_t> nonce,
                                             std::span<const std::uint8_t> aad,
                                             std::span<const std::uint8_t> plaintext,
                                             std::span<std::uint8_t> out);
// Decrypts into `out` (the ciphertext's size) and checks the tag; on a wrong tag `out` is
// wiped and the error is "authentication failed".
Result<void, CryptoError> aes_256_gcm_open(std::span<const std::uint8_t> key,
                                           std::span<const std::uint8_t> nonce,
                                           std::span<const std::uint8_t> aad,
                                           std::span<const std::uint8_t> ciphertext,
                                           std::span<const std::uint8_t> tag,
                                           std::span<std::uint8_t> out);

// Checks that `public_key` is the encoding of a point on the Ed25519 curve (RFC 8032
// section 5.1.3); the error says why not. Verification alone cannot tell a bad key from a
// bad signature.
Result<void, CryptoError> ed25519_check_public_key(std::span<const std::uint8_t> public_key);

// Ed25519 signature check of `message` with a 32-byte public key and a 64-byte signature.
bool ed25519_verify(std::span<const std::uint8_t> public_key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t> signature);

// Fills `out` from the system's cryptographically secure generator.
Result<void, CryptoError> random_bytes(std::span<std::uint8_t> out);

// Comparison whose time does not depend on where the inputs differ.
bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// Wipes memory so the compiler cannot skip it.
void wipe(std::span<std::uint8_t> bytes);
void wipe(std::string& text);

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace vantrel::crypto
