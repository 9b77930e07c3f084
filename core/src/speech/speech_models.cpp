/*
 * Holds the fixed tables of speech models and reads and writes the ready marker that records an
 * installed model's files and digests. An id string links the parts: it is the model's folder
 * name, the value stored in the marker and the text that parse_speech_model_id accepts. The tables
 * are indexed by the enum value, so their order has to follow it. read_model_ready_marker sorts
 * failures into "not installed" and I/O errors, while hashing the listed files is left to the
 * caller.
 */
#include "vantrel/speech/speech_models.hpp"

#include <fmt/format.h>

#include "vantrel/common/files.hpp"

namespace vantrel::speech {
namespace fs = std::filesystem;
namespace {

struct ModelNames {
  std::string_view id;
  std::string_view variant;
};

// Row i belongs to the enum value i, as in kCatalogue below; a new model needs a row at the same
// place in both. Changing an id would also change the folder that is searched and make existing
// markers unreadable.
constexpr std::array<ModelNames, 4> kNames = {{
    {"parakeet-ultra", "ParakeetUltra"},
    {"parakeet-tdt-v3", "ParakeetTdtV3"},
    {"whisper-large-v3-turbo", "WhisperLargeV3Turbo"},
    {"whisper-large-v3", "WhisperLargeV3"},
}};

constexpr std::array<SpeechModelInfo, 4> kCatalogue = {{
    {SpeechModelId::ParakeetUltra, "Parakeet Ultra",
     "Fastest local transcription with high accuracy across 25 languages.", "25 languages \u00b7 ~600 MB", true},
    {SpeechModelId::ParakeetTdtV3, "Parakeet TDT v3",
     "NVIDIA's official multilingual Parakeet model for 25 European languages.", "25 languages \u00b7 ~600 MB", false},
    {SpeechModelId::WhisperLargeV3Turbo, "Whisper Large v3 Turbo",
     "OpenAI Whisper v3 Turbo for 99 languages including Asian and RTL scripts.", "99 languages \u00b7 ~630 MB", false},
    {SpeechModelId::WhisperLargeV3, "Whisper Large v3",
     "Full OpenAI Whisper Large v3 architecture for maximum multilingual accuracy.", "99 languages \u00b7 ~625 MB",
     false},
}};

// Markers are a few lines per model file; anything near this size is not one.
constexpr std::uint64_t kMaxMarkerBytes = 16 * 1024 * 1024;

// No range check: a value outside the enum would index past the tables.
std::size_t index_of(SpeechModelId model) { return static_cast<std::size_t>(model); }

SpeechError not_installed(SpeechModelId model) { return SpeechError{SpeechError::Kind::NotInstalled, {}, {}, {}, model, {}}; }
SpeechError io_error(std::string detail) {
  // The model is only there to fill its place; format_speech_error reads it for NotInstalled
  // alone.
  return SpeechError{SpeechError::Kind::Io, {}, {}, {}, SpeechModelId::ParakeetUltra, std::move(detail)};
}

// An entry is a two-element array, name first, then digest. Errors carry the full position, such
// as verified_files[2][1] for the third entry's digest. The digest is taken as any string here,
// and a malformed one simply fails to match when the file is hashed.
Result<VerifiedModelFile, json::JsonError> read_verified_file(const json::Value& value, std::size_t index) {
  const std::string field = fmt::format("verified_files[{}]", index);
  if (!value.is_array() || value.items().size() != 2) {
    return fail(json::JsonError{"`" + field + "`: expected an array of a file name and its SHA-256"});
  }
  auto name = json::read_string(value.items()[0], field + "[0]");
  if (!name) return fail(name.error());
  auto sha256 = json::read_string(value.items()[1], field + "[1]");
  if (!sha256) return fail(sha256.error());
  return VerifiedModelFile{std::move(*name), std::move(*sha256)};
}

}  // namespace

std::string_view speech_model_id_text(SpeechModelId model) { return kNames[index_of(model)].id; }

std::string_view speech_model_variant_name(SpeechModelId model) { return kNames[index_of(model)].variant; }

// Matches the exact id, letter case included. The error lists every id in table order, separated
// by commas, so it stays right when a row is added.
Result<SpeechModelId, json::JsonError> parse_speech_model_id(std::string_view text) {
  for (const SpeechModelId model : kSpeechModelIds) {
    if (speech_model_id_text(model) == text) return model;
  }
  std::string message;
  json::append_string(message, text);
  message = "unknown speech model " + message + ", expected one of";
  for (std::size_t i = 0; i < kNames.size(); ++i) message += fmt::format("{} \"{}\"", i ? "," : "", kNames[i].id);
  return fail(json::JsonError{std::move(message)});
}

// Adds the field's name to a parse error, which parse_speech_model_id cannot know.
Result<SpeechModelId, json::JsonError> read_speech_model_id(const json::Value& value, std::string_view field) {
  auto text = json::read_string(value, field);
  if (!text) return fail(text.error());
  auto model = parse_speech_model_id(*text);
  if (!model) return fail(model.error().with_context(fmt::format("`{}`: ", field)));
  return model;
}

// The span, like the reference from speech_model_info, points into a constant table and stays
// valid for the whole run.
std::span<const SpeechModelInfo> speech_model_catalogue() { return kCatalogue; }

const SpeechModelInfo& speech_model_info(SpeechModelId model) { return kCatalogue[index_of(model)]; }

std::string listed_summary(const SpeechModelInfo& info) {
  std::string summary(info.summary);
  if (info.recommended) summary += " \u00b7 Recommended";
  return summary;
}

std::string format_speech_error(const SpeechError& error) {
  switch (error.kind) {
    case SpeechError::Kind::Sha256Mismatch:
      return fmt::format("SHA-256 verification failed for {}: expected {}, got {}", error.file, error.expected,
                         error.actual);
    case SpeechError::Kind::NotInstalled:
      return fmt::format("model is not installed: {}", speech_model_variant_name(error.model));
    case SpeechError::Kind::Runtime:
      return "speech inference runtime error: " + error.detail;
    // Leaves the switch instead of returning, so the function still ends with a message for a
    // value outside the enum.
    case SpeechError::Kind::Io:
      break;
  }
  return "speech model I/O error: " + error.detail;
}

// Writes what parse_model_ready_marker reads: the key names and the [name, digest] pairs must be
// changed in both together.
std::string model_ready_marker_to_json(const ModelReadyMarker& marker) {
  json::Writer out(2);
  out.begin_object();
  out.key("model_id").value(speech_model_id_text(marker.model_id));
  out.key("verified_files").begin_array();
  for (const auto& file : marker.verified_files) out.begin_array().value(file.name).value(file.sha256).end_array();
  out.end_array();
  out.key("verified_at_unix").value(marker.verified_at_unix);
  out.end_object();
  return out.take();
}

Result<ModelReadyMarker, json::JsonError> parse_model_ready_marker(std::string_view text) {
  auto root = json::parse_strict(text);
  if (!root) return fail(root.error());
  static constexpr std::array<std::string_view, 3> kFields = {"model_id", "verified_files", "verified_at_unix"};
  // The fields come back in the order of kFields whatever their order in the text, which is why
  // they are taken by index below.
  auto fields = json::required_record_fields(*root, kFields);
  if (!fields) return fail(fields.error());
  ModelReadyMarker marker;
  auto model = read_speech_model_id(*(*fields)[0], kFields[0]);
  if (!model) return fail(model.error());
  marker.model_id = *model;
  const json::Value& files = *(*fields)[1];
  if (!files.is_array()) return fail(json::JsonError{"`verified_files`: expected an array"});
  for (std::size_t i = 0; i < files.items().size(); ++i) {
    auto file = read_verified_file(files.items()[i], i);
    if (!file) return fail(file.error());
    marker.verified_files.push_back(std::move(*file));
  }
  auto verified_at = json::read_u64(*(*fields)[2], kFields[2]);
  if (!verified_at) return fail(verified_at.error());
  marker.verified_at_unix = *verified_at;
  return marker;
}

Result<ModelReadyMarker, SpeechError> read_model_ready_marker(const fs::path& speech_models_folder,
                                                              SpeechModelId model) {
  const fs::path path = speech_models_folder / std::string(speech_model_id_text(model)) / std::string(kModelReadyMarkerName);
  std::error_code ec;
  // A missing marker, a folder in its place or a failed status call all mean that the model is not
  // installed. The error_code overload reports through `ec` instead of throwing.
  if (!fs::is_regular_file(fs::status(path, ec)) || ec) return fail(not_installed(model));
  auto bytes = read_file_bytes(path, kMaxMarkerBytes, LinkPolicy::Follow);
  if (!bytes) return fail(io_error(bytes.error().message));
  auto marker = parse_model_ready_marker(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  // A marker that exists but cannot be read or parsed is an I/O error, which keeps damage apart
  // from a model that was never installed.
  if (!marker) return fail(io_error(marker.error().message));
  // A marker copied from another model's folder does not make this one installed.
  if (marker->model_id != model) return fail(not_installed(model));
  return std::move(*marker);
}

}  // namespace vantrel::speech
