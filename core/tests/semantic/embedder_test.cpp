// The embedder on real ONNX Runtime sessions of generated models, against a numpy oracle that
// tokenises with python3-sentencepiece and evaluates the same graphs; and the loader over
// package folders.

#include "vantrel/semantic/embedder.hpp"

#include <cmath>
#include <latch>
#include <sstream>
#include <thread>
#include <variant>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "semantic_package.hpp"
#include "test_support.hpp"
#include "vantrel/common/json.hpp"
#include "vantrel/common/program_path.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::semantic {
namespace {
using namespace testing;
namespace fs = std::filesystem;

// The generated models, made once for the whole program.
class SemanticModels : public ::testing::Test {
 protected:
  // GoogleTest runs this once per test suite, and SemanticLoader inherits it, so that suite builds
  // a model set of its own in the same static members. The result is only stored here; SetUp turns
  // a failed build into a failure of each test.
  static void SetUpTestSuite() {
    folder_ = new vantrel::testing::TempFolder("vantrel-semantic-models");
    made_ = make_test_models(folder_->path());
  }
  // Suites run one after another, so the folder can go here before a derived suite puts its own in
  // folder_.
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  // A fatal failure in SetUp keeps the test body from running, so no test opens a model that was
  // not built.
  void SetUp() override { ASSERT_TRUE(made_) << "semantic_models.py could not build the test models"; }

  static fs::path model(const std::string& name) { return folder_->path() / name; }

  // ASSERT_ macros need a function returning void, so a failed load is recorded with EXPECT_TRUE
  // and an empty tokenizer goes back to the caller.
  static SentencePieceTokenizer tokenizer() {
    auto loaded = load_sentencepiece_tokenizer(kTestTokenizer);
    EXPECT_TRUE(loaded.has_value());
    return loaded ? std::move(*loaded) : SentencePieceTokenizer{};
  }

  static Result<std::shared_ptr<OnnxSemanticEmbedder>, SemanticError> open(const std::string& name) {
    return open_test_embedder(kTestTokenizer, model(name));
  }

  // The oracle's answer per text: 256 values or an error text.
  static std::vector<std::variant<std::vector<float>, std::string>> oracle(const std::string& name,
                                                                           const std::vector<std::string>& texts) {
    // Each call overwrites the same file, so calls must not overlap.
    const fs::path lines = folder_->path() / "texts.jsonl";
    std::string content;
    for (const auto& text : texts) {
      // Each text becomes one JSON string on one line. A newline inside a text is escaped, so it
      // cannot split the text in two and shift the answers that follow.
      json::append_string(content, text);
      content += '\n';
    }
    write_file(lines, content);
    // The encoding variable makes Python write UTF-8 whatever the locale of the test run is.
    const auto run = run_program({"/usr/bin/python3", kModelScript.string(), "oracle", model(name).string(),
                                  kTestTokenizer.string(), lines.string()},
                                 {"PYTHONIOENCODING=utf-8"});
    EXPECT_EQ(run.exit_code, 0) << "the oracle failed";
    std::vector<std::variant<std::vector<float>, std::string>> answers;
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);) {
      auto parsed = json::parse_strict(line);
      EXPECT_TRUE(parsed.has_value()) << line;
      if (!parsed) continue;
      // An object line carries the error text the embedder should give for that text; any other
      // parsed line is read as the array of its values.
      if (parsed->is_object()) {
        answers.emplace_back(parsed->find("error")->as_string());
        continue;
      }
      std::vector<float> values;
      for (const auto& v : parsed->items()) values.push_back(static_cast<float>(v.as_double()));
      answers.emplace_back(std::move(values));
    }
    // A line that did not parse was skipped above, which would pair later answers with the wrong
    // texts. The caller therefore checks the count again with ASSERT_EQ before it indexes.
    EXPECT_EQ(answers.size(), texts.size());
    return answers;
  }

  static inline vantrel::testing::TempFolder* folder_ = nullptr;
  static inline bool made_ = false;
};

// Alternates ASCII and accented words, each with its own number: "plainword0 Ünïcödéword1
// plainword2 " for a count of 3, with the space at the end kept.
std::string repeat_words(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += fmt::format("{}word{} ", i % 2 ? "Ünïcödé" : "plain", i);
  return text;
}

// Runs the oracle once per model over all the texts, then compares it with the embedder's three
// entry points. The oracle gets the prefixes spelled out, while embed_query and embed_passage have
// to add them on their own.
TEST_F(SemanticModels, EmbeddingsAndFailuresMatchTheOracle) {
  const std::vector<std::string> bare = {"", "hello world", "  spaced   out\ttext\n", "invoice 2026-03-04 €1,299.00",
                                         "漢字 と ひらがな 😀", repeat_words(200)};
  std::vector<std::string> texts;
  // Three texts go in per bare text, in the order bare, query, passage. The array of results below
  // must keep this order, because an answer is found at 3 * i + form: the query form of the third
  // text (i = 2, form = 1) is answer 7.
  for (const auto& text : bare) {
    texts.push_back(text);
    texts.push_back(std::string(kQueryPrefix) + text);
    texts.push_back(std::string(kPassagePrefix) + text);
  }
  const char* models[] = {"token_table_256.onnx", "token_table_384.onnx", "token_table_256_int32.onnx",
                          "named_ids.onnx", "sentence_embedding_768.onnx", "two_outputs_768.onnx",
                          "hidden_128.onnx", "length_100.onnx", "zeros.onnx", "nan.onnx"};
  for (const char* name : models) {
    SCOPED_TRACE(name);
    auto embedder = open(name);
    ASSERT_TRUE(embedder.has_value()) << embedder.error().message;
    const auto expected = oracle(name, texts);
    ASSERT_EQ(expected.size(), texts.size());
    for (std::size_t i = 0; i < bare.size(); ++i) {
      SCOPED_TRACE("text: \"" + bare[i] + "\"");
      const Result<Embedding, SemanticError> got[] = {(*embedder)->embed(bare[i]), (*embedder)->embed_query(bare[i]),
                                                      (*embedder)->embed_passage(bare[i])};
      for (std::size_t form = 0; form < 3; ++form) {
        const auto& want = expected[3 * i + form];
        const auto& have = got[form];
        // Where the oracle reports an error the embedder must fail with exactly that text, so the
        // models with unusable output run through the same loop as the good ones.
        if (const auto* error = std::get_if<std::string>(&want)) {
          ASSERT_FALSE(have.has_value());
          EXPECT_EQ(have.error(), (SemanticError{SemanticErrorKind::EmbedderUnavailable, *error}));
          continue;
        }
        ASSERT_TRUE(have.has_value()) << have.error().message;
        const auto& values = std::get<std::vector<float>>(want);
        ASSERT_EQ(values.size(), 256u);
        // This sums the squares and takes no root: a vector of unit length has a squared length of
        // 1 as well.
        float norm = 0.0f;
        for (std::size_t d = 0; d < 256; ++d) {
          EXPECT_NEAR((*have)[d], values[d], 2e-6f) << "dimension " << d;
          norm += (*have)[d] * (*have)[d];
        }
        EXPECT_NEAR(norm, 1.0f, 1e-5f);
      }
    }
  }
}

// Spells the messages out as literals, so they are held even if the embedder and the oracle were
// to change together. All four models open; the failure comes only when a text is embedded and the
// output is looked at.
TEST_F(SemanticModels, FailureTextsOfUnusableOutputs) {
  const struct {
    const char* model;
    std::string error;
  } cases[] = {
      {"hidden_128.onnx", "ONNX output hidden_dim 128 < 256"},
      {"length_100.onnx", "ONNX output length 100 < 256"},
      {"zeros.onnx", "ONNX embedder produced near-zero vector"},
      {"nan.onnx", "ONNX embedder produced NaN or Inf output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    auto embedder = open(c.model);
    ASSERT_TRUE(embedder.has_value()) << embedder.error().message;
    auto embedded = (*embedder)->embed_passage("quarterly report");
    ASSERT_FALSE(embedded.has_value());
    EXPECT_EQ(describe_semantic_error(embedded.error()), "semantic embedder unavailable: " + c.error);
  }
}

// The echo models answer with the fed ids and mask as one [1, 256] vector; scaled back by the
// begin id at position 0 they read as integers again.
TEST_F(SemanticModels, InputsHoldTheBeginIdAtMost126PiecesTheEndIdAndPadding) {
  const SentencePieceTokenizer pieces = tokenizer();
  // 120 words must give at least 300 pieces, well over the 126 that fit. Without that check a
  // tokenizer making fewer pieces would leave the cut untested.
  const std::string long_text = repeat_words(120);
  const std::vector<std::int32_t> long_ids = encode_sentencepiece(pieces, long_text);
  ASSERT_GE(long_ids.size(), 300u);
  for (const char* name : {"echo_int64.onnx", "echo_int32.onnx"}) {
    SCOPED_TRACE(name);
    auto embedder = open(name);
    ASSERT_TRUE(embedder.has_value()) << embedder.error().message;
    EXPECT_EQ((*embedder)->ids_are_int32(), std::string_view(name) == "echo_int32.onnx");
    // Covers the three shapes of input: no pieces at all, more than fit, and a few followed by
    // padding.
    for (const std::string& text : {std::string(), long_text, std::string("hello")}) {
      auto fed = (*embedder)->embed(text);
      ASSERT_TRUE(fed.has_value()) << fed.error().message;
      std::vector<std::int64_t> ids, mask;
      for (std::size_t i = 0; i < 256; ++i) {
        // The embedder returns the vector scaled to unit length, so only ratios survive. Position
        // 0 held id 2, hence value / first * 2 gives the number that was fed: an id 40 comes back
        // as 40 / 2 * 2. Rounding removes the float error. The first 128 values are the ids, the
        // other 128 the mask.
        const auto value = std::lround((*fed)[i] * 2.0f / (*fed)[0]);
        (i < 128 ? ids : mask).push_back(value);
      }
      std::vector<std::int64_t> want_ids(128, 0), want_mask(128, 0);
      const std::vector<std::int32_t> text_ids = encode_sentencepiece(pieces, text);
      // Of the 128 positions two belong to the begin and end ids, which leaves 126 for pieces; the
      // rest of a longer text is dropped from its end.
      const std::size_t n = std::min<std::size_t>(text_ids.size(), 126);
      want_ids[0] = 2;
      for (std::size_t i = 0; i < n; ++i) want_ids[i + 1] = text_ids[i];
      // The end id follows the last piece directly and the zeros come after it. The mask covers
      // the pieces and both special ids, n + 2 positions, so an empty text still has two ones.
      want_ids[n + 1] = 1;
      for (std::size_t i = 0; i < n + 2; ++i) want_mask[i] = 1;
      EXPECT_EQ(ids, want_ids);
      EXPECT_EQ(mask, want_mask);
    }
  }
  // The rule itself, for the cases named: nothing to embed, and more pieces than fit.
  const EmbedderInputs empty = build_embedder_inputs({});
  EXPECT_EQ(empty.ids[0], 2);
  EXPECT_EQ(empty.ids[1], 1);
  EXPECT_EQ(empty.mask[1], 1);
  EXPECT_EQ(empty.mask[2], 0);
  // With 300 pieces the last one kept sits at position 126 and the end id at 127, so no padding is
  // left and the mask is 1 to its last position.
  const std::vector<std::int32_t> many(300, 7);
  const EmbedderInputs full = build_embedder_inputs(many);
  EXPECT_EQ(full.ids[126], 7);
  EXPECT_EQ(full.ids[127], 1);
  EXPECT_EQ(full.mask[127], 1);
}

// Pins which names are picked when a graph offers other names or several outputs. Changing the
// order of preference in the embedder shows up here as another output name.
TEST_F(SemanticModels, ChoosesInputsAndTheOutputByName) {
  const struct {
    const char* model;
    std::string ids;
    std::string mask;
    std::optional<std::string> output;
    bool int32;
  } cases[] = {
      {"token_table_256.onnx", "input_ids", "attention_mask", "last_hidden_state", false},
      {"token_table_256_int32.onnx", "input_ids", "attention_mask", "last_hidden_state", true},
      {"named_ids.onnx", "ids", "attention_mask", "last_hidden_state", false},
      {"sentence_embedding_768.onnx", "input_ids", "attention_mask", "sentence_embedding", false},
      {"two_outputs_768.onnx", "input_ids", "attention_mask", "hidden", false},
      {"outputs_a.onnx", "input_ids", "attention_mask", "token_embeddings", false},
      {"outputs_b.onnx", "input_ids", "attention_mask", "output", false},
      {"outputs_c.onnx", "input_ids", "attention_mask", "first", false},
      {"outputs_d.onnx", "input_ids", "attention_mask", "my_sentence_embedding_v2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    auto embedder = open(c.model);
    ASSERT_TRUE(embedder.has_value()) << embedder.error().message;
    EXPECT_EQ((*embedder)->ids_input_name(), c.ids);
    EXPECT_EQ((*embedder)->mask_input_name(), c.mask);
    EXPECT_EQ((*embedder)->output_name(), c.output);
    EXPECT_EQ((*embedder)->ids_are_int32(), c.int32);
    // The chosen names must also work in a real run, not just be reported.
    EXPECT_TRUE((*embedder)->embed("x").has_value());
  }
}

// Two different moments of failure: a graph with an input the embedder does not feed opens and
// fails at its first run, while a corrupt file already fails to open.
TEST_F(SemanticModels, ModelsThatCannotRunSayWhy) {
  auto extra = open("extra_input.onnx");
  ASSERT_TRUE(extra.has_value()) << extra.error().message;
  auto ran = (*extra)->embed("text");
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error().kind, SemanticErrorKind::EmbedderUnavailable);
  // Only the embedder's own prefix and the name of the input left out are compared, since the
  // wording between them comes from ONNX Runtime.
  EXPECT_TRUE(ran.error().message.starts_with("ort run failed: ")) << ran.error().message;
  EXPECT_NE(ran.error().message.find("token_type_ids"), std::string::npos) << ran.error().message;

  auto corrupt = open("corrupt.onnx");
  ASSERT_FALSE(corrupt.has_value());
  EXPECT_EQ(corrupt.error().kind, SemanticErrorKind::EmbedderUnavailable);
}

// One embedder is shared by four threads, and each answer must equal the one computed alone, bit
// for bit and without a tolerance.
TEST_F(SemanticModels, CallersFromManyThreadsTakeTurns) {
  auto embedder = open("token_table_256.onnx");
  ASSERT_TRUE(embedder.has_value()) << embedder.error().message;
  const auto alone = (*embedder)->embed_passage("the same passage");
  ASSERT_TRUE(alone.has_value());
  // The latch holds each thread until all four have arrived, so that their calls really overlap.
  std::latch start(4);
  std::vector<std::thread> threads;
  std::atomic<int> equal{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < 50; ++i) {
        const auto again = (*embedder)->embed_passage("the same passage");
        // The threads only count matches and the main thread asserts after the joins. A failed
        // call or a differing vector leaves the total short of 4 * 50 = 200.
        if (again && *again == *alone) ++equal;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(equal.load(), 200);
}

// Package folders of the test tokenizer as the loader sees them, which only a test build can
// pin.
class SemanticLoader : public SemanticModels {
 protected:
  // The base SetUp has to run first, as it checks that the models exist. With release pins the
  // test tokenizer cannot be pinned and the packages here would all be refused, so the tests are
  // skipped.
  void SetUp() override {
    SemanticModels::SetUp();
#ifdef VANTREL_RELEASE_PINS
    GTEST_SKIP() << "needs a test build (VANTREL_TEST_BUILD=ON), which lets a test pin the test tokenizer";
#endif
  }
  // As a member, the pin is in place before SetUp runs and stays until the test object is
  // destroyed, which covers each load in a test.
  const TestTokenizerPin pin_;
  const vantrel::testing::TempFolder dir_{"vantrel-semantic-packages"};
};

TEST_F(SemanticLoader, SkipsUnusableFoldersForTheFirstGoodOne) {
  const fs::path root = dir_.path();
  // Each broken in one way, in front of two good packages of different models.
  write_semantic_package(root / "no-manifest", model("token_table_256.onnx"));
  fs::remove(root / "no-manifest" / kManifestFileName);
  write_semantic_package(root / "broken-manifest", model("token_table_256.onnx"));
  write_file(root / "broken-manifest" / kManifestFileName, "{\"modelId\": ");
  write_semantic_package(root / "manifest-is-a-folder", model("token_table_256.onnx"));
  fs::remove(root / "manifest-is-a-folder" / kManifestFileName);
  fs::create_directory(root / "manifest-is-a-folder" / kManifestFileName);
  write_semantic_package(root / "changed-model", model("token_table_256.onnx"));
  // The model is swapped after the package was written, so the manifest still has the digest of
  // the earlier one. The new file is a model that opens, which leaves the digest check as the
  // reason to refuse it.
  fs::copy_file(model("zeros.onnx"), root / "changed-model" / kEmbedderModelFileName,
                fs::copy_options::overwrite_existing);
  // Here the manifest is written for the corrupt file itself, so the loader has to move on after a
  // model that cannot be opened, not only after a failed check.
  write_semantic_package(root / "corrupt-model", model("corrupt.onnx"));
  write_semantic_package(root / "broken-tokenizer", model("token_table_256.onnx"));
  // The literal is split because a hex escape takes in as many hex digits as follow, and "a" and
  // "b" would be read as part of \x05.
  write_file(root / "broken-tokenizer" / "tokenizer.model", "\x0a\x05" "ab");
  write_semantic_package(root / "good-echo", model("echo_int64.onnx"));
  write_semantic_package(root / "good-table", model("token_table_256.onnx"));

  // Order matters: the six unusable folders come first and the two good ones last. The broken
  // tokenizer package is left out here and loaded alone further down.
  const std::vector<fs::path> folders = {root / "missing",          root / "no-manifest",   root / "broken-manifest",
                                         root / "manifest-is-a-folder", root / "changed-model", root / "corrupt-model",
                                         root / "good-echo",        root / "good-table"};
  const SharedSemanticEmbedder embedder = load_semantic_embedder(folders);
  ASSERT_NE(embedder, nullptr);
  EXPECT_EQ(embedder->model_generation(), 1);
  // The loader returns the general interface, and the output name is the way to tell which package
  // won: "output" for the echo model, "last_hidden_state" for the table model.
  const auto* onnx = dynamic_cast<const OnnxSemanticEmbedder*>(embedder.get());
  ASSERT_NE(onnx, nullptr);
  EXPECT_EQ(onnx->output_name(), "output") << "the echo package comes first among the good ones";
  // The broken tokenizer package is refused by its pinned digest before anything is parsed.
  EXPECT_EQ(load_semantic_embedder(std::vector<fs::path>{root / "broken-tokenizer"}), nullptr);

  // Takes entries 0 to 5, which ends just before good-echo, so nothing usable is left.
  const std::vector<fs::path> none_usable(folders.begin(), folders.begin() + 6);
  EXPECT_EQ(load_semantic_embedder(none_usable), nullptr);
  EXPECT_EQ(load_semantic_embedder({}), nullptr);
}

// Fresh processes, so the process-wide runtime cell starts empty: a package that verifies is
// still no embedder when no ONNX Runtime library can be found.
TEST_F(SemanticLoader, AnswersAbsentWithoutARuntimeInAFreshProcess) {
  // The last candidate is the system's library. If it exists the probe would find it, and the
  // "absent" round could not hold.
  if (fs::exists(onnxruntime_candidates().back())) {
    GTEST_SKIP() << "a system ONNX Runtime is installed; the no-library case cannot run here";
  }
  write_semantic_package(dir_.path() / "package", model("token_table_256.onnx"));
  // Both rounds use the same package and differ only in the library, so "absent" cannot come from
  // a package that was refused.
  for (const bool with_library : {false, true}) {
    SCOPED_TRACE(with_library ? "library in the program folder's lib" : "no library anywhere");
    const vantrel::testing::TempFolder program_folder{"vantrel-semantic-probe"};
    const fs::path program = program_folder.path() / "probe";
    // The probe is copied into an empty folder, because the library is looked up relative to the
    // running program and its build folder may hold one.
    fs::copy_file(VANTREL_ORT_PROBE, program);
    if (with_library) {
      fs::create_directory(program_folder.path() / "lib");
      fs::create_symlink(VANTREL_PROGRAM_DIR "/libonnxruntime.so.1", program_folder.path() / "lib/libonnxruntime.so.1");
    }
    // A pin set in this process does not reach the child, so the digest of the test tokenizer is
    // handed over in the environment. The exit code is 0 in both rounds: having no embedder is an
    // answer, not an error.
    const auto run = run_program({program.string(), (dir_.path() / "package").string()},
                                 {std::string(kTestTokenizerPinVariable) + "=" + pinned_tokenizer_sha256()});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, with_library ? "loaded\n" : "absent\n");
  }
}

// The program's folder is worked out at run time, so the test holds wherever it was built.
// Comparing whole vectors checks the order too, and with it which folder is tried first.
TEST(SemanticModelDirectories, DataRootFirstThenBesideTheProgram) {
  const fs::path program_folder = running_program_path()->parent_path();
  const std::vector<fs::path> expected = {"/data/root/models/semantic", program_folder / "resources/models/semantic",
                                          program_folder / "models/semantic"};
  EXPECT_EQ(model_directories("/data/root"), expected);
}

}  // namespace
}  // namespace vantrel::semantic
