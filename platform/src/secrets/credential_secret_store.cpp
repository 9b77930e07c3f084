// The secret store over the system's credential store. A protected blob of up to 1500 bytes
// is the credential itself; a larger secret is sealed with AES-256-GCM into an authority
// file, and the credential holds "VTAUTHREF1:" and the SHA-256 of that file.
//
// An authority file is named after its entry and its own digest, so a rewrite never
// overwrites the file the current pointer names: the new file is written and flushed under
// its new name, the pointer moves, and only after the read-back proves the new secret are
// the entry's older files removed. A crash or a failure at any step leaves the previous
// secret readable.

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "vantrel/common/files.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/platform/secrets.hpp"

namespace vantrel::platform {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kPointerMagic = "VTAUTHREF1:";
constexpr std::size_t kInlineLimit = 1500;
constexpr std::string_view kWrapService = "com.vantrel.authority-wrap";
constexpr std::string_view kWrapAccount = "authority-wrap-key-v1";
constexpr std::size_t kWrapKeySize = 32;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kSmallestAuthorityFile = crypto::kGcmNonceSize + kTagSize;
constexpr std::string_view kAuthorityExtension = ".vtauth";
// Secrets are handed to the system in 32-bit sizes, so no authority file is larger.
constexpr std::uint64_t kLargestAuthorityFile = 0xFFFFFFFFull;
constexpr std::string_view kTampered = "oversized authority blob SHA-256 mismatch (tampered)";

SecretStoreError unavailable(std::string detail) { return {SecretStoreErrorKind::Unavailable, std::move(detail)}; }
SecretStoreError io_error(std::string detail) { return {SecretStoreErrorKind::Io, std::move(detail)}; }

// A file failure as the store reports it: the system's message and "(os error N)"; a failure
// that no system call gave (a file over its size limit) keeps its own text.
std::string io_text(const FileError& error) { return error.os_error != 0 ? os_error_text(error.os_error) : error.message; }

bool is_digest_text(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

struct Entry {
  std::string target;
  std::string_view service;
  std::string_view account;
  [[nodiscard]] CredentialName name() const { return {target, service, account}; }
};

class CredentialSecretStore final : public SecretStore {
 public:
  CredentialSecretStore(std::unique_ptr<CredentialBackend> backend, std::string credential_prefix,
                        fs::path authorities_dir)
      : backend_(std::move(backend)), prefix_(std::move(credential_prefix)), dir_(std::move(authorities_dir)) {}

  void relocate_authorities(const fs::path& authorities_dir) override {
    const std::lock_guard lock(mutex_);
    dir_ = authorities_dir;
  }

  SecretLookup read_secret(std::string_view service, std::string_view account) override {
    const std::lock_guard lock(mutex_);
    return read_entry(entry_of(service, account));
  }

  Result<void, SecretStoreError> write_secret(std::string_view service, std::string_view account,
                                              std::span<const std::uint8_t> secret) override {
    const std::lock_guard lock(mutex_);
    return write_entry(entry_of(service, account), secret);
  }

  Result<void, SecretStoreError> delete_secret(std::string_view service, std::string_view account) override {
    const std::lock_guard lock(mutex_);
    const Entry entry = entry_of(service, account);
    // The credential first: if its removal fails, the secret it points to stays readable.
    if (auto removed = backend_->remove(entry.name()); !removed) return removed;
    remove_authority_files(entry, {});
    return {};
  }

  bool is_available() override { return backend_->is_reachable(); }

 private:
  SecretLookup read_entry(const Entry& entry) {
    SecretLookup blob = backend_->read(entry.name());
    if (blob.kind != SecretLookup::Kind::Found) return blob;
    const std::string_view bytes = blob.secret.view();
    if (bytes.starts_with(kPointerMagic)) return read_pointed_secret(entry, bytes.substr(kPointerMagic.size()));
    auto plain = backend_->unprotect(blob.secret.span(), entry.name());
    if (!plain) return SecretLookup::unavailable(format_secret_store_error(plain.error()));
    return SecretLookup::found(std::move(*plain));
  }

  Result<void, SecretStoreError> write_entry(const Entry& entry, std::span<const std::uint8_t> secret) {
    auto protected_blob = backend_->protect(secret, entry.name());
    if (!protected_blob) return fail(protected_blob.error());

    std::string current_file;  // the entry's authority file once this write is done, if any
    if (protected_blob->size() <= kInlineLimit) {
      if (auto written = backend_->write(entry.name(), protected_blob->span()); !written) return written;
    } else {
      *protected_blob = crypto::SecretBuffer();
      auto wrap_key = wrap_key_for_writing();
      if (!wrap_key) return fail(wrap_key.error());
      auto digest = write_authority_file(entry, secret, *wrap_key);
      if (!digest) return fail(digest.error());
      const std::string pointer = std::string(kPointerMagic) + *digest;
      if (auto written = backend_->write(entry.name(), crypto::as_bytes(pointer)); !written) return written;
      current_file = authority_file_name(entry, *digest);
    }

    const SecretLookup readback = read_entry(entry);
    if (readback.kind != SecretLookup::Kind::Found || !crypto::constant_time_equal(readback.secret.span(), secret)) {
      return fail(SecretStoreError{SecretStoreErrorKind::ReadbackFailed, {}});
    }
    remove_authority_files(entry, current_file);
    return {};
  }

  Entry entry_of(std::string_view service, std::string_view account) const {
    std::string target;
    target.reserve(prefix_.size() + service.size() + account.size() + 2);
    target.append(prefix_).append(":").append(service).append(":").append(account);
    return Entry{std::move(target), service, account};
  }

  SecretLookup read_pointed_secret(const Entry& entry, std::string_view digest) {
    if (!is_valid_utf8(digest)) return SecretLookup::unavailable("invalid oversized authority pointer");
    auto wrap_key = wrap_key_for_reading();
    if (!wrap_key) return std::move(wrap_key.error());
    // Only a well-formed digest can name a file; anything else cannot match one.
    if (!is_digest_text(digest)) return SecretLookup::unavailable(std::string(kTampered));
    auto file = read_file_bytes(dir_ / authority_file_name(entry, digest), kLargestAuthorityFile);
    if (!file) return SecretLookup::unavailable("authority blob unreadable: " + io_text(file.error()));
    if (to_hex(crypto::sha256(*file)) != digest) return SecretLookup::unavailable(std::string(kTampered));
    if (file->size() < kSmallestAuthorityFile) return SecretLookup::unavailable("authority blob truncated");

    const std::span<const std::uint8_t> bytes(*file);
    const auto nonce = bytes.first(crypto::kGcmNonceSize);
    const auto sealed = bytes.subspan(crypto::kGcmNonceSize, bytes.size() - kSmallestAuthorityFile);
    const auto tag = bytes.last(kTagSize);
    crypto::SecretBuffer plain(sealed.size());
    if (!crypto::aes_256_gcm_open(wrap_key->span(), nonce, crypto::as_bytes(entry.target), sealed, tag, plain.span())) {
      return SecretLookup::unavailable("authority AES-GCM tag mismatch");
    }
    return SecretLookup::found(std::move(plain));
  }

  // A missing wrap key means the oversized secrets it sealed cannot be produced; it is
  // reported as the store being unavailable, never as the secret being absent, so no
  // caller replaces a secret that still exists.
  Result<crypto::SecretBuffer, SecretLookup> wrap_key_for_reading() {
    const Entry wrap = entry_of(kWrapService, kWrapAccount);
    SecretLookup blob = backend_->read(wrap.name());
    if (blob.kind == SecretLookup::Kind::Missing) {
      return fail(SecretLookup::unavailable("authority wrapping key missing"));
    }
    if (blob.kind != SecretLookup::Kind::Found) return fail(std::move(blob));
    auto key = backend_->unprotect(blob.secret.span(), wrap.name());
    if (!key) return fail(SecretLookup::unavailable(format_secret_store_error(key.error())));
    if (key->size() != kWrapKeySize) {
      return fail(SecretLookup::unavailable("corrupted authority wrapping key length"));
    }
    return std::move(*key);
  }

  Result<crypto::SecretBuffer, SecretStoreError> wrap_key_for_writing() {
    const Entry wrap = entry_of(kWrapService, kWrapAccount);
    SecretLookup blob = backend_->read(wrap.name());
    switch (blob.kind) {
      case SecretLookup::Kind::Found: {
        auto key = backend_->unprotect(blob.secret.span(), wrap.name());
        if (!key) return fail(key.error());
        if (key->size() != kWrapKeySize) return fail(unavailable("invalid authority wrapping key length"));
        return std::move(*key);
      }
      case SecretLookup::Kind::Missing:
        return create_wrap_key(wrap);
      case SecretLookup::Kind::AccessDenied:
        return fail(SecretStoreError{SecretStoreErrorKind::AccessDenied, {}});
      case SecretLookup::Kind::InteractionRequired:
        return fail(SecretStoreError{SecretStoreErrorKind::InteractionRequired, {}});
      case SecretLookup::Kind::Unavailable:
        return fail(unavailable(std::move(blob.reason)));
      case SecretLookup::Kind::InvalidData:
        break;
    }
    return fail(unavailable("invalid authority wrap key record"));
  }

  Result<crypto::SecretBuffer, SecretStoreError> create_wrap_key(const Entry& wrap) {
    crypto::SecretBuffer key(kWrapKeySize);
    if (auto drawn = crypto::random_bytes(key.span()); !drawn) return fail(io_error(drawn.error().message));
    auto protected_key = backend_->protect(key.span(), wrap.name());
    if (!protected_key) return fail(protected_key.error());
    if (auto written = backend_->write(wrap.name(), protected_key->span()); !written) return fail(written.error());
    return key;
  }

  // Seals the secret into a new authority file and returns the file's digest text.
  Result<std::string, SecretStoreError> write_authority_file(const Entry& entry, std::span<const std::uint8_t> secret,
                                                             const crypto::SecretBuffer& wrap_key) {
    if (auto made = make_authorities_dir(); !made) return fail(made.error());
    std::vector<std::uint8_t> bytes(kSmallestAuthorityFile + secret.size());
    const std::span<std::uint8_t> file(bytes);
    const auto nonce = file.first(crypto::kGcmNonceSize);
    if (!crypto::random_bytes(nonce)) return fail(io_error("authority encryption failed"));
    auto tag = crypto::aes_256_gcm_seal(wrap_key.span(), nonce, crypto::as_bytes(entry.target), secret,
                                        file.subspan(crypto::kGcmNonceSize, secret.size()));
    if (!tag) return fail(io_error("authority encryption failed"));
    std::copy(tag->begin(), tag->end(), file.last(kTagSize).begin());

    std::string digest = to_hex(crypto::sha256(bytes));
    if (auto written = write_file_atomically(dir_ / authority_file_name(entry, digest), bytes, 0600); !written) {
      return fail(io_error(io_text(written.error())));
    }
    return digest;
  }

  // The folder holds only this user's sealed files: created owner-only.
  Result<void, SecretStoreError> make_authorities_dir() const {
    std::error_code ec;
    if (fs::is_directory(dir_, ec)) return {};
    if (dir_.has_parent_path()) {
      fs::create_directories(dir_.parent_path(), ec);
      if (ec) return fail(io_error(os_error_text(ec.value())));
    }
    if (::mkdir(dir_.c_str(), 0700) != 0 && errno != EEXIST) {
      return fail(io_error(os_error_text(errno)));
    }
    return {};
  }

  // All files of an entry begin with the digest of its target name.
  std::string entry_file_stem(const Entry& entry) const { return to_hex(crypto::sha256(entry.target)); }

  std::string authority_file_name(const Entry& entry, std::string_view digest) const {
    return entry_file_stem(entry) + "-" + std::string(digest) + std::string(kAuthorityExtension);
  }

  // Removes the entry's authority files (and temporary files a crash left) except `keep`;
  // a file that cannot be removed is left for the next write.
  void remove_authority_files(const Entry& entry, std::string_view keep) const {
    const std::string stem = entry_file_stem(entry);
    const std::string hidden_stem = "." + stem;
    std::error_code ec;
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if ((name.starts_with(stem) || name.starts_with(hidden_stem)) && name != keep) doomed.push_back(it->path());
    }
    for (const auto& path : doomed) fs::remove(path, ec);
  }

  std::unique_ptr<CredentialBackend> backend_;
  std::string prefix_;
  fs::path dir_;
  // Operations take turns, so a clean-up never removes a file that another writer's
  // pointer has just moved to, nor one that a reader is about to open.
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<SecretStore> make_credential_secret_store(std::unique_ptr<CredentialBackend> backend,
                                                          std::string credential_prefix, fs::path authorities_dir) {
  return std::make_unique<CredentialSecretStore>(std::move(backend), std::move(credential_prefix),
                                                 std::move(authorities_dir));
}

}  // namespace vantrel::platform
