#include "vantrel/semantic/error.hpp"

namespace vantrel::semantic {

std::string describe_semantic_error(const SemanticError& error) {
  const char* prefix = "";
  switch (error.kind) {
    case SemanticErrorKind::TokenizerParse: prefix = "semantic tokenizer parse error: "; break;
    case SemanticErrorKind::ManifestVerification: prefix = "semantic model manifest verification failed: "; break;
    case SemanticErrorKind::EmbedderUnavailable: prefix = "semantic embedder unavailable: "; break;
    case SemanticErrorKind::Archive: prefix = "archive error during semantic operation: "; break;
    case SemanticErrorKind::Io: prefix = "I/O error: "; break;
  }
  return prefix + error.message;
}

}  // namespace vantrel::semantic
