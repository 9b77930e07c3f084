#include "vantrel/semantic/embedder.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "vantrel/common/files.hpp"
#include "vantrel/common/program_path.hpp"
#include "vantrel/semantic/manifest.hpp"

namespace vantrel::semantic {
namespace fs = std::filesystem;
namespace {

// A manifest is a few hundred bytes; anything far larger is not one.
constexpr std::uint64_t kMaxManifestBytes = 1 << 20;
constexpr std::array<std::int64_t, 2> kInputShape = {1, static_cast<std::int64_t>(kModelPositions)};

std::unexpected<SemanticError> unavailable(std::string text) {
  return fail(SemanticError{SemanticErrorKind::EmbedderUnavailable, std::move(text)});
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::shared_ptr<OnnxSemanticEmbedder> load_from_folder(const fs::path& folder) {
  auto manifest_bytes = read_file_bytes(folder / kManifestFileName, kMaxManifestBytes);
  if (!manifest_bytes) return nullptr;
  auto manifest = read_semantic_manifest(
      std::string_view(reinterpret_cast<const char*>(manifest_bytes->data()), manifest_bytes->size()));
  if (!manifest) return nullptr;
  if (!verify_semantic_manifest(folder, *manifest)) return nullptr;
  auto tokenizer = load_sentencepiece_tokenizer(folder / kTokenizerFileName);
  if (!tokenizer) return nullptr;
  auto runtime = onnxruntime_environment();
  if (!runtime) return nullptr;
  auto embedder = OnnxSemanticEmbedder::open(std::move(*tokenizer), std::move(*runtime), folder / kEmbedderModelFileName);
  return embedder ? std::move(*embedder) : nullptr;
}

}  // namespace

Result<Embedding, SemanticError> SemanticEmbedder::embed_query(std::string_view text) const {
  std::string prefixed(kQueryPrefix);
  prefixed += text;
  return embed(prefixed);
}

Result<Embedding, SemanticError> SemanticEmbedder::embed_passage(std::string_view text) const {
  std::string prefixed(kPassagePrefix);
  prefixed += text;
  return embed(prefixed);
}

EmbedderInputs build_embedder_inputs(std::span<const std::int32_t> piece_ids) {
  EmbedderInputs inputs;
  const std::size_t n = std::min(piece_ids.size(), kMaxTextPieces);
  inputs.ids[0] = kBosTokenId;
  inputs.mask[0] = 1;
  for (std::size_t i = 0; i < n; ++i) {
    inputs.ids[i + 1] = piece_ids[i];
    inputs.mask[i + 1] = 1;
  }
  inputs.ids[n + 1] = kEosTokenId;
  inputs.mask[n + 1] = 1;
  return inputs;
}

Result<Embedding, SemanticError> reduce_model_output(std::span<const std::int64_t> shape, std::span<const float> values,
                                                     const std::array<std::int64_t, kModelPositions>& mask) {
  Embedding out{};
  if (shape.size() == 3 && shape[0] == 1) {
    const std::int64_t hidden = shape[2];
    if (hidden < static_cast<std::int64_t>(kVectorDimension)) {
      return unavailable(fmt::format("ONNX output hidden_dim {} < {}", hidden, kVectorDimension));
    }
    const auto width = static_cast<std::size_t>(hidden);
    const std::size_t positions = std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(shape[1], 0)),
                                                        kModelPositions);
    std::size_t counted = 0;
    for (std::size_t p = 0; p < positions && (p + 1) * width <= values.size(); ++p) {
      if (mask[p] == 0) continue;
      const float* row = values.data() + p * width;
      for (std::size_t d = 0; d < kVectorDimension; ++d) out[d] += row[d];
      ++counted;
    }
    if (counted > 0) {
      const auto count = static_cast<float>(counted);
      for (float& v : out) v /= count;
    }
  } else {
    if (values.size() < kVectorDimension) {
      return unavailable(fmt::format("ONNX output length {} < {}", values.size(), kVectorDimension));
    }
    std::copy_n(values.begin(), kVectorDimension, out.begin());
  }
  if (std::ranges::any_of(out, [](float v) { return !std::isfinite(v); })) {
    return unavailable("ONNX embedder produced NaN or Inf output");
  }
  float sum_of_squares = 0.0f;
  for (const float v : out) sum_of_squares += v * v;
  const float norm = std::sqrt(sum_of_squares);
  if (norm <= 1e-12f) return unavailable("ONNX embedder produced near-zero vector");
  for (float& v : out) v /= norm;
  return out;
}

OnnxSemanticEmbedder::OnnxSemanticEmbedder(SentencePieceTokenizer tokenizer, OrtModelSession session)
    : tokenizer_(std::move(tokenizer)), session_(std::move(session)) {
  const std::vector<OrtPortInfo>& inputs = session_.inputs();
  ids_input_name_ = inputs.empty() ? "input_ids" : inputs.front().name;
  ids_are_int32_ = !inputs.empty() && inputs.front().element_type == ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32;
  mask_input_name_ = "attention_mask";
  for (const OrtPortInfo& input : inputs) {
    if (contains(input.name, "input_ids")) {
      ids_input_name_ = input.name;
      ids_are_int32_ = input.element_type == ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32;
    }
    if (contains(input.name, "attention_mask")) mask_input_name_ = input.name;
  }

  const std::vector<OrtPortInfo>& outputs = session_.outputs();
  for (const OrtPortInfo& output : outputs) all_output_names_.push_back(output.name.c_str());
  const auto chosen = std::ranges::find_if(outputs, [](const OrtPortInfo& output) {
    return contains(output.name, "sentence_embedding") || contains(output.name, "embedding") || output.name == "output";
  });
  if (chosen != outputs.end()) {
    output_name_ = chosen->name;
    chosen_output_ = static_cast<std::size_t>(chosen - outputs.begin());
  } else if (!outputs.empty()) {
    output_name_ = outputs.front().name;
  }
}

Result<std::shared_ptr<OnnxSemanticEmbedder>, SemanticError> OnnxSemanticEmbedder::open(SentencePieceTokenizer tokenizer,
                                                                                        SharedOnnxRuntime runtime,
                                                                                        const fs::path& model) {
  auto session = OrtModelSession::open(std::move(runtime), model, OrtSessionSettings{.intra_op_threads = 2});
  if (!session) return unavailable("ort session build failed: " + session.error().message);
  return std::make_shared<OnnxSemanticEmbedder>(std::move(tokenizer), std::move(*session));
}

Result<Embedding, SemanticError> OnnxSemanticEmbedder::embed(std::string_view text) const {
  // The tokenizer is only read, so encoding needs no lock.
  const EmbedderInputs inputs = build_embedder_inputs(encode_sentencepiece(tokenizer_, text));
  const std::lock_guard lock(session_mutex_);
  return run_locked(inputs);
}

Result<Embedding, SemanticError> OnnxSemanticEmbedder::run_locked(const EmbedderInputs& inputs) const {
  auto make = [&](const std::array<std::int64_t, kModelPositions>& values) -> Result<OrtTensor, std::string> {
    if (!ids_are_int32_) return session_.make_tensor(std::span<const std::int64_t>(values), kInputShape);
    std::array<std::int32_t, kModelPositions> narrow{};
    std::ranges::transform(values, narrow.begin(), [](std::int64_t v) { return static_cast<std::int32_t>(v); });
    return session_.make_tensor(std::span<const std::int32_t>(narrow), kInputShape);
  };
  auto ids = make(inputs.ids);
  if (!ids) return unavailable("ids tensor: " + ids.error());
  auto mask = make(inputs.mask);
  if (!mask) return unavailable("mask tensor: " + mask.error());

  const OrtNamedInput named[] = {{ids_input_name_.c_str(), &*ids}, {mask_input_name_.c_str(), &*mask}};
  auto outputs = session_.run(named, all_output_names_);
  if (!outputs) return unavailable("ort run failed: " + outputs.error());
  if (outputs->empty()) return unavailable("ONNX model returned zero output tensors");
  const OrtTensor& chosen = (*outputs)[chosen_output_ < outputs->size() ? chosen_output_ : 0];
  auto data = chosen.float_data();
  if (!data) return unavailable("extract f32 embedding failed: " + data.error());
  return reduce_model_output(data->shape, data->values, inputs.mask);
}

SharedSemanticEmbedder load_semantic_embedder(std::span<const fs::path> folders) {
  for (const fs::path& folder : folders) {
    if (auto embedder = load_from_folder(folder)) return embedder;
  }
  return nullptr;
}

std::vector<fs::path> model_directories(const fs::path& data_root) {
  std::vector<fs::path> folders = {data_root / "models" / "semantic"};
  if (const auto program = running_program_path(); program && program->has_parent_path()) {
    const fs::path folder = program->parent_path();
    folders.push_back(folder / "resources" / "models" / "semantic");
    folders.push_back(folder / "models" / "semantic");
  }
  return folders;
}

}  // namespace vantrel::semantic
