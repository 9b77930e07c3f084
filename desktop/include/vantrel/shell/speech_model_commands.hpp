#pragma once
// The speech models as the UI manages them: the four listed with what is installed and
// selected, and an installed model's folder removed.

#include <filesystem>
#include <string>
#include <vector>

#include "vantrel/common/result.hpp"
#include "vantrel/records/speech.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/speech/speech_models.hpp"

namespace vantrel::shell {

// "models" then "speech" in the data root; a model's folder in it is named by the model's id.
std::filesystem::path speech_models_folder(const std::filesystem::path& data_root);

// list_speech_models_status: the four models in catalogue order, answered also while the app
// lock is engaged; a missing or unreadable ready marker reads as not installed.
std::vector<records::SpeechModelStatusEntry> handle_list_speech_models_status(const DesktopAppState& state);

// remove_speech_model: refused while the app lock is engaged. A model folder that is absent,
// not a folder, or a link (which is not a folder) is left alone and answers success; a folder is
// removed with everything in it, never following a link inside. The selection and a loaded
// model stay as they are. The error is "Failed removing model: " and the system's text.
Result<void, std::string> handle_remove_speech_model(const DesktopAppState& state, speech::SpeechModelId model);

}  // namespace vantrel::shell
