// The speech model ids, the catalogue's texts and the ready marker on a real file system.

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "vantrel/speech/speech_models.hpp"

namespace vantrel::speech {
namespace {
namespace fs = std::filesystem;

TEST(SpeechModelIds, ConvertToAndFromTheirTexts) {
  // Each model has two texts: the lower-case id, which also names its folder and appears in JSON,
  // and the variant name used in the "not installed" error.
  const std::tuple<SpeechModelId, std::string, std::string> cases[] = {
      {SpeechModelId::ParakeetUltra, "parakeet-ultra", "ParakeetUltra"},
      {SpeechModelId::ParakeetTdtV3, "parakeet-tdt-v3", "ParakeetTdtV3"},
      {SpeechModelId::WhisperLargeV3Turbo, "whisper-large-v3-turbo", "WhisperLargeV3Turbo"},
      {SpeechModelId::WhisperLargeV3, "whisper-large-v3", "WhisperLargeV3"},
  };
  for (const auto& [model, id, variant] : cases) {
    EXPECT_EQ(speech_model_id_text(model), id);
    EXPECT_EQ(speech_model_variant_name(model), variant);
    EXPECT_EQ(parse_speech_model_id(id), model);
  }
  // Fails when a model is added to the list, as a reminder to extend the table above.
  EXPECT_EQ(kSpeechModelIds.size(), 4u);
}

// Matching is exact: another case, a trailing space, an empty text or the variant name is refused.
// The error repeats the text as it was given and lists the accepted ids in their fixed order.
TEST(SpeechModelIds, OnlyTheExactIdsAreAccepted) {
  const std::string expected_tail =
      ", expected one of \"parakeet-ultra\", \"parakeet-tdt-v3\", \"whisper-large-v3-turbo\", \"whisper-large-v3\"";
  for (const std::string text : {"Parakeet-Ultra", "PARAKEET-ULTRA", "parakeet-ultra ", "", "whisper",
                                 "ParakeetUltra"}) {
    SCOPED_TRACE(text);
    const auto model = parse_speech_model_id(text);
    ASSERT_FALSE(model);
    EXPECT_EQ(model.error().message, "unknown speech model \"" + text + "\"" + expected_tail);
  }
  // A JSON value that is not a string is refused as well.
  const auto number = json::parse_strict("7");
  ASSERT_TRUE(number);
  EXPECT_FALSE(read_speech_model_id(*number, "speechModel"));
  const auto upper = json::parse_strict("\"WHISPER-LARGE-V3\"");
  const auto refused = read_speech_model_id(*upper, "speechModel");
  ASSERT_FALSE(refused);
  // Reading from a JSON field puts the field's name in backquotes before the message of the plain
  // parser.
  EXPECT_TRUE(refused.error().message.starts_with("`speechModel`: unknown speech model")) << refused.error().message;
}

TEST(SpeechModelCatalogue, HoldsTheFixedTextsInOrder) {
  struct Row {
    SpeechModelId id;
    // The text of listed is what listed_summary builds: the summary, with a "Recommended" ending
    // for the recommended model. The bytes c2 b7 in the rows are U+00B7, the middle dot.
    std::string name, detail, listed;
  };
  const Row rows[] = {
      {SpeechModelId::ParakeetUltra, "Parakeet Ultra",
       "Fastest local transcription with high accuracy across 25 languages.",
       "25 languages \xc2\xb7 ~600 MB \xc2\xb7 Recommended"},
      {SpeechModelId::ParakeetTdtV3, "Parakeet TDT v3",
       "NVIDIA's official multilingual Parakeet model for 25 European languages.", "25 languages \xc2\xb7 ~600 MB"},
      {SpeechModelId::WhisperLargeV3Turbo, "Whisper Large v3 Turbo",
       "OpenAI Whisper v3 Turbo for 99 languages including Asian and RTL scripts.", "99 languages \xc2\xb7 ~630 MB"},
      {SpeechModelId::WhisperLargeV3, "Whisper Large v3",
       "Full OpenAI Whisper Large v3 architecture for maximum multilingual accuracy.",
       "99 languages \xc2\xb7 ~625 MB"},
  };
  const auto catalogue = speech_model_catalogue();
  ASSERT_EQ(catalogue.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(rows[i].name);
    const SpeechModelInfo& info = catalogue[i];
    EXPECT_EQ(info.id, rows[i].id);
    // Compares addresses: the lookup has to return the catalogue's own entry and not a copy of it.
    EXPECT_EQ(&speech_model_info(rows[i].id), &info);
    EXPECT_EQ(info.name, rows[i].name);
    EXPECT_EQ(info.detail, rows[i].detail);
    EXPECT_EQ(listed_summary(info), rows[i].listed);
    // Exactly one model is recommended, and it is the first.
    EXPECT_EQ(info.recommended, i == 0);
  }
  // The stored summary lacks the "Recommended" ending, which listed_summary adds.
  EXPECT_EQ(speech_model_info(SpeechModelId::ParakeetUltra).summary, "25 languages \xc2\xb7 ~600 MB");
}

TEST(SpeechErrors, DisplayTheirTexts) {
  using Kind = SpeechError::Kind;
  // The values of an error stand in the order kind, file, expected digest, actual digest, model
  // and message. A kind uses those it needs and leaves the others empty.
  const std::pair<SpeechError, std::string> cases[] = {
      {{Kind::Sha256Mismatch, "encoder.onnx", "aa", "bb", {}, {}},
       "SHA-256 verification failed for encoder.onnx: expected aa, got bb"},
      {{Kind::NotInstalled, {}, {}, {}, SpeechModelId::WhisperLargeV3Turbo, {}},
       "model is not installed: WhisperLargeV3Turbo"},
      {{Kind::Runtime, {}, {}, {}, {}, "no session"}, "speech inference runtime error: no session"},
      {{Kind::Io, {}, {}, {}, {}, "disk full"}, "speech model I/O error: disk full"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(format_speech_error(error), text);
}

// Shared sample for the tests below. Its model_id has to agree with the folder it is read from, so
// it serves as it stands for "parakeet-tdt-v3" alone.
const ModelReadyMarker kMarker{SpeechModelId::ParakeetTdtV3,
                               {{"encoder.onnx", std::string(64, 'a')}, {"vocab.txt", std::string(64, '0')}},
                               1700000123};

// Pins the text byte for byte: key order, two spaces of indentation, each file as a pair of name
// and digest, and no newline at the end. Reading it back must give the same marker.
TEST(ModelReadyMarker, IsWrittenInItsFixedShape) {
  EXPECT_EQ(model_ready_marker_to_json(kMarker),
            "{\n"
            "  \"model_id\": \"parakeet-tdt-v3\",\n"
            "  \"verified_files\": [\n"
            "    [\n"
            "      \"encoder.onnx\",\n"
            "      \"" + std::string(64, 'a') + "\"\n"
            "    ],\n"
            "    [\n"
            "      \"vocab.txt\",\n"
            "      \"" + std::string(64, '0') + "\"\n"
            "    ]\n"
            "  ],\n"
            "  \"verified_at_unix\": 1700000123\n"
            "}");
  EXPECT_EQ(parse_model_ready_marker(model_ready_marker_to_json(kMarker)), kMarker);
}

// Gives each test a fresh folder of its own and helpers that write marker files by hand, so that
// malformed ones can be tried too.
class ModelReadyMarkerFolder : public ::testing::Test {
 protected:
  ModelReadyMarkerFolder() {
    // An unset or empty TMPDIR falls back to /tmp.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vantrel-models-XXXXXX";
    // mkdtemp replaces the six X characters in the string itself, so pattern holds the real path
    // only afterwards. ADD_FAILURE is used because the fatal ASSERT macros cannot be used in a
    // constructor.
    if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    root_ = pattern;
    // The path is set but the folder is not created, so a test can begin with no speech folder at
    // all.
    models_ = root_ / "models" / "speech";
  }
  ~ModelReadyMarkerFolder() override {
    std::error_code ec;
    // The overload with an error code reports a failed removal there and does not throw, which
    // would end the program from inside a destructor.
    fs::remove_all(root_, ec);
  }

  fs::path marker_path(std::string_view folder) const { return models_ / std::string(folder) / ".vantrel-model-ready.json"; }

  // Creates the folders it needs and replaces an earlier marker, so a loop can call it again for
  // the same model. The temporary stream is closed at the end of its statement, before a test
  // reads the file.
  void put_marker(std::string_view folder, const std::string& text) const {
    fs::create_directories(marker_path(folder).parent_path());
    std::ofstream(marker_path(folder), std::ios::binary | std::ios::trunc) << text;
  }

  // The tests compare whole errors, so the fields for file, digests and message must be empty too.
  SpeechError not_installed(SpeechModelId model) const {
    return SpeechError{SpeechError::Kind::NotInstalled, {}, {}, {}, model, {}};
  }

  fs::path root_;
  fs::path models_;
};

TEST_F(ModelReadyMarkerFolder, AnInstalledModelIsKnownByItsMarker) {
  put_marker("parakeet-tdt-v3", model_ready_marker_to_json(kMarker));
  const auto marker = read_model_ready_marker(models_, SpeechModelId::ParakeetTdtV3);
  ASSERT_TRUE(marker) << format_speech_error(marker.error());
  EXPECT_EQ(*marker, kMarker);
}

// As with the manifest, keys may come in any order and unknown ones are skipped. A marker may also
// be an array of model_id, verified_files and verified_at_unix in that order.
TEST_F(ModelReadyMarkerFolder, MarkersReadWithTheUsualJsonRules) {
  const std::string digest(64, 'b');
  const std::string cases[] = {
      // other order, unknown keys
      "{\"verified_at_unix\": 5, \"extra\": {\"x\": [1, 2]}, \"verified_files\": [[\"m.onnx\", \"" + digest +
          "\"]], \"model_id\": \"whisper-large-v3\"}",
      // the record as an array of its values
      "[\"whisper-large-v3\", [[\"m.onnx\", \"" + digest + "\"]], 5]",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    put_marker("whisper-large-v3", text);
    const auto marker = read_model_ready_marker(models_, SpeechModelId::WhisperLargeV3);
    ASSERT_TRUE(marker) << format_speech_error(marker.error());
    EXPECT_EQ(*marker, (ModelReadyMarker{SpeechModelId::WhisperLargeV3, {{"m.onnx", digest}}, 5}));
  }
}

// The steps build on one another in the same folder, and whatever blocks the marker's place is
// removed before the next step.
TEST_F(ModelReadyMarkerFolder, AbsentOrForeignMarkersMeanNotInstalled) {
  const auto model = SpeechModelId::ParakeetTdtV3;
  EXPECT_EQ(read_model_ready_marker(models_, model).error(), not_installed(model));  // no speech folder at all
  fs::create_directories(models_ / "parakeet-tdt-v3");
  EXPECT_EQ(read_model_ready_marker(models_, model).error(), not_installed(model));  // folder without marker
  fs::create_directory(marker_path("parakeet-tdt-v3"));
  EXPECT_EQ(read_model_ready_marker(models_, model).error(), not_installed(model));  // a folder in its place
  fs::remove(marker_path("parakeet-tdt-v3"));
  // Opening a FIFO for reading normally waits for a writer, and there is none here. A reader that
  // simply opened the path would hang the test.
  ASSERT_EQ(::mkfifo(marker_path("parakeet-tdt-v3").c_str(), 0600), 0);
  EXPECT_EQ(read_model_ready_marker(models_, model).error(), not_installed(model));  // a FIFO, never waited on
  // Has to go before put_marker below, which would otherwise open the FIFO for writing and wait
  // for a reader.
  fs::remove(marker_path("parakeet-tdt-v3"));

  // A marker copied from another model's folder.
  ModelReadyMarker ultra = kMarker;
  // The marker is well formed but names another model than the folder it lies in, so it does not
  // count as an installation.
  ultra.model_id = SpeechModelId::ParakeetUltra;
  put_marker("parakeet-tdt-v3", model_ready_marker_to_json(ultra));
  EXPECT_EQ(read_model_ready_marker(models_, model).error(), not_installed(model));
}

// The link is followed, and what matters is the regular file at its end, even in a folder that is
// no model's.
TEST_F(ModelReadyMarkerFolder, AMarkerReachedThroughALinkCounts) {
  put_marker("elsewhere", model_ready_marker_to_json(kMarker));
  fs::create_directories(models_ / "parakeet-tdt-v3");
  fs::create_symlink(marker_path("elsewhere"), marker_path("parakeet-tdt-v3"));
  EXPECT_TRUE(read_model_ready_marker(models_, SpeechModelId::ParakeetTdtV3));
}

// A marker that is there but cannot be read gives an I/O error with its reason, unlike an absent
// one, which means "not installed".
TEST_F(ModelReadyMarkerFolder, AnUnreadableMarkerIsAnIoErrorThatSaysWhy) {
  const std::string digest(64, 'c');
  struct Case {
    std::string text;
    std::string message;  // what the I/O error's text starts with
  };
  // The expected texts are prefixes and stop where the detail of the message begins. The
  // well-formed model ids match the folder, so the rule about foreign markers cannot be what
  // refuses them. Places inside a list are named within the backquotes: a pair with one value is
  // reported at `verified_files[0]`, a number in place of a digest at `verified_files[0][1]`. The
  // time must be a whole number and not negative.
  const Case cases[] = {
      {"{\n  \"model_id\": \"parakeet-ultra\",\n  oops\n}", "speech model I/O error: line 3 column "},
      {"", "speech model I/O error: line 1 column "},
      {"{\"model_id\": \"parakeet-ultra\", \"verified_files\": []}",
       "speech model I/O error: `verified_at_unix`: missing"},
      {"{\"model_id\": \"parakeet-ultra\", \"verified_files\": [], \"verified_at_unix\": -1}",
       "speech model I/O error: `verified_at_unix`: "},
      {"{\"model_id\": \"parakeet-ultra\", \"verified_files\": [], \"verified_at_unix\": 1.5}",
       "speech model I/O error: `verified_at_unix`: "},
      {"{\"model_id\": \"parakeet-ultra\", \"verified_files\": [[\"a\"]], \"verified_at_unix\": 1}",
       "speech model I/O error: `verified_files[0]`: "},
      {"{\"model_id\": \"parakeet-ultra\", \"verified_files\": [[\"a\", 5]], \"verified_at_unix\": 1}",
       "speech model I/O error: `verified_files[0][1]`: "},
      {"{\"model_id\": \"Parakeet-Ultra\", \"verified_files\": [], \"verified_at_unix\": 1}",
       "speech model I/O error: `model_id`: unknown speech model"},
      {"{\"model_id\": \"parakeet-ultra\", \"model_id\": \"parakeet-ultra\", \"verified_files\": [], "
       "\"verified_at_unix\": 1}",
       "speech model I/O error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    put_marker("parakeet-ultra", c.text);
    const auto marker = read_model_ready_marker(models_, SpeechModelId::ParakeetUltra);
    // Ends the test if a marker is wrongly accepted, since the lines below read the error.
    ASSERT_FALSE(marker);
    EXPECT_EQ(marker.error().kind, SpeechError::Kind::Io);
    EXPECT_TRUE(format_speech_error(marker.error()).starts_with(c.message)) << format_speech_error(marker.error());
  }
}

}  // namespace
}  // namespace vantrel::speech
