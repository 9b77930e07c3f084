#pragma once
// The user's settings: the record, its defaults, the file settings.json in the data root, the
// form the UI reads, and the patch through which the UI changes them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/common/json.hpp"
#include "vantrel/common/result.hpp"
#include "vantrel/speech/speech_models.hpp"

namespace vantrel {
class Clock;
}

namespace vantrel::shell {

inline constexpr std::string_view kSettingsFileName = "settings.json";
inline constexpr std::string_view kDefaultTimelineShortcutChord = "Ctrl+Shift+T";
inline constexpr std::string_view kDefaultNoteShortcutChord = "Ctrl+Alt+N";
inline constexpr std::string_view kDefaultAppearance = "system";
inline constexpr std::string_view kDefaultLogLevel = "normal";

// Field order is the key order of every JSON form (camelCase keys of the same names).
struct DesktopSettings {
  std::string recording_mode = "active";
  std::string recording_quality = "standard";
  std::string battery_saver_policy = "throttleOnBattery";
  std::optional<std::uint32_t> storage_cap_gb;
  bool onboarding_complete = false;
  speech::SpeechModelId speech_model = speech::SpeechModelId::ParakeetUltra;
  bool timeline_shortcut_enabled = true;
  bool note_shortcut_enabled = true;
  std::string timeline_shortcut_chord{kDefaultTimelineShortcutChord};
  std::string note_shortcut_chord{kDefaultNoteShortcutChord};
  std::vector<std::string> permanent_exclusions;
  std::string appearance{kDefaultAppearance};
  std::optional<std::uint32_t> retention_days;
  bool launch_at_login = false;
  bool auto_check_updates = true;
  std::string log_level{kDefaultLogLevel};
  bool guided_tour_completed = false;
  bool battery_banner_dismissed = false;

  friend bool operator==(const DesktopSettings&, const DesktopSettings&) = default;
};

// settings.json: one object (keys in any order, unknown keys skipped) or the eighteen values as
// an array in field order. A missing required key, a wrong type, a repeated key or a malformed
// document rejects the whole text; the error says why.
Result<DesktopSettings, json::JsonError> deserialize_desktop_settings(std::string_view text);

// The compact object the UI receives, as text and into a writer.
std::string serialize_desktop_settings(const DesktopSettings& settings);
void write_json(json::Writer& out, const DesktopSettings& settings);
// The file's text: two-space indentation, one key a line, no line break after the last brace.
std::string settings_file_text(const DesktopSettings& settings);

// Replaces settings.json in `data_root` atomically (owner-only); the error is the file
// operation's text.
Result<void, std::string> persist_settings(const DesktopSettings& settings, const std::filesystem::path& data_root);

// What start-up makes of settings.json. A file that was there but could not be used leaves a
// note for the log; a rejected file's bytes are kept beside it first, so the next persist
// cannot lose the user's settings unseen.
struct LoadedSettings {
  DesktopSettings settings;
  std::optional<std::string> warning;
};
LoadedSettings load_settings_file(const std::filesystem::path& data_root, Clock& clock);

// A change of settings sent by the UI: every field optional. For the two limits the outer
// optional says whether the key was given, the inner one the new limit (none: no limit).
struct RecordingSettingsPatch {
  std::optional<std::string> recording_mode;
  std::optional<std::string> recording_quality;
  std::optional<std::string> battery_saver_policy;
  std::optional<std::optional<std::uint32_t>> storage_cap_gb;
  std::optional<speech::SpeechModelId> speech_model;
  std::optional<bool> timeline_shortcut_enabled;
  std::optional<bool> note_shortcut_enabled;
  std::optional<std::string> timeline_shortcut_chord;
  std::optional<std::string> note_shortcut_chord;
  std::optional<std::string> appearance;
  std::optional<std::optional<std::uint32_t>> retention_days;
  std::optional<bool> launch_at_login;
  std::optional<bool> auto_check_updates;
  std::optional<std::string> log_level;
  std::optional<bool> guided_tour_completed;
  std::optional<bool> battery_banner_dismissed;

  friend bool operator==(const RecordingSettingsPatch&, const RecordingSettingsPatch&) = default;
};

// The argument `patch`: an object only. Null leaves a field unchanged, except for the two
// limits, where it clears them; keys outside the patch are skipped.
Result<RecordingSettingsPatch, json::JsonError> read_recording_settings_patch(const json::Value& patch);

}  // namespace vantrel::shell
