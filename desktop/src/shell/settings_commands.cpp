#include "vantrel/shell/settings_commands.hpp"

#include <array>

#include "runtime_link.hpp"
#include "vantrel/common/logging.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/platform/startup_registration.hpp"
#include "vantrel/shell/app_lock.hpp"
#include "vantrel/shell/recording_pause.hpp"
#include "vantrel/shell/runtime_snapshot.hpp"
#include "vantrel/speech/speech_engine.hpp"
#include "vantrel/updater/update_check.hpp"

namespace vantrel::shell {

namespace {

constexpr std::array<std::string_view, 3> kAppearances = {"dark", "light", "system"};
constexpr std::array<std::string_view, 4> kLogLevels = {"debug", "trace", "warning", "normal"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& choices, std::string_view text) {
  for (std::string_view choice : choices) {
    if (choice == text) return true;
  }
  return false;
}

// A chord given blank keeps the old one; it is parsed only when shortcuts are registered.
void replace_chord(std::string& chord, const std::optional<std::string>& given) {
  if (!given) return;
  const std::string_view trimmed = trim_white_space(*given);
  if (!trimmed.empty()) chord = std::string(trimmed);
}

Result<void, std::string> register_start_at_login(bool enable) {
  const std::optional<std::filesystem::path> program = updater::program_to_start(updater::install_facts_of_this_process());
  if (enable && !program) return fail(std::string("start at login: the running program's path is unknown"));
  return platform::set_startup_registration(enable, program.value_or(std::filesystem::path()));
}

// Steps 3 and 4 under the settings lock: the fields in their fixed order, then the file.
Result<DesktopSettings, std::string> apply_patch(DesktopAppState& state, DesktopSettings& s,
                                                 const RecordingSettingsPatch& patch,
                                                 const std::filesystem::path& data_root) {
  if (patch.recording_mode) s.recording_mode = *patch.recording_mode;
  if (patch.recording_quality) s.recording_quality = *patch.recording_quality;
  if (patch.battery_saver_policy) s.battery_saver_policy = *patch.battery_saver_policy;
  if (patch.storage_cap_gb) s.storage_cap_gb = *patch.storage_cap_gb;
  if (patch.speech_model) {
    s.speech_model = *patch.speech_model;
    state.speech_engine.read([&](const std::shared_ptr<speech::SpeechEngine>& engine) {
      if (engine) engine->select_speech_model(*patch.speech_model);
    });
  }
  if (patch.timeline_shortcut_enabled) s.timeline_shortcut_enabled = *patch.timeline_shortcut_enabled;
  if (patch.note_shortcut_enabled) s.note_shortcut_enabled = *patch.note_shortcut_enabled;
  replace_chord(s.timeline_shortcut_chord, patch.timeline_shortcut_chord);
  replace_chord(s.note_shortcut_chord, patch.note_shortcut_chord);
  if (patch.appearance && one_of(kAppearances, *patch.appearance)) s.appearance = *patch.appearance;
  if (patch.retention_days) s.retention_days = *patch.retention_days;
  if (patch.launch_at_login) {
    if (auto registered = register_start_at_login(*patch.launch_at_login); !registered) {
      return fail(registered.error());
    }
    s.launch_at_login = *patch.launch_at_login;
  }
  if (patch.auto_check_updates) s.auto_check_updates = *patch.auto_check_updates;
  if (patch.log_level) {
    const std::string level = ascii_lowercase(trim_white_space(*patch.log_level));
    if (one_of(kLogLevels, level)) {
      s.log_level = level;
      if (state.logger) state.logger->set_threshold(parse_log_level(level));
    }
  }
  if (patch.guided_tour_completed) s.guided_tour_completed = *patch.guided_tour_completed;
  if (patch.battery_banner_dismissed) s.battery_banner_dismissed = *patch.battery_banner_dismissed;
  if (auto persisted = persist_settings(s, data_root); !persisted) return fail(persisted.error());
  return s;
}

}  // namespace

DesktopSettings handle_get_settings_state(const DesktopAppState& state) { return state.settings.get(); }

Result<DesktopSettings, std::string> handle_update_recording_settings(DesktopAppState& state,
                                                                      const RecordingSettingsPatch& patch) {
  if (auto allowed = refuse_while_app_locked(state); !allowed) return fail(allowed.error());
  const std::filesystem::path data_root = state.data_root.get();
  auto updated =
      state.settings.write([&](DesktopSettings& settings) { return apply_patch(state, settings, patch, data_root); });
  if (!updated) return updated;
  // With the settings lock released: the runtime takes its own locks.
  apply_settings_to_live_runtime(state, *updated);
  return updated;
}

Result<records::RuntimeContractSnapshot, std::string> mark_onboarding_complete(DesktopAppState& state, bool complete) {
  const std::filesystem::path data_root = state.data_root.get();
  auto persisted = state.settings.write([&](DesktopSettings& settings) {
    settings.onboarding_complete = complete;
    return persist_settings(settings, data_root);
  });
  if (!persisted) return fail(persisted.error());
  (void)state.recording_gate.set_onboarded(state.clock.unix_seconds_whole(), complete);
  reconcile_capture_after_change(state);
  return build_runtime_contract_snapshot(state);
}

Result<records::RuntimeContractSnapshot, std::string> handle_set_onboarding_complete(Host* host, DesktopAppState& state,
                                                                                     bool complete) {
  auto snapshot = mark_onboarding_complete(state, complete);
  if (snapshot) emit_runtime_state_changed(host);
  return snapshot;
}

}  // namespace vantrel::shell
