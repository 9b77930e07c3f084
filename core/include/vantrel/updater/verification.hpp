#pragma once
// Verification of published updates: the manifest against the running version, the
// artifact's download URL against the trusted host, its Ed25519 signature over the signed
// update message, and after the download the payload's length and SHA-256 digest.
// Nothing here keeps state or touches the network.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vantrel/common/json.hpp"
#include "vantrel/common/result.hpp"

namespace vantrel::updater {

struct SignedPlatformArtifact {
  std::string url;
  std::string sha256;  // 64 hexadecimal digits, either case
  std::string signature_ed25519_base64;
  std::uint64_t size_bytes = 0;
  friend bool operator==(const SignedPlatformArtifact&, const SignedPlatformArtifact&) = default;
};

struct SignedUpdateManifest {
  std::string version;
  std::string pub_date;  // read, not used
  std::string notes;
  std::map<std::string, SignedPlatformArtifact> platforms;  // keys matched exactly
  friend bool operator==(const SignedUpdateManifest&, const SignedUpdateManifest&) = default;
};

inline constexpr std::string_view kSelfUpdateHint = "Download, verify, and install the signed update automatically.";
inline constexpr std::string_view kStoreManagedHint = "Updates are managed by your system's package manager.";

struct VerifiedUpdate {
  std::string version;  // as published
  std::string notes;
  SignedPlatformArtifact artifact;  // a copy, texts as published
  std::string_view install_hint;
  bool can_self_update = false;
};

struct VersionTriple {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  friend auto operator<=>(const VersionTriple&, const VersionTriple&) = default;
};

enum class UpdateErrorKind {
  InvalidPublicKey,
  InvalidSignature,
  InvalidManifest,
  UntrustedUrl,
  PayloadSha256Mismatch,
  NoArtifactForPlatform,
};
// The message is the error's display text ("invalid update signature: ...").
using UpdateError = Error<UpdateErrorKind>;

// "1.2.3", "v1.2.3", " 1.2.3-beta+7 ": three decimal parts of at most 32 bits each, after
// trimming, one lower-case "v" and any "-" or "+" suffix. Nothing for every other text.
std::optional<VersionTriple> parse_version_triple(std::string_view text);

// The first of `platform_keys` that the manifest publishes, or nothing.
std::optional<std::string> select_platform_artifact(const SignedUpdateManifest& manifest,
                                                    std::span<const std::string_view> platform_keys);

// Nothing when the manifest's version is not newer than `current_version` (and then nothing
// else is checked); else the verified artifact of `platform_key`, or the first failure.
Result<std::optional<VerifiedUpdate>, UpdateError> verify_update_artifact(
    std::string_view current_version, std::string_view platform_key, bool store_managed,
    std::string_view expected_host, std::span<const std::uint8_t, 32> public_key,
    const SignedUpdateManifest& manifest);

// The six lines the publisher signs for one artifact, each ending in a line feed.
std::string build_update_signed_message(std::string_view version, std::string_view platform_key,
                                        std::string_view url, std::string_view sha256,
                                        std::uint64_t size_bytes);

// Checks the downloaded file's length and SHA-256 digest, streaming it from its start through
// the open descriptor `file` (the caller's, left open); every failure is
// PayloadSha256Mismatch. The file is left where it is.
Result<void, UpdateError> verify_update_payload(const SignedPlatformArtifact& artifact, int file);

// The manifest as the update server publishes it: one JSON object (or an array of the four
// values in field order), with every field required and no field twice; a platform key given
// twice keeps its later artifact (each one must still read). Errors name the field.
Result<SignedUpdateManifest, json::JsonError> read_signed_update_manifest(std::string_view body);
Result<SignedPlatformArtifact, json::JsonError> read_signed_platform_artifact(const json::Value& value);

}  // namespace vantrel::updater
