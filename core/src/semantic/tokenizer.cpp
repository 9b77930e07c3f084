/*
 * Reads a SentencePiece model from its protobuf bytes and turns text into piece ids with it.
 * Loading walks the outer message with for_each_protobuf_field, runs the same walker over each
 * nested piece, and lets keep_piece decide what enters the vocabulary. Encoding splits the text
 * into characters or byte pieces, then keeps joining the best neighbouring pair that the
 * vocabulary knows until none is left, and looks up the ids. Loading reports bad input as a
 * SemanticError, while encoding has no error result and falls back to kUnknownPieceId.
 */
#include "vantrel/semantic/tokenizer.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "vantrel/common/files.hpp"
#include "vantrel/common/text.hpp"

namespace vantrel::semantic {
namespace {

// Far above any real tokenizer model (a few MB); keeps a wrong file from filling memory.
constexpr std::uint64_t kMaxModelFileBytes = 256ull << 20;

// The low three bits of a field key. Values not listed here end the walk with an error.
enum WireType : std::uint64_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kFixed32 = 5 };
enum PieceType : std::uint64_t { kNormal = 1, kUnknown = 2, kControl = 3, kUserDefined = 4, kUnused = 5, kByte = 6 };

// Field numbers count per message, so 1 means a piece in the model but the text inside a piece.
constexpr std::uint64_t kModelPiecesField = 1;
constexpr std::uint64_t kPieceTextField = 1;
constexpr std::uint64_t kPieceScoreField = 2;
constexpr std::uint64_t kPieceTypeField = 3;

std::unexpected<SemanticError> parse_error(std::string text) {
  return fail(SemanticError{SemanticErrorKind::TokenizerParse, std::move(text)});
}

// Moves `position` past `count` bytes, unless that runs past `size`.
bool skip(std::size_t& position, std::uint64_t count, std::size_t size) {
  // Compares with the room left instead of adding first, because a 64-bit count from the file
  // could wrap the sum. This needs position <= size. With position 10 and size 16, a count of 7
  // exceeds 6, so the call fails and position stays at 10.
  if (count > size - position) return false;
  position += static_cast<std::size_t>(count);
  return true;
}

// Reads exactly six characters of the form <0xHH>, with hex digits in either case. "<0x0A>" gives
// 0 * 16 + 10 = 10; any other shape gives nullopt.
std::optional<std::uint8_t> byte_piece_value(std::string_view text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.size() != 6 || !text.starts_with("<0x") || text[5] != '>') return std::nullopt;
  const int high = digit(text[3]);
  const int low = digit(text[4]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<std::uint8_t>(high * 16 + low);
}

// The defaults stand for fields absent from the message: score 0 and type NORMAL. The text is
// optional so that a missing one differs from an empty one.
struct PieceMessage {
  std::optional<std::string> text;
  float score = 0.0f;
  std::uint64_t type = kNormal;
};

// What a message's reader reports for each way its bytes can be cut short or malformed.
struct WireErrors {
  // Initialised by position, so the order of members matters. A broken varint is not covered here,
  // since read_protobuf_varint brings its own message.
  std::string_view fixed64, fixed32, length, wire_type;
};

// The wire type decides whether `varint` or `bytes` is filled. `bytes` borrows from the message,
// so it must not outlive the buffer being parsed.
struct ProtobufField {
  std::uint64_t number = 0;
  std::uint64_t wire = 0;
  std::uint64_t varint = 0;             // the value of a varint field
  std::span<const std::uint8_t> bytes;  // the payload of a fixed-size or length-delimited field
};

// Hands every field of the message in `content` to `each`, in order, up to the first error.
template <class Each>
Result<void, SemanticError> for_each_protobuf_field(std::span<const std::uint8_t> content, const WireErrors& errors,
                                                    Each&& each) {
  std::size_t position = 0;
  // Each round consumes at least the key, so the loop ends. An empty message calls nothing and
  // succeeds.
  while (position < content.size()) {
    auto key = read_protobuf_varint(content, position);
    if (!key) return fail(key.error());
    position = key->second;
    ProtobufField field;
    // The key holds the field number above the three wire bits. A key of 0x15 (21) gives 21 >> 3 =
    // 2 and 21 & 7 = 5: field 2 as a fixed 32-bit value, which is how a piece stores its score.
    field.number = key->first >> 3;
    field.wire = key->first & 7;
    const std::size_t start = position;
    switch (field.wire) {
      case kVarint: {
        auto value = read_protobuf_varint(content, position);
        if (!value) return fail(value.error());
        position = value->second;
        field.varint = value->first;
        break;
      }
      case kFixed64:
        if (!skip(position, 8, content.size())) return parse_error(std::string(errors.fixed64));
        field.bytes = content.subspan(start, 8);
        break;
      case kLengthDelimited: {
        auto length = read_protobuf_varint(content, position);
        if (!length) return fail(length.error());
        position = length->second;
        // Taken after the length has been read, so the span covers the payload without its length
        // prefix.
        const std::size_t payload = position;
        // The bounds check must come before subspan, which has undefined behaviour when the range
        // runs past the end.
        if (!skip(position, length->first, content.size())) return parse_error(std::string(errors.length));
        field.bytes = content.subspan(payload, position - payload);
        break;
      }
      case kFixed32:
        if (!skip(position, 4, content.size())) return parse_error(std::string(errors.fixed32));
        field.bytes = content.subspan(start, 4);
        break;
      default:
        // Without a known wire type the field's size is unknown, so the next key cannot be found
        // and the walk has to stop.
        return parse_error(fmt::format("{} {}", errors.wire_type, field.wire));
    }
    if (auto handled = each(field); !handled) return handled;
  }
  return {};
}

// A field counts only if both its number and its wire type match; others are passed over. If a
// field is repeated, the last one wins.
Result<PieceMessage, SemanticError> parse_piece(std::span<const std::uint8_t> content) {
  static constexpr WireErrors kPieceErrors{"truncated piece64", "truncated piece32", "truncated piece bytes",
                                           "invalid piece wire type"};
  PieceMessage piece;
  auto read = for_each_protobuf_field(content, kPieceErrors, [&](const ProtobufField& f) -> Result<void, SemanticError> {
    if (f.wire == kVarint && f.number == kPieceTypeField) {
      piece.type = f.varint;
    } else if (f.wire == kLengthDelimited && f.number == kPieceTextField) {
      piece.text.emplace(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size());
    } else if (f.wire == kFixed32 && f.number == kPieceScoreField) {
      // Assembled byte by byte, so the result does not depend on the host's byte order. The walker
      // guarantees four bytes for kFixed32. The bytes 00 00 80 BF become 0xBF800000, which is
      // -1.0.
      const std::uint32_t bits = std::uint32_t{f.bytes[0]} | std::uint32_t{f.bytes[1]} << 8 |
                                 std::uint32_t{f.bytes[2]} << 16 | std::uint32_t{f.bytes[3]} << 24;
      piece.score = std::bit_cast<float>(bits);
    }
    return {};
  });
  if (!read) return fail(read.error());
  return piece;
}

// Adds a piece to the vocabulary, or drops it silently if encoding has no use for it. The id is
// given by the caller, so a dropped piece does not shift the ids of later ones.
void keep_piece(SentencePieceTokenizer& tokenizer, PieceMessage piece, std::int32_t id) {
  if (!piece.text) return;
  // The length is in bytes and serves better_merge as a tie-break. It is read here, before the
  // text is moved into the map.
  PieceEntry entry{.length = piece.text->size(), .id = id, .score = piece.score, .user_defined = false};
  switch (piece.type) {
    case kNormal: break;
    case kUserDefined: entry.user_defined = true; break;
    case kByte: {
      const auto byte = byte_piece_value(*piece.text);
      if (!byte) return;
      // The model's own spelling replaces the default one, so that the later vocabulary lookup
      // matches even if the model writes its hex digits in lower case.
      tokenizer.byte_pieces[*byte] = *piece.text;
      break;
    }
    default: return;  // UNKNOWN, CONTROL, UNUSED and types we do not know
  }
  // When two pieces share a text, the later one replaces the earlier one's id and score.
  tokenizer.vocabulary.insert_or_assign(std::move(*piece.text), entry);
}

}  // namespace

// A file that cannot be read gives an Io error, one that cannot be parsed a TokenizerParse error.
Result<SentencePieceTokenizer, SemanticError> load_sentencepiece_tokenizer(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path, kMaxModelFileBytes);
  if (!bytes) return fail(SemanticError{SemanticErrorKind::Io, bytes.error().message});
  return parse_sentencepiece_model(*bytes);
}

Result<SentencePieceTokenizer, SemanticError> parse_sentencepiece_model(std::span<const std::uint8_t> bytes) {
  SentencePieceTokenizer tokenizer;
  // Gives each byte a spelling up front, so encoding has something to push even if the model
  // defines no byte pieces. Byte 10 becomes "<0x0A>".
  for (std::size_t b = 0; b < tokenizer.byte_pieces.size(); ++b) tokenizer.byte_pieces[b] = fmt::format("<0x{:02X}>", b);
  static constexpr WireErrors kModelErrors{"truncated wire64", "truncated wire32", "truncated len",
                                           "invalid protobuf wire type"};
  std::int32_t piece_counter = 0;
  auto read = for_each_protobuf_field(bytes, kModelErrors, [&](const ProtobufField& f) -> Result<void, SemanticError> {
    if (f.wire != kLengthDelimited || f.number != kModelPiecesField) return {};
    auto piece = parse_piece(f.bytes);
    if (!piece) return fail(piece.error());
    keep_piece(tokenizer, std::move(*piece), piece_counter);
    // Counts dropped pieces too, because an id is the piece's place in the model. With an UNKNOWN
    // piece first and two CONTROL pieces after it, the next piece gets id 3.
    ++piece_counter;
    return {};
  });
  if (!read) return fail(read.error());
  // Also catches empty input, which the walker accepts as a message without fields.
  if (tokenizer.vocabulary.empty()) return parse_error("empty SentencePiece vocabulary");
  return tokenizer;
}

// Returns the value and the position just after it; the caller's own position is left alone. Seven
// bits come per byte, lowest group first: AC 02 is 44 + (2 << 7) = 300.
Result<std::pair<std::uint64_t, std::size_t>, SemanticError> read_protobuf_varint(std::span<const std::uint8_t> bytes,
                                                                                 std::size_t position) {
  std::uint64_t value = 0;
  // Ten groups of seven bits are enough for 64 bits. If the tenth byte still announces another
  // one, the varint is rejected.
  for (unsigned index = 0; index < 10; ++index) {
    if (position >= bytes.size()) return parse_error("truncated varint");
    const std::uint8_t byte = bytes[position++];
    value |= std::uint64_t{byte & 0x7fu} << (7 * index);  // bits past 64 fall off
    if ((byte & 0x80) == 0) return std::pair{value, position};
  }
  return parse_error("varint overflow");
}

namespace {

// SentencePiece writes a space as this mark in its pieces, so spaces in the text are replaced
// before any lookup.
constexpr std::string_view kSpaceSymbol = "\xE2\x96\x81";  // U+2581

// Whether `candidate` is strictly better than `best` as the next pair to merge.
bool better_merge(const PieceEntry& candidate, const PieceEntry& best) {
  // A user-defined piece beats an ordinary one whatever their scores.
  if (candidate.user_defined != best.user_defined) return candidate.user_defined;
  // NaN has no order, so the current best stays.
  if (std::isnan(candidate.score) || std::isnan(best.score)) return false;
  if (candidate.score != best.score) return candidate.score > best.score;
  if (candidate.length != best.length) return candidate.length > best.length;
  // Two occurrences of the same pair compare as equal here, so the leftmost one remains the best.
  return candidate.id < best.id;
}

// The symbols of a text as ranges of one buffer that holds their texts side by side, so a
// merged pair is again one range and a pair's text is a view, never a new string.
class SymbolList {
 public:
  SymbolList(const SentencePieceTokenizer& tokenizer, std::string_view text);

  [[nodiscard]] std::size_t size() const { return symbols_.size(); }
  [[nodiscard]] std::string_view text(std::size_t i) const { return view(symbols_[i].offset, symbols_[i].length); }
  // The text of symbols i and i + 1 together.
  [[nodiscard]] std::string_view pair(std::size_t i) const {
    // Works because neighbouring symbols touch in the buffer: push appends, and merge_all only
    // joins neighbours without reordering them. Needs i + 1 < size().
    return view(symbols_[i].offset, symbols_[i].length + symbols_[i + 1].length);
  }
  // One left-to-right pass that joins every non-overlapping occurrence of `left` + `right`.
  void merge_all(std::string_view left, std::string_view right);

 private:
  struct Symbol {
    std::size_t offset;
    std::size_t length;
  };
  [[nodiscard]] std::string_view view(std::size_t offset, std::size_t length) const {
    return std::string_view(buffer_).substr(offset, length);
  }
  // Called only while constructing. Appending later could move the buffer and leave earlier views
  // dangling.
  void push(std::string_view piece_text) {
    symbols_.push_back({buffer_.size(), piece_text.size()});
    buffer_.append(piece_text);
  }
  std::string buffer_;
  std::vector<Symbol> symbols_;
};

SymbolList::SymbolList(const SentencePieceTokenizer& tokenizer, std::string_view text) {
  std::string character;
  std::size_t position = 0;
  // The limit counts characters, not bytes; text beyond it is left out.
  for (std::size_t count = 0; count < kMaxTokenisedCharacters && position < text.size(); ++count) {
    std::size_t next = position;
    char32_t code_point = 0;
    // A byte that does not decode is taken as a character of its own, so the loop always moves
    // forward.
    if (!decode_utf8(text, next, code_point)) next = position + 1;
    if (code_point == U' ') {
      character = kSpaceSymbol;
    } else {
      character.assign(text.substr(position, next - position));
    }
    position = next;
    if (tokenizer.vocabulary.contains(std::string_view(character))) {
      push(character);
      continue;
    }
    // A character missing from the vocabulary is spelled out byte by byte: "é" (C3 A9) becomes two
    // symbols, by default "<0xC3>" and "<0xA9>". The cast matters because char may be signed, and
    // a negative value would index outside the table.
    for (const char byte : character) push(tokenizer.byte_pieces[static_cast<std::uint8_t>(byte)]);
  }
}

// Compacts the list in place; `kept` never passes `i`, so no unread symbol is overwritten. For the
// symbols a, a, a with both sides "a", the result is aa, a.
void SymbolList::merge_all(std::string_view left, std::string_view right) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < symbols_.size(); ++i) {
    if (i + 1 < symbols_.size() && text(i) == left && text(i + 1) == right) {
      symbols_[kept++] = {symbols_[i].offset, symbols_[i].length + symbols_[i + 1].length};
      // Skips the partner just joined, so that it cannot take part in a second pair.
      ++i;
    } else {
      symbols_[kept++] = symbols_[i];
    }
  }
  symbols_.resize(kept);
}

}  // namespace

// Each round rescans all pairs and merges every occurrence of the winner, which shortens the list,
// so the loop ends. With a, b, c and the pieces "ab" at -1 and "bc" at -0.5, "bc" is joined first
// and "abc" is looked up next. Empty text gives no ids.
std::vector<std::int32_t> encode_sentencepiece(const SentencePieceTokenizer& tokenizer, std::string_view text) {
  SymbolList symbols(tokenizer, text);
  while (symbols.size() >= 2) {
    std::optional<std::size_t> best_index;
    const PieceEntry* best = nullptr;
    for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
      const auto found = tokenizer.vocabulary.find(symbols.pair(i));
      if (found == tokenizer.vocabulary.end()) continue;
      if (!best || better_merge(found->second, *best)) {
        best = &found->second;
        best_index = i;
      }
    }
    if (!best_index) break;
    // Views of the buffer, which merging leaves as it is.
    symbols.merge_all(symbols.text(*best_index), symbols.text(*best_index + 1));
  }
  std::vector<std::int32_t> ids;
  ids.reserve(symbols.size());
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const auto found = tokenizer.vocabulary.find(symbols.text(i));
    // Merged texts and whole characters come from the vocabulary, so only a byte spelling without
    // an entry ends up unknown.
    ids.push_back(found == tokenizer.vocabulary.end() ? kUnknownPieceId : found->second.id);
  }
  return ids;
}

}  // namespace vantrel::semantic
