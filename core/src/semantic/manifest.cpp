#include "vantrel/semantic/manifest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "vantrel/common/crypto.hpp"
#include "vantrel/common/files.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/common/text.hpp"

#include "shipped_tokenizer.hpp"

namespace vantrel::semantic {
namespace fs = std::filesystem;
namespace {

Result<std::int32_t, json::JsonError> read_signed32(const json::Value& manifest, std::string_view key) {
  auto member = json::required_member(manifest, key);
  if (!member) return fail(member.error());
  auto value = json::read_i64(**member, key, std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::int32_t>::max());
  if (!value) return fail(value.error());
  return static_cast<std::int32_t>(*value);
}

Result<std::uint64_t, json::JsonError> read_unsigned(const json::Value& manifest, std::string_view key) {
  auto member = json::required_member(manifest, key);
  if (!member) return fail(member.error());
  return json::read_u64(**member, key);
}

Result<std::string, json::JsonError> read_text(const json::Value& manifest, std::string_view key) {
  auto member = json::required_member(manifest, key);
  if (!member) return fail(member.error());
  return json::read_string(**member, key);
}

Result<std::vector<std::pair<std::string, std::string>>, json::JsonError> read_digests(const json::Value& manifest) {
  auto member = json::required_member(manifest, "sha256");
  if (!member) return fail(member.error());
  if (!(*member)->is_object()) return fail(json::JsonError{"`sha256`: expected an object"});
  std::vector<std::pair<std::string, std::string>> digests;
  for (const auto& [name, digest] : (*member)->members()) {
    auto text = json::read_string(digest, "sha256." + name);
    if (!text) return fail(text.error());
    digests.emplace_back(name, std::move(*text));
  }
  return digests;
}

std::unexpected<SemanticError> verification_error(std::string text) {
  return fail(SemanticError{SemanticErrorKind::ManifestVerification, std::move(text)});
}

const std::string* digest_of(const SemanticOnnxManifest& manifest, std::string_view name) {
  for (const auto& [entry, digest] : manifest.sha256) {
    if (entry == name) return &digest;
  }
  return nullptr;
}

// A name that could reach outside the folder, or (with a NUL) name a different file than the
// one the manifest lists.
bool is_unsafe_file_name(std::string_view name) {
  return name.find_first_of("/\\") != std::string_view::npos || name.find("..") != std::string_view::npos ||
         name.find('\0') != std::string_view::npos;
}

// The file's SHA-256 as lower-case hexadecimal, or the system's error text. Streams the file
// so the model's size does not decide the memory used. Like the tokenizer loader it refuses a
// link, and a FIFO or device neither blocks the open nor gets hashed.
Result<std::string, std::string> file_sha256(const fs::path& path) {
  crypto::Sha256 hash;
  std::array<std::uint8_t, 1 << 16> block{};
  auto read = stream_regular_file(path, block, {}, [&](std::span<const std::uint8_t> bytes) -> Result<void, FileError> {
    hash.update(bytes);
    return {};
  });
  if (!read) {
    // The system's text alone; a file that is neither regular nor a folder says so.
    return fail(read.error().os_error != 0 ? std::string(std::strerror(read.error().os_error))
                                           : std::string("not a regular file"));
  }
  return to_hex(hash.finish());
}

}  // namespace

std::string pinned_tokenizer_sha256() {
#ifdef VANTREL_TEST_TOKENIZER_PIN_HOOK
  if (const char* pin = std::getenv(kTestTokenizerPinVariable); pin && *pin) return pin;
#endif
  return VANTREL_SHIPPED_TOKENIZER_SHA256;
}

Result<SemanticOnnxManifest, json::JsonError> read_semantic_manifest(std::string_view bytes) {
  auto document = json::parse_strict(bytes);
  if (!document) return fail(document.error());
  const json::Value& root = *document;
  if (!root.is_object()) return fail(json::JsonError{"the manifest is not an object"});
  SemanticOnnxManifest manifest;
  // Each read names its key in its error; the first failure ends the read.
  auto model_id = read_text(root, "modelId");
  if (!model_id) return fail(model_id.error());
  manifest.model_id = std::move(*model_id);
  auto dimension = read_unsigned(root, "dimension");
  if (!dimension) return fail(dimension.error());
  manifest.dimension = *dimension;
  auto sequence_length = read_unsigned(root, "sequenceLength");
  if (!sequence_length) return fail(sequence_length.error());
  manifest.sequence_length = *sequence_length;
  auto query_prefix = read_text(root, "queryPrefix");
  if (!query_prefix) return fail(query_prefix.error());
  manifest.query_prefix = std::move(*query_prefix);
  auto passage_prefix = read_text(root, "passagePrefix");
  if (!passage_prefix) return fail(passage_prefix.error());
  manifest.passage_prefix = std::move(*passage_prefix);
  for (auto [key, slot] : {std::pair{"bosTokenId", &manifest.bos_token_id}, std::pair{"eosTokenId", &manifest.eos_token_id},
                           std::pair{"padTokenId", &manifest.pad_token_id}, std::pair{"unkTokenId", &manifest.unk_token_id}}) {
    auto id = read_signed32(root, key);
    if (!id) return fail(id.error());
    *slot = *id;
  }
  auto digests = read_digests(root);
  if (!digests) return fail(digests.error());
  manifest.sha256 = std::move(*digests);
  return manifest;
}

Result<void, SemanticError> verify_semantic_manifest(const fs::path& folder, const SemanticOnnxManifest& manifest) {
  if (manifest.bos_token_id != kBosTokenId || manifest.eos_token_id != kEosTokenId ||
      manifest.pad_token_id != kPadTokenId || manifest.unk_token_id != kUnkTokenId ||
      manifest.dimension != kEmbeddingDimension || manifest.sequence_length != kSequenceLength) {
    return verification_error("manifest dimension or special-token contract mismatch");
  }
  const std::string* tokenizer_digest = digest_of(manifest, kTokenizerFileName);
  if (!tokenizer_digest || *tokenizer_digest != pinned_tokenizer_sha256()) {
    return verification_error("manifest tokenizer.model digest does not match pinned SHA-256");
  }
  if (!digest_of(manifest, kEmbedderModelFileName)) {
    return verification_error("manifest missing required tokenizer.model or VantrelSemanticEmbedder.onnx entries");
  }
  for (const auto& [name, expected] : manifest.sha256) {
    if (is_unsafe_file_name(name)) return verification_error("invalid manifest filename " + name);
    auto actual = file_sha256(folder / name);
    if (!actual) return verification_error("missing bundle file " + name + ": " + actual.error());
    if (ascii_lowercase(expected) != *actual) {
      return verification_error("SHA-256 mismatch for " + name + ": expected " + expected + ", got " + *actual);
    }
  }
  return {};
}

}  // namespace vantrel::semantic
