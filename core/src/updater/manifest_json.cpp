#include <fmt/format.h>

#include <array>

#include "vantrel/updater/verification.hpp"

namespace vantrel::updater {
namespace {

using json::JsonError;
using json::Value;

constexpr std::array<std::string_view, 4> kManifestFields = {"version", "pub_date", "notes", "platforms"};
constexpr std::array<std::string_view, 4> kArtifactFields = {"url", "sha256", "signature_ed25519_base64", "size_bytes"};

// The four values of a record, each required.
template <std::size_t N>
Result<std::array<const Value*, N>, JsonError> required_fields(const Value& record,
                                                               const std::array<std::string_view, N>& names) {
  auto slots = json::record_fields(record, names, N);
  if (!slots) return fail(slots.error());
  std::array<const Value*, N> fields{};
  for (std::size_t i = 0; i < N; ++i) {
    if (!(*slots)[i]) return fail(JsonError{fmt::format("`{}`: missing", names[i])});
    fields[i] = (*slots)[i];
  }
  return fields;
}

}  // namespace

Result<SignedUpdateManifest, JsonError> read_signed_update_manifest(std::string_view body) {
  const auto root = json::parse_strict(body, json::ReadOptions{.max_depth = 128});
  if (!root) return fail(root.error());
  const auto fields = required_fields(*root, kManifestFields);
  if (!fields) return fail(fields.error());
  const auto& [version, pub_date, notes, platforms] = *fields;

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
    if (!artifact) return fail(artifact.error().with_context(fmt::format("`platforms`.\"{}\": ", key)));
    manifest.platforms.emplace(key, std::move(*artifact));
  }
  return manifest;
}

Result<SignedPlatformArtifact, JsonError> read_signed_platform_artifact(const Value& value) {
  const auto fields = required_fields(value, kArtifactFields);
  if (!fields) return fail(fields.error());
  const auto& [url, sha256, signature, size_bytes] = *fields;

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
