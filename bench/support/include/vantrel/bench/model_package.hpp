#pragma once
// Opens a semantic model package for a benchmark.

#include <cstdio>
#include <filesystem>
#include <vector>

#include "vantrel/semantic/embedder.hpp"
#include "vantrel/semantic/manifest.hpp"

namespace vantrel::bench {

// The package through the program's loader; a build that pins another tokenizer (a test build)
// refuses it, so then its files are opened with the same tokenizer reader and embedder.
inline semantic::SharedSemanticEmbedder open_model_package(const std::filesystem::path& folder) {
  using namespace vantrel::semantic;
  const std::vector<std::filesystem::path> folders{folder};
  if (auto loaded = load_semantic_embedder(folders)) return loaded;
  std::fprintf(stderr, "the loader refused %s (this build pins another tokenizer); opening its files\n",
               folder.c_str());
  auto tokenizer = load_sentencepiece_tokenizer(folder / kTokenizerFileName);
  auto runtime = onnxruntime_environment();
  if (!tokenizer || !runtime) {
    std::fprintf(stderr, "no tokenizer or no ONNX Runtime\n");
    return nullptr;
  }
  auto embedder = OnnxSemanticEmbedder::open(std::move(*tokenizer), *runtime, folder / kEmbedderModelFileName);
  if (!embedder) {
    std::fprintf(stderr, "%s\n", describe_semantic_error(embedder.error()).c_str());
    return nullptr;
  }
  return *embedder;
}

}  // namespace vantrel::bench
