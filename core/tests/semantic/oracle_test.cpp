// Our tokenizer against the reference: a model trained here with Debian's spm_train and
// encoded by Debian's python3-sentencepiece must give the same ids, piece for piece.

#include <algorithm>
#include <random>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "vantrel/common/json.hpp"
#include "vantrel/semantic/tokenizer.hpp"

namespace vantrel::semantic {
namespace {
using namespace testing;

// Training and test texts both draw from this list, so its accented and Japanese characters are
// known to the model, unlike those in kUnseen.
const std::vector<std::string> kWords = {
    "the",      "quick",   "brown",      "fox",     "jumps",   "over",    "lazy",   "dog",    "search",
    "timeline", "screen",  "window",     "meeting", "notes",   "invoice", "report", "café",   "naïve",
    "über",     "façade",  "résumé",     "señor",   "Zürich",  "smörgås", "dépôt",  "日本",   "東京",
    "Straße",   "crème",   "brûlée",     "Ångström", "coöperate", "mañana", "déjà",  "vu",     "2026",
    "v1.2.3",   "e-mail",  "http://x.y", "C++23",   "(draft)", "$1,299",  "50%",    "#tag",   "@name",
};
// Characters the model never sees in training, so only byte pieces can spell them.
const std::vector<std::string> kUnseen = {"漢字", "한국어", "😀", "👍🏽", "🇩🇪", "Ω", "ж", "€", "∑", "ﬁ", "\u00a0", "\u3000", "ß̂"};

// The seed is fixed and the standard defines the output of mt19937, so every run trains on the
// same text. Taking remainders keeps it so, because the standard distributions may differ between
// libraries. A line has 3 to 12 words.
std::string training_corpus() {
  std::mt19937 random(7);
  std::string corpus;
  for (int line = 0; line < 3000; ++line) {
    const int count = 3 + static_cast<int>(random() % 10);
    for (int w = 0; w < count; ++w) {
      if (w) corpus += ' ';
      corpus += kWords[random() % kWords.size()];
    }
    corpus += '\n';
  }
  return corpus;
}

// Starts with 18 hand-picked edge cases, mostly empty, blank or repeated input, and fills up to
// 400 with seeded random texts.
std::vector<std::string> mixed_texts() {
  std::vector<std::string> texts = {"", " ", "     ", "a", "the", " the", "the ", "  quick  brown   fox  ",
                                    "😀", "😀😀😀", "漢字한국어", "\t", "tab\tseparated\tvalues", "new\nline",
                                    "UPPER CASE TEXT", "x", "éééé", "日本東京日本"};
  std::mt19937 random(42);
  // The empty separator runs two words together, and the others make runs of white space that the
  // tokenizer must keep.
  const std::vector<std::string> separators = {" ", "  ", "   ", "", "\t", " \t ", "\n"};
  while (texts.size() < 400) {
    std::string text;
    const int count = 1 + static_cast<int>(random() % 12);
    for (int w = 0; w < count; ++w) {
      // Of ten equally likely draws, two give unseen characters, one a number and seven a known
      // word.
      switch (random() % 10) {
        case 0: case 1: text += kUnseen[random() % kUnseen.size()]; break;
        case 2: text += std::to_string(random() % 100000); break;
        default: text += kWords[random() % kWords.size()]; break;
      }
      text += separators[random() % separators.size()];
    }
    // About one text in four gets one to three extra leading spaces, where a tokenizer that trims
    // or adds a prefix would differ.
    if (random() % 4 == 0) text.insert(0, std::string(1 + random() % 3, ' '));
    texts.push_back(std::move(text));
  }
  return texts;
}

// Reads one JSON string per line and prints one JSON array of ids per line, in the same order, so
// answers are matched to texts by position.
constexpr const char* kOracle = R"(import json, sys
import sentencepiece
processor = sentencepiece.SentencePieceProcessor(model_file=sys.argv[1])
with open(sys.argv[2], encoding="utf-8") as texts:
    for line in texts:
        print(json.dumps(processor.encode(json.loads(line))))
)";

TEST(SentencePieceReference, TrainedModelEncodesLikeTheReference) {
  TempDir dir;
  write_file(dir.path() / "corpus.txt", training_corpus());
  // The normalization, prefix and white space options make the model take text as it stands, so
  // spaces count in the comparison. Byte fallback adds a piece for each of the 256 byte values.
  // Without the hard limit, training may end with fewer than 500 pieces and still succeed.
  const auto trained = run_program(
      {"/usr/bin/spm_train", "--input=" + (dir.path() / "corpus.txt").string(),
       "--model_prefix=" + (dir.path() / "tok").string(), "--model_type=bpe", "--vocab_size=500",
       "--byte_fallback=true", "--character_coverage=1.0", "--pad_id=0", "--eos_id=1", "--bos_id=2", "--unk_id=3",
       "--normalization_rule_name=identity", "--add_dummy_prefix=false", "--remove_extra_whitespaces=false",
       "--hard_vocab_limit=false", "--num_threads=1", "--minloglevel=2"},
      {});
  ASSERT_EQ(trained.exit_code, 0) << "spm_train failed";

  const auto texts = mixed_texts();
  std::string lines;
  for (const auto& text : texts) {
    // Written as JSON because some texts contain line breaks; escaped, "new\nline" stays on one
    // line and the answers stay in step.
    json::append_string(lines, text);
    lines += '\n';
  }
  write_file(dir.path() / "texts.jsonl", lines);
  write_file(dir.path() / "oracle.py", kOracle);
  const auto oracle = run_program({"/usr/bin/python3", (dir.path() / "oracle.py").string(),
                                   (dir.path() / "tok.model").string(), (dir.path() / "texts.jsonl").string()},
                                  {"PYTHONIOENCODING=utf-8"});
  ASSERT_EQ(oracle.exit_code, 0) << "python3-sentencepiece failed";

  // spm_train forms this name from the model prefix and the ending .model.
  auto tokenizer = load_sentencepiece_tokenizer(dir.path() / "tok.model");
  ASSERT_TRUE(tokenizer.has_value()) << tokenizer.error().message;

  std::set<std::int32_t> byte_piece_ids;
  // A piece missing from the vocabulary is skipped, and two pieces with one id collapse in the
  // set. Either would leave fewer than 256 ids, so the check below covers both.
  for (const auto& piece : tokenizer->byte_pieces) {
    if (const auto found = tokenizer->vocabulary.find(piece); found != tokenizer->vocabulary.end()) {
      byte_piece_ids.insert(found->second.id);
    }
  }
  ASSERT_EQ(byte_piece_ids.size(), 256u);

  std::istringstream answers(oracle.output);
  std::string answer;
  std::size_t compared = 0, with_byte_fallback = 0;
  for (const auto& text : texts) {
    // Fatal, because after a missing line there is nothing left to compare. An empty text still
    // has a line of its own, holding an empty array.
    ASSERT_TRUE(std::getline(answers, answer)) << "the reference answered fewer texts";
    auto parsed = json::parse_strict(answer);
    ASSERT_TRUE(parsed.has_value()) << answer;
    std::vector<std::int32_t> expected;
    for (const auto& id : parsed->items()) expected.push_back(static_cast<std::int32_t>(*id.as_i64()));
    const auto ids = encode_sentencepiece(*tokenizer, text);
    EXPECT_EQ(ids, expected) << "text: \"" << text << "\"";
    // Counts texts, not pieces: one byte piece anywhere in the encoding is enough.
    if (std::ranges::any_of(ids, [&](std::int32_t id) { return byte_piece_ids.contains(id); })) ++with_byte_fallback;
    ++compared;
  }
  EXPECT_EQ(compared, 400u);
  // The corpus really exercises byte fallback, not only known characters.
  EXPECT_GT(with_byte_fallback, 50u);
}

}  // namespace
}  // namespace vantrel::semantic
