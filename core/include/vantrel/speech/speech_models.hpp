#pragma once
// The four speech models: their ids and the texts that describe them to the user, the
// error of the speech-model side, and the ready marker an installation writes last into a
// model's folder as proof that the folder holds a complete, verified model.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/common/json.hpp"
#include "vantrel/common/result.hpp"

namespace vantrel::speech {

enum class SpeechModelId { ParakeetUltra, ParakeetTdtV3, WhisperLargeV3Turbo, WhisperLargeV3 };

inline constexpr std::array<SpeechModelId, 4> kSpeechModelIds = {
    SpeechModelId::ParakeetUltra, SpeechModelId::ParakeetTdtV3, SpeechModelId::WhisperLargeV3Turbo,
    SpeechModelId::WhisperLargeV3};

// The id as JSON and folders write it ("parakeet-ultra").
std::string_view speech_model_id_text(SpeechModelId model);
// The enumeration's name, for messages ("ParakeetUltra").
std::string_view speech_model_variant_name(SpeechModelId model);
// Exactly one of the four ids, letter case included; the error names the four.
Result<SpeechModelId, json::JsonError> parse_speech_model_id(std::string_view text);
// A JSON string holding an id; errors name the field.
Result<SpeechModelId, json::JsonError> read_speech_model_id(const json::Value& value, std::string_view field);

struct SpeechModelInfo {
  SpeechModelId id;
  std::string_view name;     // how messages name the model to the user
  std::string_view detail;
  std::string_view summary;
  bool recommended;
};

// One fixed record per model, in the enumeration's order.
std::span<const SpeechModelInfo> speech_model_catalogue();
const SpeechModelInfo& speech_model_info(SpeechModelId model);
// The summary as the catalogue shows it: the recommended model's ends in " · Recommended".
std::string listed_summary(const SpeechModelInfo& info);

struct SpeechError {
  enum class Kind { Sha256Mismatch, NotInstalled, Runtime, Io };
  Kind kind = Kind::Io;
  std::string file;      // Sha256Mismatch
  std::string expected;  // Sha256Mismatch
  std::string actual;    // Sha256Mismatch
  SpeechModelId model = SpeechModelId::ParakeetUltra;  // NotInstalled
  std::string detail;    // Runtime, Io
  friend bool operator==(const SpeechError&, const SpeechError&) = default;
};

// "SHA-256 verification failed for F: expected E, got A", "model is not installed: Variant",
// "speech inference runtime error: …", "speech model I/O error: …".
std::string format_speech_error(const SpeechError& error);

inline constexpr std::string_view kModelReadyMarkerName = ".vantrel-model-ready.json";

struct VerifiedModelFile {
  std::string name;
  std::string sha256;  // 64 lower-case hexadecimal digits
  friend bool operator==(const VerifiedModelFile&, const VerifiedModelFile&) = default;
};

struct ModelReadyMarker {
  SpeechModelId model_id = SpeechModelId::ParakeetUltra;
  std::vector<VerifiedModelFile> verified_files;  // in the order of installation
  std::uint64_t verified_at_unix = 0;
  friend bool operator==(const ModelReadyMarker&, const ModelReadyMarker&) = default;
};

// The marker's JSON: fixed key order, two-space indentation, one value per line, no final
// newline.
std::string model_ready_marker_to_json(const ModelReadyMarker& marker);
Result<ModelReadyMarker, json::JsonError> parse_model_ready_marker(std::string_view text);

// The marker of `model` under the speech models folder. NotInstalled when it is absent, not
// a regular file, or names another model; Io when it exists but cannot be read or parsed.
// A model is installed exactly when this succeeds.
Result<ModelReadyMarker, SpeechError> read_model_ready_marker(const std::filesystem::path& speech_models_folder,
                                                              SpeechModelId model);

}  // namespace vantrel::speech
