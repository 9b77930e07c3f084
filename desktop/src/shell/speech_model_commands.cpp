#include "vantrel/shell/speech_model_commands.hpp"

#include <system_error>

#include "vantrel/common/files.hpp"
#include "vantrel/shell/app_lock.hpp"

namespace vantrel::shell {

namespace fs = std::filesystem;

fs::path speech_models_folder(const fs::path& data_root) { return data_root / "models" / "speech"; }

std::vector<records::SpeechModelStatusEntry> handle_list_speech_models_status(const DesktopAppState& state) {
  const fs::path folder = speech_models_folder(state.data_root.get());
  const speech::SpeechModelId selected = state.settings.read([](const DesktopSettings& s) { return s.speech_model; });
  return records::build_speech_model_catalogue(folder, selected);
}

Result<void, std::string> handle_remove_speech_model(const DesktopAppState& state, speech::SpeechModelId model) {
  if (auto unlocked = refuse_while_app_locked(state); !unlocked) return fail(std::move(unlocked.error()));
  const fs::path folder = speech_models_folder(state.data_root.get()) / speech::speech_model_id_text(model);
  std::error_code error;
  // symlink_status: a link to a folder is a link, and stays.
  if (!fs::is_directory(fs::symlink_status(folder, error))) return {};
  // Removes entries relative to their open parent folders and never descends through a link,
  // also one planted while it runs.
  fs::remove_all(folder, error);
  if (error) return fail("Failed removing model: " + os_error_text(error.value()));
  return {};
}

}  // namespace vantrel::shell
