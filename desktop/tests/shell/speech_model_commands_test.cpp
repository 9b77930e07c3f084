// The speech models as the UI lists and removes them, over model folders holding ready markers
// from the installer's own writer, a foreign marker, and links where a folder should be.
#include "vantrel/shell/speech_model_commands.hpp"

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "vantrel/speech/speech_engine.hpp"
#include "vantrel/testing/files.hpp"

namespace vantrel::shell {
namespace {

namespace fs = std::filesystem;
using speech::SpeechModelId;

// Both the paths here and the handlers start from the state's data root, so whatever a test plants
// below models() is what the commands list and remove.
class SpeechModels : public testing::ArchiveCommandTest {
 protected:
  fs::path models() const { return speech_models_folder(data_root()); }
  fs::path folder_of(SpeechModelId model) const { return models() / speech::speech_model_id_text(model); }

  // A folder holding the ready marker `marked` names.
  void install(SpeechModelId folder, SpeechModelId marked) {
    // The folder and the name inside the marker are chosen separately: install(ParakeetTdtV3,
    // WhisperLargeV3) fills the first model's folder with a marker that belongs to the second.
    fs::create_directories(folder_of(folder));
    speech::ModelReadyMarker marker;
    marker.model_id = marked;
    // The 64 letters are not computed from the contents of model.onnx, yet the tests below expect
    // such a model to be listed as installed. The listing therefore must not compare the two.
    marker.verified_files = {{"model.onnx", std::string(64, 'a')}};
    marker.verified_at_unix = 1'750'000'000;
    vantrel::testing::put_text(folder_of(folder) / speech::kModelReadyMarkerName,
                               speech::model_ready_marker_to_json(marker));
    vantrel::testing::put_text(folder_of(folder) / "model.onnx", "weights");
  }

  // One flag for each model in listing order: parakeet-ultra, parakeet-tdt-v3,
  // whisper-large-v3-turbo, whisper-large-v3. {false, false, false, true} thus means that only the
  // last one is installed.
  std::vector<bool> installed() const {
    std::vector<bool> out;
    for (const auto& entry : handle_list_speech_models_status(*state_)) out.push_back(entry.installed);
    return out;
  }
};

// The assertion on models() comes first because the fixture must not have made the folder, or the
// listing without one would go untested.
TEST_F(SpeechModels, AllFourAreListedInOrderWithoutAnyModelsFolderOneSelected) {
  ASSERT_FALSE(fs::exists(models()));
  // The selection is written straight into the settings, with nothing installed: a model may be
  // selected and absent at once, which is what index 2 shows below.
  state_->settings.write([](DesktopSettings& s) { s.speech_model = SpeechModelId::WhisperLargeV3Turbo; });
  const auto entries = handle_list_speech_models_status(*state_);
  ASSERT_EQ(entries.size(), 4u);
  const char* ids[] = {"parakeet-ultra", "parakeet-tdt-v3", "whisper-large-v3-turbo", "whisper-large-v3"};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].id, ids[i]);
    EXPECT_FALSE(entries[i].installed);
    EXPECT_EQ(entries[i].selected, i == 2);
  }
  EXPECT_EQ(entries[0].summary, "25 languages \u00b7 ~600 MB \u00b7 Recommended");
  lock();
  EXPECT_EQ(handle_list_speech_models_status(*state_).size(), 4u) << "listed also while locked";
}

TEST_F(SpeechModels, AModelIsInstalledOnlyWithItsOwnReadableMarker) {
  install(SpeechModelId::ParakeetUltra, SpeechModelId::ParakeetUltra);
  install(SpeechModelId::ParakeetTdtV3, SpeechModelId::WhisperLargeV3);  // another model's marker
  // The third model has a folder whose marker does not parse, and the fourth has no folder at all.
  // Both read as not installed, and neither makes the listing fail.
  fs::create_directories(folder_of(SpeechModelId::WhisperLargeV3Turbo));
  vantrel::testing::put_text(folder_of(SpeechModelId::WhisperLargeV3Turbo) / speech::kModelReadyMarkerName,
                             "{not json");
  EXPECT_EQ(installed(), (std::vector<bool>{true, false, false, false}));
}

TEST_F(SpeechModels, RemovingTakesTheWholeFolderAndLeavesEveryOtherModel) {
  install(SpeechModelId::ParakeetUltra, SpeechModelId::ParakeetUltra);
  install(SpeechModelId::WhisperLargeV3, SpeechModelId::WhisperLargeV3);
  fs::create_directories(folder_of(SpeechModelId::ParakeetUltra) / "nested");
  vantrel::testing::put_text(folder_of(SpeechModelId::ParakeetUltra) / "nested" / "part.bin", "x");

  ASSERT_TRUE(handle_remove_speech_model(*state_, SpeechModelId::ParakeetUltra).has_value());
  EXPECT_FALSE(fs::exists(folder_of(SpeechModelId::ParakeetUltra)));
  EXPECT_EQ(installed(), (std::vector<bool>{false, false, false, true}));
  // No test step selects a model here, so this is the selection the state started with. Removing
  // the files of the selected model must not move it to another one.
  EXPECT_EQ(state_->speech_engine.get()->selected_model(), SpeechModelId::ParakeetUltra) << "the selection stays";

  EXPECT_TRUE(handle_remove_speech_model(*state_, SpeechModelId::ParakeetTdtV3).has_value()) << "not installed";
}

TEST_F(SpeechModels, ALinkIsNotAFolderAndNothingBehindItIsRemoved) {
  const fs::path elsewhere = home_.path() / "elsewhere";
  fs::create_directories(elsewhere / "inner");
  vantrel::testing::put_text(elsewhere / "keep.txt", "keep");
  vantrel::testing::put_text(elsewhere / "inner" / "keep.txt", "keep");
  // Making a link does not make its parent folders, so the models folder has to exist before the
  // first link is placed in it.
  fs::create_directories(models());
  // The model's own name is a link; inside another model's folder a link points out.
  fs::create_directory_symlink(elsewhere, folder_of(SpeechModelId::ParakeetUltra));
  install(SpeechModelId::WhisperLargeV3, SpeechModelId::WhisperLargeV3);
  fs::create_directory_symlink(elsewhere / "inner", folder_of(SpeechModelId::WhisperLargeV3) / "inner");
  vantrel::testing::put_text(folder_of(SpeechModelId::ParakeetTdtV3), "a file where a folder would be");

  // Each removal must succeed, whether it meets a link, a plain file, a real folder or nothing at
  // all.
  for (const SpeechModelId model : speech::kSpeechModelIds) {
    EXPECT_TRUE(handle_remove_speech_model(*state_, model).has_value()) << speech::speech_model_id_text(model);
  }
  EXPECT_TRUE(fs::is_symlink(folder_of(SpeechModelId::ParakeetUltra)));
  EXPECT_TRUE(fs::is_regular_file(folder_of(SpeechModelId::ParakeetTdtV3)));
  // symlink_status looks at the name itself. A plain exists() follows links and would call a
  // dangling link absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder_of(SpeechModelId::WhisperLargeV3))));
  EXPECT_EQ(vantrel::testing::file_text(elsewhere / "keep.txt"), "keep");
  EXPECT_EQ(vantrel::testing::file_text(elsewhere / "inner" / "keep.txt"), "keep");
}

TEST_F(SpeechModels, RemovalIsRefusedWhileLocked) {
  install(SpeechModelId::ParakeetUltra, SpeechModelId::ParakeetUltra);
  lock();
  EXPECT_EQ(handle_remove_speech_model(*state_, SpeechModelId::ParakeetUltra).error(), "App Lock is active");
  EXPECT_TRUE(fs::exists(folder_of(SpeechModelId::ParakeetUltra)));
}

TEST_F(SpeechModels, AFolderThatCannotBeRemovedAnswersTheSystemsText) {
  install(SpeechModelId::ParakeetUltra, SpeechModelId::ParakeetUltra);
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser";
  // Deleting an entry needs write permission on the folder that holds it. Read and execute stay,
  // so the folder can still be opened and listed, and the failure comes from the deletion itself.
  fs::permissions(folder_of(SpeechModelId::ParakeetUltra), fs::perms::owner_read | fs::perms::owner_exec);
  const auto removed = handle_remove_speech_model(*state_, SpeechModelId::ParakeetUltra);
  // Given back before the assertions, since a failing ASSERT returns at once and would leave a
  // folder that the fixture's cleanup cannot empty.
  fs::permissions(folder_of(SpeechModelId::ParakeetUltra), fs::perms::owner_all);
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), "Failed removing model: Permission denied (os error 13)");
}

}  // namespace
}  // namespace vantrel::shell
