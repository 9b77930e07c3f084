#pragma once
// An embedder whose answers a test writes down: an exact (prefixed) text gives its vector or
// its error; any other text fails. Calls are recorded in order.

#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "vantrel/semantic/embedder.hpp"

namespace vantrel::semantic::testing {

// A unit vector from weights on the first axes.
inline Embedding axes(std::initializer_list<float> weights) {
  Embedding e{};
  std::size_t i = 0;
  for (const float w : weights) e[i++] = w;
  float norm = 0.0f;
  for (const float v : e) norm += v * v;
  if (norm > 0.0f) {
    for (float& v : e) v /= std::sqrt(norm);
  }
  return e;
}

class ScriptedEmbedder final : public SemanticEmbedder {
 public:
  using Answer = std::variant<Embedding, SemanticError>;

  // The answer for embed_passage(text) and embed_query(text).
  void passage(const std::string& text, Answer answer) { set(std::string(kPassagePrefix) + text, std::move(answer)); }
  void query(const std::string& text, Answer answer) { set(std::string(kQueryPrefix) + text, std::move(answer)); }

  [[nodiscard]] std::int64_t model_generation() const override { return kSemanticModelGeneration; }
  [[nodiscard]] Result<Embedding, SemanticError> embed(std::string_view text) const override {
    const std::lock_guard lock(mutex_);
    calls_.emplace_back(text);
    const auto found = answers_.find(std::string(text));
    if (found == answers_.end()) {
      return fail(SemanticError{SemanticErrorKind::EmbedderUnavailable, "no scripted answer"});
    }
    if (const auto* error = std::get_if<SemanticError>(&found->second)) return fail(*error);
    return std::get<Embedding>(found->second);
  }

  [[nodiscard]] std::vector<std::string> calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void set(std::string text, Answer answer) {
    const std::lock_guard lock(mutex_);
    answers_.insert_or_assign(std::move(text), std::move(answer));
  }

  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  mutable std::vector<std::string> calls_;
};

}  // namespace vantrel::semantic::testing
