#pragma once
// What tests do to the Secret Service of their own session (see with-secret-service) that the
// program never does. Test programs that include this link libsecret.

#include <libsecret/secret.h>

#include <string>

namespace vantrel::testing {

// Locks the default collection; unlocking it again would need the user. Empty on success,
// else why not.
inline std::string lock_default_collection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (service == nullptr) {
    std::string why = error ? error->message : "no service";
    if (error) g_error_free(error);
    return why;
  }
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  if (collection == nullptr) {
    std::string why = error ? error->message : "no default collection";
    if (error) g_error_free(error);
    g_object_unref(service);
    return why;
  }
  GList* objects = g_list_append(nullptr, collection);
  const gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);
  std::string why;
  if (locked != 1) why = error ? error->message : "nothing was locked";
  if (error) g_error_free(error);
  return why;
}

}  // namespace vantrel::testing
