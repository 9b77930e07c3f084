/*
 * Turns the JSON text of an update manifest into typed records, stopping at the first error. The
 * top-level reader takes the three text fields, then passes each member of the platforms object to
 * the artifact reader. Digest and signature stay plain text here, with no decoding or comparison.
 */
#include <fmt/format.h>

#include <array>

#include "vantrel/updater/verification.hpp"

namespace vantrel::updater {
namespace {

using json::JsonError;
using json::Value;

// The readers below pick fields by position, so changing the order of either list means changing
// the matching indices as well.
constexpr std::array<std::string_view, 4> kManifestFields = {"version", "pub_date", "notes", "platforms"};
constexpr std::array<std::string_view, 4> kArtifactFields = {"url", "sha256", "signature_ed25519_base64", "size_bytes"};

}  // namespace

Result<SignedUpdateManifest, JsonError> read_signed_update_manifest(std::string_view body) {
  // Repeated keys are kept so that the platforms loop sees both entries of a duplicate and can let
  // the later one win.
  const auto root = json::parse_strict(body, json::ReadOptions{.max_depth = 128, .keep_repeated_keys = true});
  if (!root) return fail(root.error());
  const auto fields = json::required_record_fields(*root, kManifestFields);
  if (!fields) return fail(fields.error());
  const Value* version = (*fields)[0];
  const Value* pub_date = (*fields)[1];
  const Value* notes = (*fields)[2];
  const Value* platforms = (*fields)[3];

  SignedUpdateManifest manifest;
  auto read_text = [](const Value* v, std::string_view name, std::string& out) -> Result<void, JsonError> {
    auto text = json::read_string(*v, name);
    if (!text) return fail(text.error());
    out = std::move(*text);
    return {};
  };
  if (auto r = read_text(version, "version", manifest.version); !r) return fail(r.error());
  if (auto r = read_text(pub_date, "pub_date", manifest.pub_date); !r) return fail(r.error());
  if (auto r = read_text(notes, "notes", manifest.notes); !r) return fail(r.error());
  if (!platforms->is_object()) return fail(JsonError{"`platforms`: expected an object"});
  for (const auto& [key, value] : platforms->members()) {
    auto artifact = read_signed_platform_artifact(value);
    // One malformed entry fails the whole manifest, even when it is for another platform or a
    // later duplicate would replace it. The prefix names the entry, as in
    // `platforms`."linux-x86_64": followed by the artifact's own error.
    if (!artifact) return fail(artifact.error().with_context(fmt::format("`platforms`.\"{}\": ", key)));
    // A platform published twice: the later entry is the one that counts.
    manifest.platforms.insert_or_assign(key, std::move(*artifact));
  }
  return manifest;
}

// Also usable on a single artifact value. Its errors name the field but not the platform, which
// the manifest reader adds.
Result<SignedPlatformArtifact, JsonError> read_signed_platform_artifact(const Value& value) {
  const auto fields = json::required_record_fields(value, kArtifactFields);
  if (!fields) return fail(fields.error());
  const Value* url = (*fields)[0];
  const Value* sha256 = (*fields)[1];
  const Value* signature = (*fields)[2];
  const Value* size_bytes = (*fields)[3];

  auto url_text = json::read_string(*url, "url");
  if (!url_text) return fail(url_text.error());
  auto digest = json::read_string(*sha256, "sha256");
  if (!digest) return fail(digest.error());
  auto signature_text = json::read_string(*signature, "signature_ed25519_base64");
  if (!signature_text) return fail(signature_text.error());
  const auto size = json::read_u64(*size_bytes, "size_bytes");
  if (!size) return fail(size.error());
  return SignedPlatformArtifact{std::move(*url_text), std::move(*digest), std::move(*signature_text), *size};
}

}  // namespace vantrel::updater
