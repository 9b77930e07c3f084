#pragma once
// Test models and packages for semantic search: the models semantic_models.py generates (never
// committed), package folders that hold one of them beside the committed test tokenizer with a
// manifest whose digests match, and the pin that lets the loader accept such folders.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "vantrel/common/crypto.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/semantic/embedder.hpp"
#include "vantrel/semantic/manifest.hpp"
#include "vantrel/testing/files.hpp"

namespace vantrel::semantic::testing {

inline const std::filesystem::path kTestTokenizer = VANTREL_SOURCE_DIR "/core/tests/semantic/data/tokenizer.model";
inline const std::filesystem::path kModelScript = VANTREL_SOURCE_DIR "/core/tests/semantic/semantic_models.py";

inline std::string shell_quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Writes every test model into `folder`; false when the generator failed.
inline bool make_test_models(const std::filesystem::path& folder) {
  const std::string command = "/usr/bin/python3 " + shell_quoted(kModelScript) + " make " + shell_quoted(folder);
  return std::system(command.c_str()) == 0;
}

inline std::string file_sha256(const std::filesystem::path& path) {
  return to_hex(crypto::sha256(std::span<const std::uint8_t>(vantrel::testing::file_bytes(path))));
}

// The topic model and its tokenizer ("topic.onnx", "topic.model") into `folder`.
inline bool make_topic_model(const std::filesystem::path& folder) {
  const std::string command = "/usr/bin/python3 " + shell_quoted(kModelScript) + " topic " + shell_quoted(folder);
  return std::system(command.c_str()) == 0;
}

// While it lives, a test build accepts the test tokenizer's packages (and no longer the
// shipped one); a release build ignores it. Restores what the environment held before.
class TestTokenizerPin {
 public:
  TestTokenizerPin() {
    if (const char* held = std::getenv(kTestTokenizerPinVariable)) before_ = held;
    ::setenv(kTestTokenizerPinVariable, file_sha256(kTestTokenizer).c_str(), 1);
  }
  ~TestTokenizerPin() {
    if (before_) {
      ::setenv(kTestTokenizerPinVariable, before_->c_str(), 1);
    } else {
      ::unsetenv(kTestTokenizerPinVariable);
    }
  }
  TestTokenizerPin(const TestTokenizerPin&) = delete;
  TestTokenizerPin& operator=(const TestTokenizerPin&) = delete;

 private:
  std::optional<std::string> before_;
};

// An embedder of `model` with `tokenizer` on the process's ONNX Runtime, without a package.
inline Result<std::shared_ptr<OnnxSemanticEmbedder>, SemanticError> open_test_embedder(
    const std::filesystem::path& tokenizer, const std::filesystem::path& model) {
  auto pieces = load_sentencepiece_tokenizer(tokenizer);
  if (!pieces) return fail(pieces.error());
  auto runtime = onnxruntime_environment();
  if (!runtime) return fail(SemanticError{SemanticErrorKind::EmbedderUnavailable, runtime.error()});
  return OnnxSemanticEmbedder::open(std::move(*pieces), *runtime, model);
}

// `folder` as a package of `model` with the test tokenizer (created, or overwritten).
inline void write_semantic_package(const std::filesystem::path& folder, const std::filesystem::path& model) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  fs::copy_file(kTestTokenizer, folder / kTokenizerFileName, fs::copy_options::overwrite_existing);
  fs::copy_file(model, folder / kEmbedderModelFileName, fs::copy_options::overwrite_existing);
  vantrel::testing::put_text(
      folder / kManifestFileName,
      fmt::format(R"({{"modelId": "vantrel-test-model", "dimension": 256, "sequenceLength": 128,
  "queryPrefix": "task: search result | query: ", "passagePrefix": "title: none | text: ",
  "bosTokenId": 2, "eosTokenId": 1, "padTokenId": 0, "unkTokenId": 3,
  "sha256": {{"{}": "{}", "{}": "{}"}}}})",
                  kTokenizerFileName, file_sha256(folder / kTokenizerFileName), kEmbedderModelFileName,
                  file_sha256(folder / kEmbedderModelFileName)));
}

}  // namespace vantrel::semantic::testing
