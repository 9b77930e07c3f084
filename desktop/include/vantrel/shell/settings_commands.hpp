#pragma once
// The settings as the UI reads and changes them: a patch applied field by field, written to
// settings.json and passed on to start at login, the log, the speech engine, the recording
// runtime and the global shortcuts; and the end of onboarding.

#include <string>

#include "vantrel/common/result.hpp"
#include "vantrel/records/state.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/shell/host.hpp"
#include "vantrel/shell/settings.hpp"

namespace vantrel::shell {

// get_settings_state: a copy.
DesktopSettings handle_get_settings_state(const DesktopAppState& state);

// update_recording_settings: "App Lock is active" while locked (nothing changed); otherwise the
// new settings. A failed start-at-login change or file write answers its text; the fields
// applied before it stay in memory and settings.json is not written.
Result<DesktopSettings, std::string> handle_update_recording_settings(DesktopAppState& state,
                                                                      const RecordingSettingsPatch& patch);

// Stores the onboarding flag (false is accepted like true), tells the gate and answers a fresh
// snapshot; a failed file write answers its text with the flag kept in memory.
Result<records::RuntimeContractSnapshot, std::string> mark_onboarding_complete(DesktopAppState& state, bool complete);
// set_onboarding_complete: the same, and the event after a success.
Result<records::RuntimeContractSnapshot, std::string> handle_set_onboarding_complete(Host* host, DesktopAppState& state,
                                                                                     bool complete);

}  // namespace vantrel::shell
