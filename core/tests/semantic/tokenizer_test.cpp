#include "vantrel/semantic/tokenizer.hpp"

#include <cmath>
#include <limits>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "vantrel/common/hex.hpp"

namespace vantrel::semantic {
namespace {
using namespace testing;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

SentencePieceTokenizer tokenizer_of(const std::vector<TestPiece>& pieces) {
  auto tokenizer = parse_sentencepiece_model(bytes_of(sentencepiece_model(pieces)));
  EXPECT_TRUE(tokenizer.has_value()) << (tokenizer ? "" : tokenizer.error().message);
  return tokenizer ? std::move(*tokenizer) : SentencePieceTokenizer{};
}

TEST(ProtobufVarint, ReadsValuesAndRefusesBrokenOnes) {
  struct Case {
    std::string bytes;
    std::size_t start;
    std::uint64_t value;
    std::size_t next;
    const char* error;  // nullptr: success
  };
  const std::string ten_ones(9, '\xff');
  const Case cases[] = {
      {std::string(1, '\0'), 0, 0, 1, nullptr},
      {"\x96\x01", 0, 150, 2, nullptr},
      {"xx\x7f", 2, 127, 3, nullptr},
      {ten_ones + "\x01", 0, UINT64_MAX, 10, nullptr},
      // The tenth byte carries one bit that still fits; the rest is dropped.
      {ten_ones + "\x7f", 0, UINT64_MAX, 10, nullptr},
      {std::string("\x80\x00", 2), 0, 0, 2, nullptr},
      {"", 0, 0, 0, "truncated varint"},
      {"\x80\x80", 0, 0, 0, "truncated varint"},
      {"\x01", 1, 0, 0, "truncated varint"},
      {ten_ones + "\x81", 0, 0, 0, "varint overflow"},
      {ten_ones + "\xff\x01", 0, 0, 0, "varint overflow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("bytes " + to_hex(bytes_of(c.bytes)));
    auto read = read_protobuf_varint(bytes_of(c.bytes), c.start);
    if (c.error) {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), (SemanticError{SemanticErrorKind::TokenizerParse, c.error}));
    } else {
      ASSERT_TRUE(read.has_value()) << read.error().message;
      EXPECT_EQ(read->first, c.value);
      EXPECT_EQ(read->second, c.next);
    }
  }
}

TEST(SentencePieceParse, StructuralFaultsGiveTheirTexts) {
  const std::string good = sentencepiece_model({{"a"}, {"bc", -1.0f}});
  std::string huge_length = "\x0a";
  append_varint(huge_length, UINT64_MAX);
  std::string piece_with_long_text;
  append_length_delimited(piece_with_long_text, 1, std::string("\x0a\x09", 2) + "abc");
  const struct {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"no input", "", "empty SentencePiece vocabulary"},
      {"only control and unknown pieces",
       sentencepiece_model({{"<pad>", 0, kControlPiece}, {"<unk>", 0, kUnknownPiece}, {"x", 0, kUnusedPiece}}),
       "empty SentencePiece vocabulary"},
      {"piece without text", std::string("\x0a\x05\x15\0\0\0\0", 7), "empty SentencePiece vocabulary"},
      {"cut key", good + "\x80", "truncated varint"},
      {"varint field without value", good + "\x08", "truncated varint"},
      {"key of eleven bytes", std::string(10, '\xff') + "\x01", "varint overflow"},
      {"cut fixed64", good + "\x11" + "1234567", "truncated wire64"},
      {"cut fixed32", good + "\x15" + "123", "truncated wire32"},
      {"length past the end", good + "\x12\x05" + "abcd", "truncated len"},
      {"length that overflows the position", huge_length, "truncated len"},
      {"file cut inside a piece", good.substr(0, good.size() - 3), "truncated len"},
      {"group start", good + "\x0b", "invalid protobuf wire type 3"},
      {"group end", "\x0c", "invalid protobuf wire type 4"},
      {"wire type 6", "\x0e", "invalid protobuf wire type 6"},
      {"wire type 7", "\x0f", "invalid protobuf wire type 7"},
      {"piece fixed64 cut", std::string("\x0a\x03\x19\x01\x02", 5), "truncated piece64"},
      {"piece text longer than the piece", piece_with_long_text, "truncated piece bytes"},
      {"piece fixed32 cut", std::string("\x0a\x02\x15\x01", 4), "truncated piece32"},
      {"piece varint cut", std::string("\x0a\x02\x18\x80", 4), "truncated varint"},
      {"piece group", std::string("\x0a\x01\x0b", 3), "invalid piece wire type 3"},
      {"piece wire type 7", std::string("\x0a\x01\x0f", 3), "invalid piece wire type 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_sentencepiece_model(bytes_of(c.bytes));
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), (SemanticError{SemanticErrorKind::TokenizerParse, c.error}));
    EXPECT_EQ(describe_semantic_error(parsed.error()), std::string("semantic tokenizer parse error: ") + c.error);
  }
}

TEST(SentencePieceParse, KeepsPiecesByTypeWithTheirPositionsAsIds) {
  // Other fields of the model and of a piece, and known fields of another wire type, are skipped.
  std::string model;
  append_length_delimited(model, 2, "trainer spec bytes");
  append_key(model, 5, 0);
  append_varint(model, 300);
  append_key(model, 6, 1);
  model += "12345678";
  append_key(model, 1, 0);  // field 1 as a varint is not a piece
  append_varint(model, 7);
  const std::vector<TestPiece> pieces = {
      {"<pad>", 0, kControlPiece},  {"<unk>", 0, kUnknownPiece},   {"n", -1.5f},
      {"u", 2.0f, kUserDefinedPiece}, {"<0x41>", 0, kBytePiece},    {"<0xe9>", -3.0f, kBytePiece},
      {"<0x4>", 0, kBytePiece},     {"<0xZZ>", 0, kBytePiece},     {"x", 0, kUnusedPiece},
      {"t", 0, 99},                 {"n", -7.0f},                  {"\xff\xfe", 0},
  };
  for (const auto& p : pieces) {
    std::string message = sentencepiece_message(p);
    append_length_delimited(message, 9, "ignored");
    append_key(message, 1, 5);  // the text field as fixed32 is skipped
    message += "abcd";
    append_length_delimited(model, 1, message);
  }
  auto parsed = parse_sentencepiece_model(bytes_of(model));
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  const auto& vocabulary = parsed->vocabulary;

  EXPECT_EQ(vocabulary.size(), 5u);
  const struct {
    std::string text;
    PieceEntry entry;
  } expected[] = {
      {"n", {1, 10, -7.0f, false}},  // the later duplicate replaces the earlier one
      {"u", {1, 3, 2.0f, true}},
      {"<0x41>", {6, 4, 0.0f, false}},
      {"<0xe9>", {6, 5, -3.0f, false}},
      {"\xff\xfe", {2, 11, 0.0f, false}},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.text);
    const auto found = vocabulary.find(e.text);
    ASSERT_NE(found, vocabulary.end());
    EXPECT_EQ(found->second.length, e.entry.length);
    EXPECT_EQ(found->second.id, e.entry.id);
    EXPECT_EQ(found->second.score, e.entry.score);
    EXPECT_EQ(found->second.user_defined, e.entry.user_defined);
  }
  EXPECT_EQ(parsed->byte_pieces[0x41], "<0x41>");
  EXPECT_EQ(parsed->byte_pieces[0xE9], "<0xe9>");
  EXPECT_EQ(parsed->byte_pieces[0x00], "<0x00>");
  EXPECT_EQ(parsed->byte_pieces[0xAB], "<0xAB>");
  EXPECT_EQ(parsed->byte_pieces[0xFF], "<0xFF>");
}

TEST(SentencePieceLoad, ReadFailureIsAnIoError) {
  TempDir dir;
  auto missing = load_sentencepiece_tokenizer(dir.path() / "tokenizer.model");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, SemanticErrorKind::Io);
  EXPECT_NE(missing.error().message.find("No such file or directory"), std::string::npos) << missing.error().message;
  EXPECT_TRUE(describe_semantic_error(missing.error()).starts_with("I/O error: "));

  write_file(dir.path() / "tokenizer.model", sentencepiece_model({{"a"}}));
  auto loaded = load_sentencepiece_tokenizer(dir.path() / "tokenizer.model");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->vocabulary.at("a").id, 0);
}

TEST(SentencePieceEncode, MergesAndFallsBackAsDescribed) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    std::vector<TestPiece> pieces;
    std::string text;
    std::vector<std::int32_t> ids;
  } cases[] = {
      {"empty text", {{"a"}}, "", {}},
      {"space between words becomes the space symbol", {{"a"}, {"b"}, {"\u2581"}}, "a b", {0, 2, 1}},
      {"a leading space begins with the space symbol", {{"\u2581"}, {"a"}, {"\u2581a", -1.0f}}, " a a", {2, 2}},
      {"no dummy prefix, no other white space changed", {{"a"}, {"\t"}, {"\u2581"}}, "a\ta\n", {0, 1, 0, 3}},
      {"no case folding", {{"a"}}, "A", {3}},
      {"missing character with byte pieces", {{"a"}, {"<0xC3>", 0, kBytePiece}, {"<0xA9>", 0, kBytePiece}}, "a\u00e9",
       {0, 1, 2}},
      {"missing character without byte pieces", {{"a"}}, "\u00e9", {3, 3}},
      {"byte piece text of the model's own case", {{"<0xc3>", 0, kBytePiece}}, "\u00e9", {0, 3}},
      {"unknown space symbol falls back to bytes",
       {{"<0xE2>", 0, kBytePiece}, {"<0x96>", 0, kBytePiece}, {"<0x81>", 0, kBytePiece}}, " ", {0, 1, 2}},
      {"byte pieces merge when the model has the pair", {{"<0xC3>", 0, kBytePiece}, {"<0xA9>", 0, kBytePiece},
        {"<0xC3><0xA9>", 0}}, "\u00e9", {2}},
      {"higher score merges first", {{"a"}, {"b"}, {"ab", -1.0f}, {"bc", -2.0f}, {"c"}}, "abc", {2, 4}},
      {"equal score and length: lower id first",
       {{"a"}, {"b"}, {"bb", 0.0f}, {"aa", 0.0f}, {"abb", 0.0f}}, "aabb", {0, 4}},
      {"equal score: longer concatenation first", {{"a"}, {"b"}, {"\u00e9"}, {"ab", 0.0f}, {"\u00e9a", 0.0f}},
       "\u00e9ab", {4, 1}},
      {"lower id beats leftmost", {{"a"}, {"b"}, {"ba", 0.0f}, {"ab", 0.0f}}, "aba", {0, 2}},
      {"one pass merges every occurrence", {{"a"}, {"aa", -1.0f}, {"aaa", 0.0f}}, "aaaa", {1, 1}},
      {"occurrences counted from the left", {{"a"}, {"aa", 0.0f}}, "aaa", {1, 0}},
      {"user-defined piece merges before a better normal one",
       {{"a"}, {"b"}, {"c"}, {"ab", 0.0f}, {"bc", -10.0f, kUserDefinedPiece}}, "abc", {0, 4}},
      {"a NaN score is never better", {{"a"}, {"b"}, {"c"}, {"ab", nan}, {"bc", 5.0f}}, "abc", {3, 2}},
      {"nothing beats a NaN best but a user-defined piece",
       {{"a"}, {"b"}, {"c"}, {"ab", nan}, {"bc", -5.0f, kUserDefinedPiece}}, "abc", {0, 4}},
      {"a byte that is not UTF-8 is one character", {{"a"}, {"<0xFF>", 0, kBytePiece}}, "a\xff", {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tokenizer = tokenizer_of(c.pieces);
    EXPECT_EQ(encode_sentencepiece(tokenizer, c.text), c.ids);
  }
}

TEST(SentencePieceEncode, TokenisesOnlyTheFirst1024Characters) {
  const auto tokenizer = tokenizer_of({{"\u00e9"}, {"x"}});
  std::string text;
  for (int i = 0; i < 5000; ++i) text += i < 1024 ? "\u00e9" : "x";
  EXPECT_EQ(encode_sentencepiece(tokenizer, text), std::vector<std::int32_t>(1024, 0));
}

// Mutated model files never crash the reader and only ever fail with its own texts.
TEST(SentencePieceParse, MutatedModelsOnlyGiveParseErrors) {
  const std::vector<std::string> seeds = {
      read_text(VANTREL_SOURCE_DIR "/core/tests/semantic/data/tokenizer.model"),
      sentencepiece_model({{"a"}, {"<0x41>", 0, kBytePiece}, {"ab", -1.0f, kUserDefinedPiece}, {"<s>", 0, kControlPiece}}),
  };
  const char* fixed_texts[] = {"truncated varint",   "varint overflow",       "truncated wire64",
                               "truncated wire32",   "truncated len",         "truncated piece64",
                               "truncated piece bytes", "truncated piece32", "empty SentencePiece vocabulary"};
  auto expected_text = [&](const std::string& message) {
    for (const char* t : fixed_texts) {
      if (message == t) return true;
    }
    for (const char* prefix : {"invalid protobuf wire type ", "invalid piece wire type "}) {
      if (message.starts_with(prefix)) {
        const std::string number = message.substr(std::string_view(prefix).size());
        return number == "3" || number == "4" || number == "6" || number == "7";
      }
    }
    return false;
  };
  std::mt19937 random(20261218);
  int accepted = 0;
  for (const auto& seed : seeds) {
    for (int round = 0; round < 4000; ++round) {
      std::string bytes = seed;
      const int edits = 1 + static_cast<int>(random() % 4);
      for (int e = 0; e < edits && !bytes.empty(); ++e) {
        const std::size_t at = random() % bytes.size();
        switch (random() % 5) {
          case 0: bytes[at] = static_cast<char>(random()); break;
          case 1: bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8))); break;
          case 2: bytes.resize(at); break;
          case 3: bytes.insert(at, 1 + random() % 3, static_cast<char>(random())); break;
          case 4: bytes.erase(at, 1 + random() % 16); break;
        }
      }
      auto parsed = parse_sentencepiece_model(bytes_of(bytes));
      if (!parsed) {
        ASSERT_EQ(parsed.error().kind, SemanticErrorKind::TokenizerParse);
        ASSERT_TRUE(expected_text(parsed.error().message)) << parsed.error().message;
        continue;
      }
      ++accepted;
      // Whatever vocabulary survived still encodes to its own ids or the unknown id.
      for (const auto& id : encode_sentencepiece(*parsed, "quick br\u00f6wn \U0001F600 fox")) {
        bool known = id == kUnknownPieceId;
        for (const auto& [text, entry] : parsed->vocabulary) known = known || entry.id == id;
        ASSERT_TRUE(known) << id;
      }
    }
  }
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace vantrel::semantic
