#include <map>
#include <mutex>
#include <utility>

#include "vantrel/platform/secrets.hpp"

namespace vantrel::platform {
namespace {

// Secrets that live only as long as the process, for runs that must leave nothing behind.
class EphemeralSecretStore final : public SecretStore {
 public:
  SecretLookup read_secret(std::string_view service, std::string_view account) override {
    const std::lock_guard lock(mutex_);
    const auto it = entries_.find(Key(service, account));
    if (it == entries_.end()) return SecretLookup::of(SecretLookup::Kind::Missing);
    return SecretLookup::found(crypto::SecretBuffer(it->second.span()));
  }

  Result<void, SecretStoreError> write_secret(std::string_view service, std::string_view account,
                                              std::span<const std::uint8_t> secret) override {
    crypto::SecretBuffer copy(secret);
    const std::lock_guard lock(mutex_);
    entries_.insert_or_assign(Key(service, account), std::move(copy));
    return {};
  }

  Result<void, SecretStoreError> delete_secret(std::string_view service, std::string_view account) override {
    const std::lock_guard lock(mutex_);
    entries_.erase(Key(service, account));
    return {};
  }

  bool is_available() override { return true; }

 private:
  using Key = std::pair<std::string, std::string>;
  std::mutex mutex_;
  std::map<Key, crypto::SecretBuffer> entries_;
};

}  // namespace

std::unique_ptr<SecretStore> make_ephemeral_secret_store() { return std::make_unique<EphemeralSecretStore>(); }

}  // namespace vantrel::platform
