// The timed-pause view built from a real pause file, and the speech-model catalogue over a
// real models folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vantrel/records/speech.hpp"
#include "vantrel/records/state.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::records {
namespace {

namespace fs = std::filesystem;

// The tests pass this fixed time in as both the creation time and the reading time, so no result
// depends on the machine's clock.
constexpr std::int64_t kNow = 1700000000;

// Without a pause file the view has no times and both flags false. Once a pause exists it is
// active from its creation second up to, but not including, its resume second.
TEST(TimedPauseStateView, ActiveOnlyBeforeTheResumeSecond) {
  const testing::TempFolder folder;
  const auto store = recording::load_timed_pause(folder.path() / recording::kTimedPauseFileName);
  EXPECT_EQ(build_timed_pause_state(*store, kNow), (TimedPauseState{false, std::nullopt, std::nullopt, false}));

  // The resume second is taken from the returned pause rather than worked out here, so the
  // boundary checks below hold whatever length the 10 gives.
  auto pause = store->create_timed_pause(recording::kCustomTimedPauseKind, 10, kNow);
  ASSERT_TRUE(pause) << pause.error().message;
  const std::int64_t resumes = pause->resumes_at_unix;
  EXPECT_EQ(build_timed_pause_state(*store, kNow), (TimedPauseState{true, kNow, resumes, false}));
  EXPECT_EQ(build_timed_pause_state(*store, resumes - 1), (TimedPauseState{true, kNow, resumes, false}));
  // A pause whose resume time is the current second has ended.
  EXPECT_EQ(build_timed_pause_state(*store, resumes), (TimedPauseState{false, std::nullopt, std::nullopt, false}));
}

// Loading a broken file still yields a store that the view can read. The pause reads as inactive
// with no times, and only the last flag tells this case from a missing file, where it is false.
TEST(TimedPauseStateView, AnUnreadablePauseFileReadsFailClosed) {
  const testing::TempFolder folder;
  const fs::path path = folder.path() / recording::kTimedPauseFileName;
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // store loads it.
  std::ofstream(path) << "{not json";
  const auto store = recording::load_timed_pause(path);
  EXPECT_EQ(build_timed_pause_state(*store, kNow), (TimedPauseState{false, std::nullopt, std::nullopt, true}));
}

// The folder and the model named inside the marker are separate arguments, so a test can put one
// model's marker in another model's folder. No model.onnx is written, so an installed result rests
// on the marker rather than on the listed file.
void write_marker(const fs::path& speech_folder, std::string_view folder_name, speech::SpeechModelId named) {
  fs::create_directories(speech_folder / std::string(folder_name));
  std::ofstream(speech_folder / std::string(folder_name) / std::string(speech::kModelReadyMarkerName))
      << speech::model_ready_marker_to_json({named, {{"model.onnx", std::string(64, 'a')}}, 1700000000});
}

// The models path is never created, so the catalogue has to cope with a missing folder. The
// selected flag follows the argument alone: the turbo model is selected although it is not
// installed.
TEST(SpeechModelCatalogue, WithoutAModelsFolderListsFourModelsNoneInstalledOneSelected) {
  const testing::TempFolder folder;
  const auto entries = build_speech_model_catalogue(folder.path() / "models" / "speech",
                                                    speech::SpeechModelId::WhisperLargeV3Turbo);
  ASSERT_EQ(entries.size(), 4u);
  // The order matters, since the vectors are compared element by element. The last two values of
  // an entry are installed and selected.
  const std::vector<SpeechModelStatusEntry> expected = {
      {"parakeet-ultra", "Parakeet Ultra", "Fastest local transcription with high accuracy across 25 languages.",
       "25 languages \u00b7 ~600 MB \u00b7 Recommended", false, false},
      {"parakeet-tdt-v3", "Parakeet TDT v3", "NVIDIA's official multilingual Parakeet model for 25 European languages.",
       "25 languages \u00b7 ~600 MB", false, false},
      {"whisper-large-v3-turbo", "Whisper Large v3 Turbo",
       "OpenAI Whisper v3 Turbo for 99 languages including Asian and RTL scripts.", "99 languages \u00b7 ~630 MB", false,
       true},
      {"whisper-large-v3", "Whisper Large v3",
       "Full OpenAI Whisper Large v3 architecture for maximum multilingual accuracy.", "99 languages \u00b7 ~625 MB",
       false, false},
  };
  EXPECT_EQ(entries, expected);
}

TEST(SpeechModelCatalogue, OnlyAMarkerOfTheModelItselfCountsAsInstalled) {
  const testing::TempFolder folder;
  const fs::path speech_folder = folder.path() / "models" / "speech";
  // This is the one folder whose marker parses and names the folder's own model.
  write_marker(speech_folder, "parakeet-tdt-v3", speech::SpeechModelId::ParakeetTdtV3);
  // Another model's marker, a marker that does not parse, and a folder in the marker's place.
  write_marker(speech_folder, "whisper-large-v3-turbo", speech::SpeechModelId::WhisperLargeV3);
  fs::create_directories(speech_folder / "whisper-large-v3");
  std::ofstream(speech_folder / "whisper-large-v3" / std::string(speech::kModelReadyMarkerName)) << "{";
  // A directory bearing the marker's name exists on disk, so a bare existence check would wrongly
  // count this model as installed.
  fs::create_directories(speech_folder / "parakeet-ultra" / std::string(speech::kModelReadyMarkerName));

  const auto entries = build_speech_model_catalogue(speech_folder, speech::SpeechModelId::ParakeetUltra);
  // This must stop the test on a wrong size, because entries[0] is read further down.
  ASSERT_EQ(entries.size(), 4u);
  std::vector<std::pair<std::string, bool>> installed;
  for (const auto& e : entries) installed.emplace_back(e.id, e.installed);
  EXPECT_EQ(installed, (std::vector<std::pair<std::string, bool>>{{"parakeet-ultra", false},
                                                                  {"parakeet-tdt-v3", true},
                                                                  {"whisper-large-v3-turbo", false},
                                                                  {"whisper-large-v3", false}}));
  EXPECT_TRUE(entries[0].selected);
}

}  // namespace
}  // namespace vantrel::records
