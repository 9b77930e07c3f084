/*
 * Decides whether a manifest offers a newer version and whether the downloaded bytes are the ones
 * it describes. verify_update_artifact works on the manifest alone: versions first, then the
 * platform's entry, its URL and its Ed25519 signature. verify_update_payload later streams the
 * file and compares length and SHA-256 with that entry. The signed text contains the size and
 * digest, so the second check ties the file to the signature only when it is given the artifact
 * that passed the first. No state is kept between calls.
 */
#include "vantrel/updater/verification.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <vector>

#include "vantrel/common/base64.hpp"
#include "vantrel/common/crypto.hpp"
#include "vantrel/common/files.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/common/url.hpp"

namespace vantrel::updater {
namespace {

// Payloads are hashed in pieces of this size, so memory use does not grow with the artifact.
constexpr std::size_t kPayloadBlockBytes = 65536;

UpdateError invalid_manifest(std::string text) {
  return UpdateError{UpdateErrorKind::InvalidManifest, "invalid update manifest: " + text};
}
UpdateError untrusted_url(std::string text) {
  return UpdateError{UpdateErrorKind::UntrustedUrl, "untrusted update download URL: " + text};
}
UpdateError invalid_signature(std::string text) {
  return UpdateError{UpdateErrorKind::InvalidSignature, "invalid update signature: " + text};
}
// One error for every payload failure, whether in reading, length or digest.
UpdateError payload_mismatch() {
  return UpdateError{UpdateErrorKind::PayloadSha256Mismatch, "update payload SHA-256 mismatch"};
}

// Digits only, so signs, spaces and empty parts are refused. Leading zeros are accepted: "007" is
// 7.
std::optional<std::uint32_t> decimal_part(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for 32 bits fails here instead of wrapping: 4294967295 passes, 4294967296
  // does not.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Steps on the artifact's URL: it must parse, be https, be on the trusted host and carry no
// user information.
Result<void, UpdateError> check_download_url(std::string_view url, std::string_view expected_host) {
  const auto parsed = parse_url(url);
  if (!parsed) return fail(untrusted_url("malformed URL: " + parsed.error().message));
  if (!equals_ignoring_ascii_case(parsed->scheme, "https")) return fail(untrusted_url("update URL must use HTTPS"));
  // The whole host must match apart from case, so a subdomain of the expected host is refused. The
  // separate test for empty keeps a URL without a host from matching an empty expected_host.
  if (parsed->host.empty() || !equals_ignoring_ascii_case(parsed->host, expected_host)) {
    return fail(untrusted_url("expected trusted host " + std::string(expected_host)));
  }
  // An empty user name is let through, but a password that is present is refused whatever it
  // holds.
  if ((parsed->user && !parsed->user->empty()) || parsed->password) return fail(untrusted_url("userinfo forbidden"));
  return {};
}

Result<void, UpdateError> check_signature(const SignedUpdateManifest& manifest, std::string_view platform_key,
                                          const SignedPlatformArtifact& artifact,
                                          std::span<const std::uint8_t, 32> public_key) {
  // Tested first so that a bad key is reported as InvalidPublicKey and not as a failed signature.
  if (auto key = crypto::ed25519_check_public_key(public_key); !key) {
    return fail(UpdateError{UpdateErrorKind::InvalidPublicKey, "invalid update public key: " + key.error().message});
  }
  const auto signature = decode_base64_strict(trim_white_space(artifact.signature_ed25519_base64));
  if (!signature) return fail(invalid_signature("base64 decode failed: " + signature.error()));
  // An Ed25519 signature is exactly 64 bytes; other lengths get their own message before
  // verification is tried.
  if (signature->size() != 64) return fail(invalid_signature("Ed25519 signature must be 64 bytes"));
  // Rebuilt from the very fields the updater goes on to use, so a change to the version, platform,
  // URL, digest or size makes verification fail.
  const std::string message =
      build_update_signed_message(manifest.version, platform_key, artifact.url, artifact.sha256, artifact.size_bytes);
  if (!crypto::ed25519_verify(public_key, crypto::as_bytes(message), *signature)) {
    return fail(invalid_signature("Ed25519 signature verification failed"));
  }
  return {};
}

}  // namespace

// Accepts exactly three numbers, with an optional leading "v" and a suffix that is dropped:
// "v1.4.2-beta+7" gives 1.4.2. A pre-release therefore compares equal to its release.
std::optional<VersionTriple> parse_version_triple(std::string_view text) {
  text = trim_white_space(text);
  if (text.starts_with('v')) text.remove_prefix(1);
  text = text.substr(0, text.find_first_of("-+"));

  std::array<std::uint32_t, 3> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t dot = text.find('.');
    const bool last = i + 1 == parts.size();
    // The last part runs to the end; a dot there would be a fourth part.
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    const auto part = decimal_part(text.substr(0, dot));
    if (!part) return std::nullopt;
    parts[i] = *part;
    if (!last) text.remove_prefix(dot + 1);
  }
  return VersionTriple{parts[0], parts[1], parts[2]};
}

// The order of platform_keys is the order of preference: the first key the manifest has wins, and
// no match gives an empty result.
std::optional<std::string> select_platform_artifact(const SignedUpdateManifest& manifest,
                                                    std::span<const std::string_view> platform_keys) {
  for (const auto key : platform_keys) {
    if (manifest.platforms.contains(std::string(key))) return std::string(key);
  }
  return std::nullopt;
}

Result<std::optional<VerifiedUpdate>, UpdateError> verify_update_artifact(
    std::string_view current_version, std::string_view platform_key, bool store_managed,
    std::string_view expected_host, std::span<const std::uint8_t, 32> public_key,
    const SignedUpdateManifest& manifest) {
  const auto current = parse_version_triple(current_version);
  if (!current) return fail(invalid_manifest("bad current version " + std::string(current_version)));
  const auto published = parse_version_triple(manifest.version);
  if (!published) return fail(invalid_manifest("bad manifest version " + manifest.version));
  // An equal or older version is a success with an empty value, not an error, and returns before
  // the entry, URL and signature are looked at. Going from 1.4.2 to 1.4.2 or 1.4.1 offers nothing.
  if (!(*published > *current)) return std::optional<VerifiedUpdate>();

  const auto entry = manifest.platforms.find(std::string(platform_key));
  // Reached only for a newer version, so a platform missing from an old manifest is not reported.
  if (entry == manifest.platforms.end()) {
    return fail(UpdateError{UpdateErrorKind::NoArtifactForPlatform,
                            "no update artifact published for platform " + std::string(platform_key)});
  }
  const SignedPlatformArtifact& artifact = entry->second;
  if (auto url = check_download_url(artifact.url, expected_host); !url) return fail(url.error());
  if (auto signature = check_signature(manifest, platform_key, artifact, public_key); !signature) {
    return fail(signature.error());
  }
  // The artifact is copied in, so the result does not depend on the manifest staying alive.
  return std::optional<VerifiedUpdate>(VerifiedUpdate{
      manifest.version,
      manifest.notes,
      artifact,
      store_managed ? kStoreManagedHint : kSelfUpdateHint,
      !store_managed,
  });
}

std::string build_update_signed_message(std::string_view version, std::string_view platform_key,
                                        std::string_view url, std::string_view sha256,
                                        std::uint64_t size_bytes) {
  // These bytes are what gets signed, so a change to the order, labels or line ends, the last one
  // included, invalidates existing signatures. The digest is lowercased so that its case in the
  // manifest does not matter.
  return fmt::format("vantrel-update-v1\nversion={}\nplatform={}\nurl={}\nsha256={}\nsize={}\n", version, platform_key,
                     url, ascii_lowercase(sha256), size_bytes);
}

Result<void, UpdateError> verify_update_payload(const SignedPlatformArtifact& artifact, int file) {
  // The installer's own descriptor for the checks and the digest, so what is hashed is what
  // was checked and what is then installed; a FIFO or device does not pass as a file.
  std::vector<std::uint8_t> block(kPayloadBlockBytes);
  crypto::Sha256 digest;
  std::uint64_t count = 0;
  auto read = stream_open_regular_file(
      file, "update payload", block,
      [&](std::uint64_t size) -> Result<void, FileError> {
        // The length is compared before hashing, so a file of the wrong size costs no full read.
        // The error text is dropped, since the caller sees only payload_mismatch.
        if (size != artifact.size_bytes) return fail(FileError{"size"});
        return {};
      },
      [&](std::span<const std::uint8_t> bytes) -> Result<void, FileError> {
        count += bytes.size();
        // The file may have grown since its length was read.
        if (count > artifact.size_bytes) return fail(FileError{"grew"});
        digest.update(bytes);
        return {};
      });
  // The count also catches a file that shrank during the read: with 100 bytes expected and 99
  // delivered, no callback objects but this test does.
  if (!read || count != artifact.size_bytes) return fail(payload_mismatch());
  // The manifest's digest may be in upper case or have white space around it; both are ignored
  // here.
  if (!equals_ignoring_ascii_case(to_hex(digest.finish()), trim_white_space(artifact.sha256))) {
    return fail(payload_mismatch());
  }
  return {};
}

}  // namespace vantrel::updater
