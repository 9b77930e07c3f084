#pragma once
// The downloaded list of a speech model's files. Reading it trusts nothing inside the texts:
// whether the list is empty, a name is safe and a file matches its digest is decided by the
// installation.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/common/json.hpp"
#include "vantrel/common/result.hpp"

namespace vantrel::speech {

struct RemoteModelFile {
  std::string filename{};
  std::string url{};
  std::string sha256;
  std::uint64_t size_bytes = 0;
  friend bool operator==(const RemoteModelFile&, const RemoteModelFile&) = default;
};

struct RemoteModelManifest {
  std::vector<RemoteModelFile> files{};
  friend bool operator==(const RemoteModelManifest&, const RemoteModelManifest&) = default;
};

// Exactly one JSON value: an object (or an array of the values in field order) whose every
// field is present once and of its kind; unknown keys are skipped. Any fault rejects the
// whole document, with an error naming the field.
Result<RemoteModelManifest, json::JsonError> read_remote_model_manifest(std::string_view body);
Result<RemoteModelFile, json::JsonError> read_remote_model_file(const json::Value& value);

}  // namespace vantrel::speech
