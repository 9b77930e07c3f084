// The credential backend on the Secret Service (libsecret). An entry is one item of the
// default collection whose attributes are the credential prefix, the service and the
// account; its secret is the entry blob. The Secret Service keeps items encrypted for the
// signed-in user, so inline blobs need no further protection here.
//
// Nothing here ever asks the user: a locked collection or item is reported as needing
// interaction instead of being unlocked, and no collection is created.

#include <libsecret/secret.h>

#include <memory>
#include <utility>

#include "vantrel/platform/secrets.hpp"

namespace vantrel::platform {
namespace {

// The deleters in this group need no null checks, because unique_ptr does not call its deleter for
// a null pointer.
struct GObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
// Frees the list nodes and also drops the reference held on each item, so an item pointer taken
// from the list must not outlive it.
struct ItemListFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};

using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using CollectionPtr = std::unique_ptr<SecretCollection, GObjectUnref>;
using ItemPtr = std::unique_ptr<SecretItem, GObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

// Collects a GError from a call and frees it on every path.
class ErrorSlot {
 public:
  // GLib expects the slot to be empty when a call starts, so use a fresh ErrorSlot for each call,
  // as the delete loop in remove does.
  GError** out() { return &raw_; }
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() {
    if (raw_) g_error_free(raw_);
  }
  [[nodiscard]] bool failed() const { return raw_ != nullptr; }
  // The fallback text covers a call that returned null without setting an error.
  [[nodiscard]] std::string text() const { return raw_ ? raw_->message : "unknown error"; }
  // Only the bus's own access-denied error counts; other failures, whatever their message says,
  // remain general errors.
  [[nodiscard]] bool access_denied() const { return raw_ && g_error_matches(raw_, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED); }

 private:
  GError* raw_ = nullptr;
};

// Static, so the pointer stays valid for the whole process. The entry with a null name ends the
// attribute list. With SECRET_SCHEMA_NONE the schema name takes part in matching too, so changing
// it or an attribute name would hide items already stored.
const SecretSchema* entry_schema() {
  static const SecretSchema schema = {
      "com.vantrel.Secret",
      SECRET_SCHEMA_NONE,
      {
          {"prefix", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

SecretStoreError store_error(SecretStoreErrorKind kind, std::string detail) { return {kind, std::move(detail)}; }

// Every read, write and remove follows the same order: connect, find the default collection, stop
// if it is locked, then work on items. Only the prefix is kept between calls, so a lock or a
// restarted service is noticed at the next operation.
class SecretServiceBackend final : public CredentialBackend {
 public:
  explicit SecretServiceBackend(std::string credential_prefix) : prefix_(std::move(credential_prefix)) {}

  // Returns the first unlocked match. A locked item followed by an unlocked one gives the unlocked
  // secret, a locked one alone gives InteractionRequired, and an empty list gives Missing.
  SecretLookup read(const CredentialName& name) override {
    auto service = connect();
    if (!service) return SecretLookup::unavailable(std::move(service.error()));
    auto collection = default_collection(service->get());
    if (!collection) return collection.error().access_denied ? SecretLookup::of(SecretLookup::Kind::AccessDenied)
                                                             : SecretLookup::unavailable(std::move(collection.error().text));
    // A service without a default collection cannot hold the entry, so this is an ordinary miss
    // and not a failure.
    if (!*collection) return SecretLookup::of(SecretLookup::Kind::Missing);
    if (secret_collection_get_locked(collection->get())) return SecretLookup::of(SecretLookup::Kind::InteractionRequired);
    // Loads the secrets along with the search; without this flag secret_item_get_secret below
    // would have nothing to return.
    auto items = find_items(collection->get(), name, SECRET_SEARCH_LOAD_SECRETS);
    if (!items) return items.error().access_denied ? SecretLookup::of(SecretLookup::Kind::AccessDenied)
                                                   : SecretLookup::unavailable(std::move(items.error().text));
    bool locked = false;
    for (GList* node = items->get(); node; node = node->next) {
      auto* item = static_cast<SecretItem*>(node->data);
      if (secret_item_get_locked(item)) {
        // Remembered instead of returned at once, because a later match may still be readable.
        locked = true;
        continue;
      }
      // The bytes read below belong to this value, which is released on leaving the iteration, so
      // the result is built while it is still held.
      const ValuePtr value(secret_item_get_secret(item));
      if (!value) return SecretLookup::unavailable("Secret Service returned no secret for " + std::string(name.target));
      gsize length = 0;
      const gchar* bytes = secret_value_get(value.get(), &length);
      return SecretLookup::found(crypto::SecretBuffer(
          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes), length)));
    }
    return SecretLookup::of(locked ? SecretLookup::Kind::InteractionRequired : SecretLookup::Kind::Missing);
  }

  // Stores the blob in a single item call. Unlike read and remove, it treats a missing default
  // collection as an error, since there is nowhere to put the entry.
  Result<void, SecretStoreError> write(const CredentialName& name, std::span<const std::uint8_t> blob) override {
    auto service = connect();
    if (!service) return fail(store_error(SecretStoreErrorKind::Unavailable, std::move(service.error())));
    auto found = default_collection(service->get());
    if (!found) return fail(store_error(SecretStoreErrorKind::Unavailable, std::move(found.error().text)));
    const CollectionPtr& collection = *found;
    if (!collection) {
      return fail(store_error(SecretStoreErrorKind::Unavailable, "Secret Service has no default collection"));
    }
    if (secret_collection_get_locked(collection.get())) {
      return fail(store_error(SecretStoreErrorKind::InteractionRequired, {}));
    }
    ErrorSlot error;
    const AttributesPtr attributes = attributes_of(name);
    // An empty blob still needs a valid pointer for the copy the value makes.
    static const gchar kNothing = 0;
    const ValuePtr value(secret_value_new(blob.empty() ? &kNothing : reinterpret_cast<const gchar*>(blob.data()),
                                          static_cast<gssize>(blob.size()), "application/octet-stream"));
    // The label is what a keyring manager shows to people; lookups go by the attributes alone.
    const std::string label(name.target);
    // REPLACE overwrites an item with the same attributes, so writing an entry twice updates it
    // instead of leaving two matches for read to choose from.
    const ItemPtr item(secret_item_create_sync(collection.get(), entry_schema(), attributes.get(), label.c_str(),
                                               value.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, error.out()));
    if (!item) {
      if (error.access_denied()) return fail(store_error(SecretStoreErrorKind::AccessDenied, {}));
      return fail(store_error(SecretStoreErrorKind::Io, "Secret Service item write failed: " + error.text()));
    }
    return {};
  }

  // Deletes every match, not just the first, so a duplicate cannot bring the entry back at the
  // next read. Finding no match is success, which makes repeated removal harmless.
  Result<void, SecretStoreError> remove(const CredentialName& name) override {
    auto service = connect();
    if (!service) return fail(store_error(SecretStoreErrorKind::Unavailable, std::move(service.error())));
    auto collection = default_collection(service->get());
    if (!collection) {
      if (collection.error().access_denied) return fail(store_error(SecretStoreErrorKind::AccessDenied, {}));
      return fail(store_error(SecretStoreErrorKind::Io, std::move(collection.error().text)));
    }
    // Without a default collection there is nothing of ours to delete.
    if (!*collection) return {};
    if (secret_collection_get_locked(collection->get())) {
      return fail(store_error(SecretStoreErrorKind::InteractionRequired, {}));
    }
    // Deleting needs only the items themselves, so their secrets are not fetched.
    auto items = find_items(collection->get(), name, SECRET_SEARCH_NONE);
    if (!items) {
      if (items.error().access_denied) return fail(store_error(SecretStoreErrorKind::AccessDenied, {}));
      return fail(store_error(SecretStoreErrorKind::Io, std::move(items.error().text)));
    }
    for (GList* node = items->get(); node; node = node->next) {
      auto* item = static_cast<SecretItem*>(node->data);
      // Stops at the first locked item or failed delete. With an unlocked item followed by a
      // locked one, the first is already gone when InteractionRequired is returned; a later call
      // searches again and sees only what is left.
      if (secret_item_get_locked(item)) return fail(store_error(SecretStoreErrorKind::InteractionRequired, {}));
      ErrorSlot error;
      if (!secret_item_delete_sync(item, nullptr, error.out())) {
        return fail(store_error(SecretStoreErrorKind::Io, "Secret Service item delete failed: " + error.text()));
      }
    }
    return {};
  }

  // Returns the bytes unchanged and ignores the name. It must stay the exact counterpart of
  // unprotect, or blobs already stored could no longer be read.
  Result<crypto::SecretBuffer, SecretStoreError> protect(std::span<const std::uint8_t> secret,
                                                         const CredentialName&) override {
    return crypto::SecretBuffer(secret);
  }

  Result<crypto::SecretBuffer, SecretStoreError> unprotect(std::span<const std::uint8_t> blob,
                                                           const CredentialName&) override {
    return crypto::SecretBuffer(blob);
  }

  // Tests the connection only: a service whose default collection is locked or absent still counts
  // as reachable, though a write to it would fail.
  bool is_reachable() override { return connect().has_value(); }

 private:
  // Carries the access-denied flag beside the text because the ErrorSlot it comes from is gone by
  // the time a caller picks the kind of error to report.
  struct ServiceFailure {
    std::string text;
    bool access_denied = false;
  };

  // The process-wide connection libsecret keeps, with a session for encrypted transfer.
  static Result<ServicePtr, std::string> connect() {
    // The returned pointer is one reference to libsecret's shared service object, so dropping it
    // at the end of an operation does not by itself close the connection for others.
    ErrorSlot error;
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
    if (!service) return fail("Secret Service unreachable: " + error.text());
    return service;
  }

  AttributesPtr attributes_of(const CredentialName& name) const {
    // The keys are string literals and get no free function, while the values are copies owned by
    // the table and freed with it.
    AttributesPtr attributes(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free));
    // The prefix is part of every entry's identity, so stores with different prefixes do not see
    // each other's items. Lengths are passed explicitly because the name's views need not end in a
    // null byte.
    g_hash_table_insert(attributes.get(), const_cast<gchar*>("prefix"), g_strndup(prefix_.data(), prefix_.size()));
    g_hash_table_insert(attributes.get(), const_cast<gchar*>("service"),
                        g_strndup(name.service.data(), name.service.size()));
    g_hash_table_insert(attributes.get(), const_cast<gchar*>("account"),
                        g_strndup(name.account.data(), name.account.size()));
    return attributes;
  }

  // The collection behind the "default" alias, where entries are written, or null when the
  // service has none. Entries are read and deleted there only, so an item of the same name in
  // another collection is never taken for ours.
  static Result<CollectionPtr, ServiceFailure> default_collection(SecretService* service) {
    ErrorSlot error;
    CollectionPtr collection(secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                              SECRET_COLLECTION_NONE, nullptr, error.out()));
    // Test the error and not the pointer: a null collection without an error means that the alias
    // points to nothing, which callers handle separately.
    if (error.failed()) return fail(ServiceFailure{"Secret Service: " + error.text(), error.access_denied()});
    return collection;
  }

  // Every item of the entry in the collection, locked ones included; never unlocks.
  Result<ItemListPtr, ServiceFailure> find_items(SecretCollection* collection, const CredentialName& name,
                                                SecretSearchFlags load) const {
    // Searches with the same attributes and schema that write uses; if the two drifted apart,
    // stored entries would no longer be found.
    const AttributesPtr attributes = attributes_of(name);
    ErrorSlot error;
    // Without SECRET_SEARCH_ALL at most one match would come back, and then read could not skip
    // past a locked item and remove would leave duplicates behind.
    ItemListPtr items(secret_collection_search_sync(collection, entry_schema(), attributes.get(),
                                                    static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | load), nullptr,
                                                    error.out()));
    // GLib represents an empty list as a null pointer, so a null result is a valid "no match" and
    // only the error tells a failed search.
    if (error.failed()) return fail(ServiceFailure{"Secret Service search failed: " + error.text(), error.access_denied()});
    return items;
  }

  std::string prefix_;
};

}  // namespace

std::unique_ptr<SecretStore> make_system_secret_store(std::string credential_prefix,
                                                      std::filesystem::path authorities_dir) {
  // The backend takes a copy of the prefix here because the same string is moved into the store on
  // the next line. Both must have the same value, and moving it here would leave the store without
  // it.
  auto backend = std::make_unique<SecretServiceBackend>(credential_prefix);
  return make_credential_secret_store(std::move(backend), std::move(credential_prefix), std::move(authorities_dir));
}

}  // namespace vantrel::platform
