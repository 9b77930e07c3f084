#include <utility>

#include "vantrel/common/json.hpp"
#include "vantrel/platform/secrets.hpp"

namespace vantrel::platform {

SecretLookup SecretLookup::found(crypto::SecretBuffer secret) {
  SecretLookup lookup;
  lookup.kind = Kind::Found;
  lookup.secret = std::move(secret);
  return lookup;
}

SecretLookup SecretLookup::of(Kind kind) {
  SecretLookup lookup;
  lookup.kind = kind;
  return lookup;
}

SecretLookup SecretLookup::unavailable(std::string reason) {
  SecretLookup lookup;
  lookup.kind = Kind::Unavailable;
  lookup.reason = std::move(reason);
  return lookup;
}

std::string describe_secret_lookup(const SecretLookup& lookup) {
  switch (lookup.kind) {
    case SecretLookup::Kind::Found:
      return std::string("Found(") + std::string(kFoundSecretPlaceholder) + ")";
    case SecretLookup::Kind::Missing:
      return "Missing";
    case SecretLookup::Kind::AccessDenied:
      return "AccessDenied";
    case SecretLookup::Kind::InteractionRequired:
      return "InteractionRequired";
    case SecretLookup::Kind::InvalidData:
      return "InvalidData";
    case SecretLookup::Kind::Unavailable:
      break;
  }
  // Quoted with backslash escapes for quotes, backslashes and control characters.
  std::string out = "Unavailable(";
  json::append_string(out, lookup.reason);
  out += ")";
  return out;
}

std::string format_secret_store_error(const SecretStoreError& error) {
  switch (error.kind) {
    case SecretStoreErrorKind::Unavailable:
      return "secret store unavailable: " + error.detail;
    case SecretStoreErrorKind::AccessDenied:
      return "access denied by OS credential store";
    case SecretStoreErrorKind::InteractionRequired:
      return "user interaction required to unlock keyring";
    case SecretStoreErrorKind::ReadbackFailed:
      return "secret readback verification failed";
    case SecretStoreErrorKind::Io:
      break;
  }
  return "secret store I/O error: " + error.detail;
}

}  // namespace vantrel::platform
