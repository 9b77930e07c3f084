/*
 * Reads a remote model manifest from JSON into structs and gives up at the first field that is
 * absent or of the wrong kind. read_remote_model_manifest checks the outer record and hands each
 * array element to read_remote_model_file, so a caller gets either the full list or an error.
 */
#include "vantrel/speech/model_manifest.hpp"

#include <fmt/format.h>

#include <array>

namespace vantrel::speech {
namespace {

// The order matters: read_remote_model_file takes the first three by position as texts and index 3
// as the size, so a new field must leave those places alone.
constexpr std::array<std::string_view, 4> kFileFields = {"filename", "url", "sha256", "size_bytes"};
constexpr std::array<std::string_view, 1> kManifestFields = {"files"};

}  // namespace

Result<RemoteModelManifest, json::JsonError> read_remote_model_manifest(std::string_view body) {
  // Repeated keys are kept for the record reader to judge: a repeated field is refused, a
  // repeated unknown key is skipped like any other.
  const auto root = json::parse_strict(body, json::ReadOptions{.max_depth = 128, .keep_repeated_keys = true});
  if (!root) return fail(root.error());
  const auto fields = json::required_record_fields(*root, kManifestFields);
  if (!fields) return fail(fields.error());
  const json::Value& files = *(*fields)[0];
  // An empty array passes and gives a manifest without files.
  if (!files.is_array()) return fail(json::JsonError{"`files`: expected an array"});
  RemoteModelManifest manifest;
  manifest.files.reserve(files.items().size());
  for (std::size_t i = 0; i < files.items().size(); ++i) {
    auto file = read_remote_model_file(files.items()[i]);
    // The element's position goes into the error, so a bad third entry is reported under
    // `files`[2].
    if (!file) return fail(file.error().with_context(fmt::format("`files`[{}]: ", i)));
    manifest.files.push_back(std::move(*file));
  }
  return manifest;
}

Result<RemoteModelFile, json::JsonError> read_remote_model_file(const json::Value& value) {
  const auto fields = json::required_record_fields(value, kFileFields);
  if (!fields) return fail(fields.error());
  RemoteModelFile file;
  std::string* texts[] = {&file.filename, &file.url, &file.sha256};
  for (std::size_t i = 0; i < 3; ++i) {
    auto text = json::read_string(*(*fields)[i], kFileFields[i]);
    if (!text) return fail(text.error());
    *texts[i] = std::move(*text);
  }
  const auto size = json::read_u64(*(*fields)[3], kFileFields[3]);
  if (!size) return fail(size.error());
  file.size_bytes = *size;
  return file;
}

}  // namespace vantrel::speech
