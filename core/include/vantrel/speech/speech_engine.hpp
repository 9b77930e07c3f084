#pragma once
// Transcription of voice notes on the device: the selected, verified speech model is loaded on
// first use (files re-hashed, session on ONNX Runtime's CPU), runs once over the whole
// recording, its output is decoded greedily, and it is unloaded after 300 s without use.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>

#include "vantrel/common/result.hpp"
#include "vantrel/semantic/onnxruntime.hpp"
#include "vantrel/semantic/ort_session.hpp"
#include "vantrel/speech/speech_models.hpp"

namespace vantrel::speech {

// U+2019 in "couldn’t"; a successful result, not an error.
inline constexpr std::string_view kSilenceText = "Vantrel couldn\u2019t hear anything in this voice note.";

using SpeechVocabulary = std::map<std::int64_t, std::string>;

// "tokens.txt" lines ("text id", else the line's number) or a "vocab.json" object of ids.
Result<SpeechVocabulary, SpeechError> load_speech_vocabulary(const std::filesystem::path& path);
// Token ids from a tensor of int64, int32 or float (scores [B, T, V] take the arg-max per step),
// then a greedy decode: blanks (≤ 0), repeats and unknown ids skipped, "▁" read as a space.
Result<std::string, SpeechError> decode_speech_output(const semantic::OrtTensorView& output,
                                                      const SpeechVocabulary& vocabulary);
// Markers such as "[BLANK_AUDIO]" dropped, white space collapsed; nothing left is silence.
std::string clean_transcript(std::string_view text);

class SpeechEngine {
 public:
  using RuntimeSource = std::function<Result<semantic::SharedOnnxRuntime, std::string>()>;

  SpeechEngine(std::filesystem::path models_dir, SpeechModelId selected,
               RuntimeSource runtime = semantic::onnxruntime_environment);

  void select_speech_model(SpeechModelId model);
  // `samples`: 16 kHz mono; `now`: whole Unix seconds.
  Result<std::string, SpeechError> transcribe_pcm(std::span<const std::int16_t> samples, std::uint64_t now);
  void unload_idle_speech_model(std::uint64_t now);

  [[nodiscard]] SpeechModelId selected_model() const;
  [[nodiscard]] const std::filesystem::path& models_folder() const { return models_dir_; }
  [[nodiscard]] bool has_loaded_model() const;

 private:
  struct LoadedModel {
    semantic::OrtModelSession session;
    std::string input_name;
    std::optional<std::string> output_name;
    SpeechVocabulary vocabulary;
    SpeechModelId model;
  };
  struct LastUse {
    std::uint64_t time = 0;
    std::optional<SpeechModelId> model;
  };

  Result<std::unique_ptr<LoadedModel>, SpeechError> load(SpeechModelId model) const;
  Result<void, SpeechError> ensure_loaded(SpeechModelId model);

  std::filesystem::path models_dir_;
  RuntimeSource runtime_;
  mutable std::shared_mutex selected_mutex_;
  SpeechModelId selected_;
  mutable std::mutex loaded_mutex_;
  std::unique_ptr<LoadedModel> loaded_;
  std::mutex last_use_mutex_;
  LastUse last_use_;
};

}  // namespace vantrel::speech
