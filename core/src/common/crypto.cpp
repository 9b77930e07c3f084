/*
 * Wraps the OpenSSL primitives the program uses: hashing, key derivation, AES-256-GCM, Ed25519
 * verification, random bytes and wiping of memory. The functions take spans, check sizes that the
 * algorithms fix, and mostly report failure as a CryptoError instead of OpenSSL's return codes.
 * OpenSSL objects used within one call are held by unique_ptr, so early returns free them.
 * SecretBuffer owns key material and clears it before giving the memory back.
 */
#include "vantrel/common/crypto.hpp"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace vantrel::crypto {
namespace {

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct PkeyCtxDeleter {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

struct BnCtxDeleter {
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};

// The OpenSSL length parameters served by this are of type int, so sizes must lie within its
// range.
int as_int(std::size_t n) { return static_cast<int>(n); }

// OpenSSL receives only pointers for key and nonce and reads fixed lengths from them, so a shorter
// span would be read past its end.
Result<void, CryptoError> check_gcm_sizes(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce) {
  if (key.size() != 32) return fail(CryptoError{"aes-256-gcm: key must be 32 bytes"});
  if (nonce.size() != kGcmNonceSize) return fail(CryptoError{"aes-256-gcm: nonce must be 12 bytes"});
  return {};
}

}  // namespace

// The trailing parentheses zero the memory. Size 0 allocates nothing and keeps a null pointer,
// which wipe() and delete[] accept.
SecretBuffer::SecretBuffer(std::size_t size) : data_(size ? new std::uint8_t[size]() : nullptr), size_(size) {}

SecretBuffer::SecretBuffer(std::span<const std::uint8_t> bytes) : SecretBuffer(bytes.size()) {
  // memcpy must not be given a null pointer, even for zero bytes, and data_ is null for an empty
  // buffer.
  if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
}

// The source is left empty, so its destructor neither wipes nor frees the memory that now belongs
// to this object.
SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept : data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
  // Without this test a self-assignment would release the very buffer it is about to keep.
  if (this != &other) {
    release();
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

SecretBuffer::~SecretBuffer() { release(); }

void SecretBuffer::wipe() {
  // An ordinary memset just before the memory is freed may be removed by the optimiser;
  // OPENSSL_cleanse is made to stay.
  if (data_) OPENSSL_cleanse(data_, size_);
}

// Wipes before freeing and resets both fields, so calling it again does nothing.
void SecretBuffer::release() {
  wipe();
  delete[] data_;
  data_ = nullptr;
  size_ = 0;
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  // A constructor has no result to report through, and a hash object without a working context is
  // of no use, so the process stops here.
  if (!ctx_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr) != 1) std::abort();
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256::update(std::span<const std::uint8_t> bytes) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), bytes.data(), bytes.size());
}

void Sha256::update(std::string_view text) { update(as_bytes(text)); }

// Ends the computation: the context takes no more input after this, so call it once and use a new
// object for the next hash.
Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  unsigned len = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.data(), &len);
  return out;
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish();
}

Sha256Digest sha256(std::string_view text) { return sha256(as_bytes(text)); }

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
  Sha256Digest out{};
  unsigned len = 0;
  static const std::uint8_t kEmpty = 0;
  HMAC(EVP_sha256(), key.empty() ? &kEmpty : key.data(), as_int(key.size()), message.data(), message.size(),
       out.data(), &len);
  return out;
}

Result<void, CryptoError> hkdf_sha256(std::span<const std::uint8_t> input_key, std::span<const std::uint8_t> salt,
                                      std::span<const std::uint8_t> info, std::span<std::uint8_t> out) {
  // HKDF numbers its output blocks with one byte, which limits SHA-256 output to 255 * 32 = 8160
  // bytes.
  if (out.size() > 255 * 32) return fail(CryptoError{"hkdf-sha256: output too long"});
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
  static const std::uint8_t kEmpty = 0;
  std::size_t len = out.size();
  // The setters must follow derive_init and come before derive. The chain stops at the first
  // failure, and the tests are <= 0 because these calls can also return negative codes.
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) <= 0 ||
      EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), salt.empty() ? &kEmpty : salt.data(), as_int(salt.size())) <= 0 ||
      EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), input_key.empty() ? &kEmpty : input_key.data(),
                                 as_int(input_key.size())) <= 0 ||
      EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), info.empty() ? &kEmpty : info.data(), as_int(info.size())) <= 0 ||
      EVP_PKEY_derive(ctx.get(), out.data(), &len) <= 0 || len != out.size()) {
    // Clears whatever a failed derivation left, so a caller cannot go on with part of a key.
    wipe(out);
    return fail(CryptoError{"hkdf-sha256: derivation failed"});
  }
  return {};
}

Result<void, CryptoError> pbkdf2_hmac_sha256(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                                             std::uint32_t iterations, std::span<std::uint8_t> out) {
  if (iterations == 0) return fail(CryptoError{"pbkdf2: iteration count must be positive"});
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), as_int(password.size()), salt.data(),
                        as_int(salt.size()), static_cast<int>(iterations), EVP_sha256(), as_int(out.size()),
                        out.data()) != 1) {
    wipe(out);
    return fail(CryptoError{"pbkdf2: derivation failed"});
  }
  return {};
}

// Encrypts into out and returns the tag separately; the caller has to keep both, and must never
// use a nonce twice with the same key. The additional data is authenticated but not part of the
// output.
Result<GcmTag, CryptoError> aes_256_gcm_seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                                             std::span<const std::uint8_t> aad,
                                             std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> out) {
  if (auto ok = check_gcm_sizes(key, nonce); !ok) return fail(ok.error());
  // GCM adds no padding, so the ciphertext is as long as the plaintext and the tag needs no room
  // here.
  if (out.size() != plaintext.size()) return fail(CryptoError{"aes-256-gcm: output size must match the input"});
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  GcmTag tag{};
  // A null output pointer marks the additional data, which must go in before the plaintext. The
  // final call writes no bytes in this mode but completes the tag, so the tag can be fetched only
  // after it.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1 ||
      (!aad.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), as_int(aad.size())) != 1) ||
      (!plaintext.empty() &&
       EVP_EncryptUpdate(ctx.get(), out.data(), &len, plaintext.data(), as_int(plaintext.size())) != 1) ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + plaintext.size(), &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()), tag.data()) != 1) {
    return fail(CryptoError{"aes-256-gcm: encryption failed"});
  }
  return tag;
}

// The reverse of aes_256_gcm_seal: key, nonce, additional data and tag must all match those of the
// encryption. The output is meaningful only if the call succeeds.
Result<void, CryptoError> aes_256_gcm_open(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                                           std::span<const std::uint8_t> aad,
                                           std::span<const std::uint8_t> ciphertext,
                                           std::span<const std::uint8_t> tag, std::span<std::uint8_t> out) {
  if (auto ok = check_gcm_sizes(key, nonce); !ok) return fail(ok.error());
  if (tag.size() != 16) return fail(CryptoError{"aes-256-gcm: tag must be 16 bytes"});
  if (out.size() != ciphertext.size()) return fail(CryptoError{"aes-256-gcm: output size must match the input"});
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1 ||
      (!aad.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), as_int(aad.size())) != 1) ||
      (!ciphertext.empty() &&
       EVP_DecryptUpdate(ctx.get(), out.data(), &len, ciphertext.data(), as_int(ciphertext.size())) != 1) ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, const_cast<std::uint8_t*>(tag.data())) != 1) {
    wipe(out);
    return fail(CryptoError{"aes-256-gcm: decryption failed"});
  }
  // The tag is compared only here, after the decrypted bytes are already in out. On a mismatch
  // they are wiped, so unauthenticated plaintext does not reach the caller.
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + ciphertext.size(), &len) != 1) {
    wipe(out);
    return fail(CryptoError{"authentication failed"});
  }
  return {};
}

// Checks that 32 bytes are a proper encoding of a curve point by solving the curve equation for
// x^2 and testing whether a root exists. The root itself is never computed.
Result<void, CryptoError> ed25519_check_public_key(std::span<const std::uint8_t> public_key) {
  if (public_key.size() != 32) return fail(CryptoError{"Ed25519 public key must be 32 bytes"});
  std::array<std::uint8_t, 32> y_bytes{};
  std::memcpy(y_bytes.data(), public_key.data(), 32);
  // The encoding is y in little-endian order with the sign of x in the topmost bit, so that bit is
  // taken out before y is read as a number.
  const bool x_negative = (y_bytes[31] & 0x80) != 0;
  y_bytes[31] &= 0x7f;

  std::unique_ptr<BN_CTX, BnCtxDeleter> owned_ctx(BN_CTX_new());
  if (!owned_ctx) return fail(CryptoError{"Ed25519 public key check: out of memory"});
  BN_CTX* ctx = owned_ctx.get();
  BN_CTX_start(ctx);
  // BN_CTX_end releases every number taken below, on every path.
  struct Frame {
    BN_CTX* ctx;
    ~Frame() { BN_CTX_end(ctx); }
  } frame{ctx};
  // Numbers from BN_CTX_get start at zero, so setting bit 255 of p and subtracting 19 gives the
  // field prime directly.
  BIGNUM* p = BN_CTX_get(ctx);
  BIGNUM* d = BN_CTX_get(ctx);
  BIGNUM* y = BN_CTX_get(ctx);
  BIGNUM* y2 = BN_CTX_get(ctx);
  BIGNUM* u = BN_CTX_get(ctx);
  BIGNUM* v = BN_CTX_get(ctx);
  BIGNUM* t = BN_CTX_get(ctx);
  BIGNUM* w = BN_CTX_get(ctx);
  // Once one BN_CTX_get fails, all later ones fail too, so testing the last is enough.
  if (!w) return fail(CryptoError{"Ed25519 public key check: out of memory"});

  // p = 2^255 - 19; d = -121665 / 121666 mod p.
  bool ok = BN_set_bit(p, 255) && BN_sub_word(p, 19) && BN_set_word(t, 121666) &&
            BN_mod_inverse(d, t, p, ctx) && BN_mul_word(d, 121665) && BN_nnmod(d, d, p, ctx) &&
            BN_sub(d, p, d) && BN_lebin2bn(y_bytes.data(), 32, y);
  if (!ok) return fail(CryptoError{"Ed25519 public key check: arithmetic failed"});
  // Each field element has one accepted form: y = p would mean the same as y = 0 and is refused.
  if (BN_cmp(y, p) >= 0) return fail(CryptoError{"Ed25519 public key: y coordinate is not below the field prime"});

  // x^2 = (y^2 - 1) / (d y^2 + 1); the key is a point exactly when that is a square mod p.
  ok = BN_mod_sqr(y2, y, p, ctx) && BN_mod_sub(u, y2, BN_value_one(), p, ctx) &&
       BN_mod_mul(v, d, y2, p, ctx) && BN_mod_add(v, v, BN_value_one(), p, ctx) &&
       BN_mod_inverse(t, v, p, ctx) && BN_mod_mul(w, u, t, p, ctx);
  // A zero divisor is not among the causes: d is not a square mod p while -1 is, so d y^2 + 1 is
  // never zero.
  if (!ok) return fail(CryptoError{"Ed25519 public key check: arithmetic failed"});
  // Happens when y^2 = 1, for example y = 1. Then x is 0 and has no negative, so a set sign bit
  // would be a second spelling of the same point. Zero must also be handled before the power test,
  // which would give 0 and not 1.
  if (BN_is_zero(w)) {
    if (x_negative) return fail(CryptoError{"Ed25519 public key: x is zero but its sign bit is set"});
    return {};
  }
  // Euler's criterion: w^((p-1)/2) is 1 for a square.
  ok = BN_copy(t, p) && BN_sub_word(t, 1) && BN_rshift1(t, t) && BN_mod_exp(t, w, t, p, ctx);
  if (!ok) return fail(CryptoError{"Ed25519 public key check: arithmetic failed"});
  // For a non-zero w the power is either 1 or p - 1, so anything but 1 means that no x exists.
  if (!BN_is_one(t)) return fail(CryptoError{"Ed25519 public key: not a point on the curve"});
  return {};
}

// Returns false for wrong sizes, an unusable key, an OpenSSL failure and a bad signature alike;
// callers cannot tell them apart.
bool ed25519_verify(std::span<const std::uint8_t> public_key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t> signature) {
  if (public_key.size() != 32 || signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, PkeyDeleter> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  // The digest argument is null because Ed25519 does its own hashing, which is also why the whole
  // message goes into a single call.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

Result<void, CryptoError> random_bytes(std::span<std::uint8_t> out) {
  if (out.empty()) return {};
  if (RAND_bytes(out.data(), as_int(out.size())) != 1) return fail(CryptoError{"random: the secure generator failed"});
  return {};
}

bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  // Lengths are compared openly and a difference returns at once; only the contents are compared
  // in a time that does not depend on where they differ.
  if (a.size() != b.size()) return false;
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void wipe(std::span<std::uint8_t> bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

void wipe(std::string& text) {
  // Over the whole capacity, so bytes left past the end by an earlier, longer value go too.
  if (text.capacity() > 0) OPENSSL_cleanse(text.data(), text.capacity());
  text.clear();
}

}  // namespace vantrel::crypto
