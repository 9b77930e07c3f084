// Transcription through ONNX Runtime with models generated for the test, installed the way the
// program installs them; the decoding and vocabulary rules as tables.

#include "vantrel/speech/speech_engine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "vantrel/common/crypto.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/speech/model_installer.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::speech {
namespace {

namespace fs = std::filesystem;
// The tests below spell out this model's folder, "parakeet-ultra", in their paths, so the two have
// to change together.
constexpr auto kModel = SpeechModelId::ParakeetUltra;
// One token and its id per line. The bytes e2 96 81 are U+2581, the mark for the start of a word,
// which decoding turns into a space.
const std::string kTokens = "<blk> 0\n\xe2\x96\x81ok 3\n\xe2\x96\x81hi 5\n\xe2\x96\x81there 7\n";

// The view carries the caller's pointer, so the array must outlive its use. The element count is
// given apart from the shape so that a test can let the two disagree.
semantic::OrtTensorView view_of(ONNXTensorElementDataType type, std::vector<std::int64_t> shape, const void* data,
                                std::size_t count) {
  return semantic::OrtTensorView{type, std::move(shape), data, count};
}

TEST(SpeechDecoding, GreedyDecodeCollapsesRepeatsAndBlanks) {
  const SpeechVocabulary vocabulary = {{5, "\xe2\x96\x81hi"}, {7, "\xe2\x96\x81there"}};
  // Id 0 gives no text and the second 5 repeats its neighbour, but the 5 after the next 0 counts
  // again. That leaves 5, 5, 7, or " hi hi there" with the space from the first word mark, which
  // clean_transcript then strips.
  const std::int64_t ids[] = {0, 5, 5, 0, 5, 7};
  auto text = decode_speech_output(view_of(ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, {1, 6}, ids, 6), vocabulary);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, " hi hi there");
  EXPECT_EQ(clean_transcript(*text), "hi hi there");
  EXPECT_EQ(*decode_speech_output(view_of(ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, {1, 6}, ids, 6), {}), "")
      << "without a vocabulary every id is skipped";

  // The shape 1, 3, 4 means three steps of four scores. The highest stand at index 2 (tied with
  // 1), index 0 and index 3; 0 gives no text, so "b" and "c" remain.
  const float scores[] = {0.1f, 0.9f, 0.9f, 0.0f, 1, 0, 0, 0, 0, 0, 0, 2};
  const SpeechVocabulary letters = {{1, "a"}, {2, "b"}, {3, "c"}};
  EXPECT_EQ(*decode_speech_output(view_of(ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, {1, 3, 4}, scores, 12), letters), "bc")
      << "ids 2, 0, 3: equal scores let the later index win";
  // Without a dimension for scores, floats are taken as ids and rounded, halves away from zero:
  // 2.5 becomes 3 and -0.5 becomes -1. Rounding halves to even would give 2 and so "ab".
  const float values[] = {1.4f, 2.5f, -0.5f};
  EXPECT_EQ(*decode_speech_output(view_of(ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, {1, 3}, values, 3), letters), "ac")
      << "ids 1, 3, -1";
  const std::int32_t narrow[] = {1, 1, 2};
  EXPECT_EQ(*decode_speech_output(view_of(ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32, {3}, narrow, 3), letters), "ab");
  const double doubles[] = {1.0};
  EXPECT_EQ(format_speech_error(
                decode_speech_output(view_of(ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE, {1}, doubles, 1), letters).error()),
            "speech inference runtime error: unsupported speech ONNX output tensor type");
  const float short_scores[] = {1, 0};
  EXPECT_EQ(*decode_speech_output(view_of(ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, {1, 3, 4}, short_scores, 2), letters), "")
      << "scores shorter than their shape are not read past their end";
}

// Bracketed markers are dropped whatever their case or inner spaces, and each leaves a gap, so "a"
// and "b" do not run together. Runs of white space, the ideographic space U+3000 included, shrink
// to one space. If nothing is left, the silence text is returned.
TEST(SpeechDecoding, TranscriptsAreCleaned) {
  EXPECT_EQ(clean_transcript("[BLANK_AUDIO]"), kSilenceText);
  EXPECT_EQ(clean_transcript("  hello   [Pause] world "), "hello world");
  EXPECT_EQ(clean_transcript("a[ silence ]b\u3000c"), "a b c");
  EXPECT_EQ(kSilenceText.size(), 52u);
}

TEST(SpeechVocabularyFiles, TextAndJsonForms) {
  testing::TempFolder folder;
  // The carriage return is not part of the first line. "b" carries no id and takes its line index
  // counted from 0, which is 3 because the empty line before it has index 2.
  testing::put_text(folder.path() / "tokens.txt", "x 0\r\na 5\n\nb");
  auto text = load_speech_vocabulary(folder.path() / "tokens.txt");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, (SpeechVocabulary{{0, "x"}, {5, "a"}, {3, "b"}})) << "an empty line still counts";
  // The JSON form maps token to id, the reverse of the vocabulary returned.
  testing::put_text(folder.path() / "vocab.json", R"({"hello": 4, "there": 9})");
  EXPECT_EQ(*load_speech_vocabulary(folder.path() / "vocab.json"), (SpeechVocabulary{{4, "hello"}, {9, "there"}}));
  // The first line does not end in a number, so the whole of it becomes the token and its index 0
  // the id. A negative id such as -3 is read as written.
  testing::put_text(folder.path() / "bad.json", "[1, 2]\nq -3");
  EXPECT_EQ(*load_speech_vocabulary(folder.path() / "bad.json"), (SpeechVocabulary{{0, "[1, 2]"}, {-3, "q"}}))
      << "a JSON file that is no object of ids is read as lines";
  EXPECT_EQ(load_speech_vocabulary(folder.path() / "missing.txt").error().kind, SpeechError::Kind::Io);
}

class SpeechEngineTest : public ::testing::Test {
 protected:
  // Runs once for the suite, and its tests then read the generated models from one folder. The
  // outcome is kept in made_ and checked before each test.
  static void SetUpTestSuite() {
    models_ = new testing::TempFolder("vantrel-speech-models");
    // VANTREL_SOURCE_DIR has to be a string literal, as it is joined with its neighbours at
    // compile time. The single quotes keep a path with spaces in one piece for the shell.
    const std::string command = "/usr/bin/python3 '" VANTREL_SOURCE_DIR "/core/tests/speech/speech_models.py' '" +
                                models_->path().string() + "'";
    made_ = std::system(command.c_str()) == 0;
  }
  static void TearDownTestSuite() { delete models_; }
  // A fatal failure in SetUp keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(made_) << "speech_models.py could not build the test models"; }

  // Installs `model_file` (and the test vocabulary) as the engine's model, as a download would.
  void install(const std::string& model_file, bool with_tokens = true) {
    // The digests are taken from the very bytes being installed, so even a corrupt model passes
    // verification and fails only when ONNX Runtime loads it.
    std::vector<DownloadedModelFile> files;
    const auto bytes = testing::file_bytes(models_->path() / model_file);
    files.push_back({"model.onnx", bytes, to_hex(crypto::sha256(bytes))});
    if (with_tokens) {
      const std::vector<std::uint8_t> tokens(kTokens.begin(), kTokens.end());
      files.push_back({"tokens.txt", tokens, to_hex(crypto::sha256(tokens))});
    }
    // On failure this leaves the helper but not the calling test, which goes on without the model.
    ASSERT_TRUE(install_speech_model(data_.path(), kModel, files, 1));
  }

  // What the engine heard, or its error in brackets: without a working runtime the tests
  // then fail on a wrong transcript instead of reading a value that is not there.
  std::string heard(const std::vector<std::int16_t>& pcm, std::int64_t now) {
    auto text = engine_.transcribe_pcm(pcm, now);
    return text ? *text : "[" + format_speech_error(text.error()) + "]";
  }
  // The error's text, or the transcript in brackets.
  std::string refusal(const std::vector<std::int16_t>& pcm, std::int64_t now) {
    auto text = engine_.transcribe_pcm(pcm, now);
    return text ? "[" + *text + "]" : format_speech_error(text.error());
  }

  // One sample per id, scaled by 1000, which the test models turn back into the id. Ids up to 32
  // fit into 16 bits, and an id other than 0 is far louder than the silence limit.
  static std::vector<std::int16_t> pcm_of_ids(std::initializer_list<int> ids) {
    std::vector<std::int16_t> samples;
    for (int id : ids) samples.push_back(static_cast<std::int16_t>(id * 1000));
    return samples;
  }

  static testing::TempFolder* models_;
  static bool made_;
  // The folder must be declared before the engine, whose initializer uses its path. Destruction
  // runs the other way, so the engine goes before its folder.
  testing::TempFolder data_;
  SpeechEngine engine_{data_.path(), kModel};
};
testing::TempFolder* SpeechEngineTest::models_ = nullptr;
bool SpeechEngineTest::made_ = false;

// No model is installed here, so an answer of silence shows that the check comes before loading. A
// constant signal has an RMS equal to its value: 30 still counts as silence, 33 does not.
TEST_F(SpeechEngineTest, SilenceNeedsNoModel) {
  EXPECT_EQ(heard({}, 10), kSilenceText);
  EXPECT_EQ(heard(std::vector<std::int16_t>(1000, 0), 10), kSilenceText);
  EXPECT_EQ(heard(std::vector<std::int16_t>(1000, 30), 10), kSilenceText);
  EXPECT_EQ(refusal(std::vector<std::int16_t>(1000, 33), 10), "model is not installed: ParakeetUltra")
      << "RMS 33 goes on to the model";
}

TEST_F(SpeechEngineTest, IntegerIdModelsTranscribe) {
  for (const char* model : {"ids_int64.onnx", "ids_int32.onnx"}) {
    install(model);
    // Without the change of model, the second round could still be answered by the session loaded
    // in the first.
    engine_.select_speech_model(SpeechModelId::WhisperLargeV3);  // drops whatever was loaded
    engine_.select_speech_model(kModel);
    auto text = engine_.transcribe_pcm(pcm_of_ids({0, 5, 5, 0, 5, 7}), 100);
    ASSERT_TRUE(text) << format_speech_error(text.error());
    EXPECT_EQ(*text, "hi hi there") << model;
  }
}

TEST_F(SpeechEngineTest, ScoresAndFloatOutputsDecodeAndOtherTypesAreRefused) {
  install("scores.onnx");
  // Two steps of four scores each: the loudest of the four is the step's id (3, then 0).
  const std::vector<std::int16_t> steps = {0, 0, 0, 9000, 9000, 0, 0, 0};
  auto scores = engine_.transcribe_pcm(steps, 1);
  ASSERT_TRUE(scores) << format_speech_error(scores.error());
  EXPECT_EQ(*scores, "ok");

  install("float_ids.onnx");
  engine_.select_speech_model(SpeechModelId::WhisperLargeV3);
  engine_.select_speech_model(kModel);
  EXPECT_EQ(heard(pcm_of_ids({5, 7}), 1), "hi there");

  // This model loads and runs; the refusal comes from decoding its output, with the same text as
  // in the decoding table above.
  install("doubles.onnx");
  engine_.select_speech_model(SpeechModelId::WhisperLargeV3);
  engine_.select_speech_model(kModel);
  EXPECT_EQ(refusal(pcm_of_ids({5}), 1),
            "speech inference runtime error: unsupported speech ONNX output tensor type");
}

TEST_F(SpeechEngineTest, ModelFilesAreCheckedAtEveryLoad) {
  install("corrupt.onnx");
  auto corrupt = engine_.transcribe_pcm(pcm_of_ids({5}), 1);
  ASSERT_FALSE(corrupt);
  // rfind with position 0 tests for a prefix. What follows "failed: " is left open, since that
  // part is ONNX Runtime's own wording.
  EXPECT_EQ(format_speech_error(corrupt.error()).rfind("speech inference runtime error: ort load " +
                                                           (data_.path() / "parakeet-ultra" / "model.onnx").string() +
                                                           " failed: ",
                                                       0),
            0u)
      << format_speech_error(corrupt.error());

  install("ids_int64.onnx");
  {
    // Opening for both reading and writing keeps the rest of the file. One byte is overwritten in
    // place, so the length stays the same and the digest in the marker is what gives the change
    // away.
    std::fstream file(data_.path() / "parakeet-ultra" / "model.onnx", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(3);
    file.put('\x7f');
  }
  auto changed = engine_.transcribe_pcm(pcm_of_ids({5}), 1);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().kind, SpeechError::Kind::Sha256Mismatch);
  EXPECT_EQ(changed.error().file, "model.onnx");
  // A failed load must not leave a session behind.
  EXPECT_FALSE(engine_.has_loaded_model());

  // The reinstallation replaces the whole folder, so tokens.txt from the previous one is gone. The
  // ids then decode to an empty text, which is cleaned into the silence text.
  install("ids_int64.onnx", false);
  EXPECT_EQ(heard(pcm_of_ids({5, 7}), 1), kSilenceText) << "no vocabulary, nothing to say";
}

// The last use is at 1000. At 1299 the model has been idle for 299 seconds and stays, at 900 the
// difference is negative and it stays, and at 1300 the limit of 300 is reached and it goes.
TEST_F(SpeechEngineTest, IdleModelsUnloadAfterThreeHundredSeconds) {
  install("ids_int64.onnx");
  ASSERT_TRUE(engine_.transcribe_pcm(pcm_of_ids({5}), 1000));
  engine_.unload_idle_speech_model(1299);
  EXPECT_TRUE(engine_.has_loaded_model());
  engine_.unload_idle_speech_model(900);
  EXPECT_TRUE(engine_.has_loaded_model()) << "a clock set back counts as no idle time";
  engine_.unload_idle_speech_model(1300);
  EXPECT_FALSE(engine_.has_loaded_model());

  // The model was unloaded above, so this call has to load it again from its files.
  ASSERT_TRUE(engine_.transcribe_pcm(pcm_of_ids({5}), 2000));
  engine_.select_speech_model(kModel);
  EXPECT_TRUE(engine_.has_loaded_model()) << "selecting the selected model keeps its session";
  // This model is not installed, and selecting it still succeeds: a selection drops the old
  // session and loads nothing.
  engine_.select_speech_model(SpeechModelId::WhisperLargeV3Turbo);
  EXPECT_FALSE(engine_.has_loaded_model());
  engine_.unload_idle_speech_model(5000);  // the use was cleared with the change: nothing to do
}

}  // namespace
}  // namespace vantrel::speech
