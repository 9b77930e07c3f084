#include "vantrel/platform/picker.hpp"

namespace vantrel::platform {

void write_json(json::Writer& out, const ExcludableAppEntry& entry) {
  out.begin_object();
  out.key("canonicalId").value(entry.canonical_id);
  out.key("displayName").value(entry.display_name);
  out.key("source").value(entry.source);
  out.key("isExcluded").value(entry.is_excluded);
  out.key("isTimed").value(entry.is_timed);
  out.key("expiresAtUnix").value(entry.expires_at_unix);
  out.end_object();
}

}  // namespace vantrel::platform
