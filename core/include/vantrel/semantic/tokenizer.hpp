#pragma once
// The embedding model's tokenizer: the vocabulary of a SentencePiece model file (protobuf wire
// format) and a greedy pair-merge encoder over characters with byte fallback. Only the pieces
// are read from the file; normalisation is fixed (spaces become "▁").

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vantrel/common/result.hpp"
#include "vantrel/semantic/error.hpp"

namespace vantrel::semantic {

// The id a symbol outside the vocabulary maps to.
inline constexpr std::int32_t kUnknownPieceId = 3;
// Characters of a text beyond this many are not tokenised.
inline constexpr std::size_t kMaxTokenisedCharacters = 1024;

struct PieceEntry {
  std::uint64_t length = 0;  // bytes of the piece text
  std::int32_t id = 0;       // position among all pieces of the model, kept or not
  float score = 0.0f;
  bool user_defined = false;
};

struct PieceTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct SentencePieceTokenizer {
  // Entry b is "<0xHH>" unless a BYTE piece of the model gives that byte's text.
  std::array<std::string, 256> byte_pieces;
  // Piece text (bytes as stored, not checked for UTF-8) to its entry.
  std::unordered_map<std::string, PieceEntry, PieceTextHash, std::equal_to<>> vocabulary;
};

// Reads and parses a model file; a read failure is an Io error.
Result<SentencePieceTokenizer, SemanticError> load_sentencepiece_tokenizer(const std::filesystem::path& path);

// Parses a serialized model; structural faults are TokenizerParse errors ("truncated len", …).
Result<SentencePieceTokenizer, SemanticError> parse_sentencepiece_model(std::span<const std::uint8_t> bytes);

// One base-128 varint at `position`: its value and the position after it.
Result<std::pair<std::uint64_t, std::size_t>, SemanticError> read_protobuf_varint(std::span<const std::uint8_t> bytes,
                                                                                 std::size_t position);

// Piece ids of the first 1024 characters of `text`; never fails. Bytes that are not UTF-8
// count as one character each.
std::vector<std::int32_t> encode_sentencepiece(const SentencePieceTokenizer& tokenizer, std::string_view text);

}  // namespace vantrel::semantic
