/*
 * Keeps secrets in a map keyed by service and account, and lets a test lay other outcomes over it.
 * A scripted read hides the stored value of one entry without changing it, while a write or delete
 * failure applies to the whole store until it is cleared. One mutex guards the maps, the failures
 * and the count, so the program's threads and the test can use the store at the same time. It is
 * not recursive, so a method that calls another locking one must not hold it.
 */
#pragma once
// A secret store for tests: entries in memory, and for any entry a scripted read outcome, or
// failing writes or deletes, with every write counted.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vantrel/platform/secrets.hpp"

namespace vantrel::shell::testing {

class ScriptedSecretStore final : public platform::SecretStore {
 public:
  using Entry = std::pair<std::string, std::string>;

  platform::SecretLookup read_secret(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mutex_);
    const Entry key{service, account};
    // The script is looked up before the stored values, so it wins even for an entry that exists.
    if (const auto scripted = reads_.find(key); scripted != reads_.end()) {
      if (scripted->second.kind == platform::SecretLookup::Kind::Unavailable) {
        return platform::SecretLookup::unavailable(scripted->second.reason);
      }
      // The reason is passed on for Unavailable alone; for another kind it is dropped.
      return platform::SecretLookup::of(scripted->second.kind);
    }
    const auto found = values_.find(key);
    if (found == values_.end()) return platform::SecretLookup::of(platform::SecretLookup::Kind::Missing);
    return platform::SecretLookup::found(crypto::SecretBuffer(std::span<const std::uint8_t>(found->second)));
  }

  Result<void, platform::SecretStoreError> write_secret(std::string_view service, std::string_view account,
                                                        std::span<const std::uint8_t> secret) override {
    std::lock_guard lock(mutex_);
    // Counted before the failure check, so a refused write counts as well.
    ++writes_;
    if (write_failure_) return std::unexpected(*write_failure_);
    values_[Entry{service, account}] = std::vector<std::uint8_t>(secret.begin(), secret.end());
    return {};
  }

  Result<void, platform::SecretStoreError> delete_secret(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mutex_);
    // A scripted failure leaves the entry in place. Without one, deleting an entry that does not
    // exist succeeds too.
    if (delete_failure_) return std::unexpected(*delete_failure_);
    values_.erase(Entry{service, account});
    return {};
  }

  bool is_available() override { return true; }

  // Every later read of the entry answers `kind` (with `reason` for Unavailable).
  void script_read(std::string_view service, std::string_view account, platform::SecretLookup::Kind kind,
                   std::string reason = {}) {
    std::lock_guard lock(mutex_);
    reads_[Entry{service, account}] = Scripted{kind, std::move(reason)};
  }
  // Reads of the entry answer what is stored again.
  void unscript_read(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    reads_.erase(Entry{service, account});
  }
  // Stays in force for later deletes until it is called with std::nullopt.
  void fail_deletes(std::optional<platform::SecretStoreError> failure) {
    std::lock_guard lock(mutex_);
    delete_failure_ = std::move(failure);
  }
  void fail_writes(std::optional<platform::SecretStoreError> failure) {
    std::lock_guard lock(mutex_);
    write_failure_ = std::move(failure);
  }
  // Seeds an entry behind the program's back: it works while writes are set to fail and does not
  // add to writes().
  void put(std::string_view service, std::string_view account, std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    values_[Entry{service, account}] = std::move(bytes);
  }
  // Takes no lock itself, as put() does.
  void put_text(std::string_view service, std::string_view account, std::string_view text) {
    put(service, account, std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  // Shows what is really stored, whatever read is scripted for the entry. It returns a copy, which
  // stays valid once the lock is released.
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> value(std::string_view service, std::string_view account) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(Entry{service, account});
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }
  [[nodiscard]] std::optional<std::string> text(std::string_view service, std::string_view account) const {
    const auto bytes = value(service, account);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
  }
  [[nodiscard]] int writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }

 private:
  struct Scripted {
    platform::SecretLookup::Kind kind;
    std::string reason;
  };
  // Mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::map<Entry, std::vector<std::uint8_t>> values_;
  std::map<Entry, Scripted> reads_;
  std::optional<platform::SecretStoreError> write_failure_;
  std::optional<platform::SecretStoreError> delete_failure_;
  int writes_ = 0;
};

}  // namespace vantrel::shell::testing
