#include "vantrel/shell/settings.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <variant>

#include <fmt/format.h>

#include "vantrel/common/clock.hpp"
#include "vantrel/common/crypto.hpp"
#include "vantrel/common/files.hpp"

namespace vantrel::shell {

namespace {
namespace fs = std::filesystem;

constexpr std::uint64_t kMaxSettingsBytes = 16u << 20;
constexpr int kRejectedCopyAttempts = 100;

// Where each key of settings.json lands in the record, in field order.
using TextField = std::string DesktopSettings::*;
using FlagField = bool DesktopSettings::*;
using LimitField = std::optional<std::uint32_t> DesktopSettings::*;
struct SpeechModelField {};
struct ExclusionsField {};
using SettingsTarget = std::variant<TextField, FlagField, LimitField, SpeechModelField, ExclusionsField>;

struct SettingsField {
  std::string_view key;
  SettingsTarget target;
  bool required;
};

const std::array<SettingsField, 18> kSettingsFields = {{
    {"recordingMode", &DesktopSettings::recording_mode, true},
    {"recordingQuality", &DesktopSettings::recording_quality, true},
    {"batterySaverPolicy", &DesktopSettings::battery_saver_policy, true},
    {"storageCapGb", &DesktopSettings::storage_cap_gb, false},
    {"onboardingComplete", &DesktopSettings::onboarding_complete, true},
    {"speechModel", SpeechModelField{}, true},
    {"timelineShortcutEnabled", &DesktopSettings::timeline_shortcut_enabled, true},
    {"noteShortcutEnabled", &DesktopSettings::note_shortcut_enabled, true},
    {"timelineShortcutChord", &DesktopSettings::timeline_shortcut_chord, false},
    {"noteShortcutChord", &DesktopSettings::note_shortcut_chord, false},
    {"permanentExclusions", ExclusionsField{}, true},
    {"appearance", &DesktopSettings::appearance, false},
    {"retentionDays", &DesktopSettings::retention_days, false},
    {"launchAtLogin", &DesktopSettings::launch_at_login, false},
    {"autoCheckUpdates", &DesktopSettings::auto_check_updates, false},
    {"logLevel", &DesktopSettings::log_level, false},
    {"guidedTourCompleted", &DesktopSettings::guided_tour_completed, false},
    {"batteryBannerDismissed", &DesktopSettings::battery_banner_dismissed, false},
}};

// The same for the patch, which lacks onboardingComplete and permanentExclusions.
using Patch = RecordingSettingsPatch;
using PatchText = std::optional<std::string> Patch::*;
using PatchFlag = std::optional<bool> Patch::*;
using PatchLimit = std::optional<std::optional<std::uint32_t>> Patch::*;
struct PatchSpeechModel {};
using PatchTarget = std::variant<PatchText, PatchFlag, PatchLimit, PatchSpeechModel>;

struct PatchField {
  std::string_view key;
  PatchTarget target;
};

const std::array<PatchField, 16> kPatchFields = {{
    {"recordingMode", &Patch::recording_mode},
    {"recordingQuality", &Patch::recording_quality},
    {"batterySaverPolicy", &Patch::battery_saver_policy},
    {"storageCapGb", &Patch::storage_cap_gb},
    {"speechModel", PatchSpeechModel{}},
    {"timelineShortcutEnabled", &Patch::timeline_shortcut_enabled},
    {"noteShortcutEnabled", &Patch::note_shortcut_enabled},
    {"timelineShortcutChord", &Patch::timeline_shortcut_chord},
    {"noteShortcutChord", &Patch::note_shortcut_chord},
    {"appearance", &Patch::appearance},
    {"retentionDays", &Patch::retention_days},
    {"launchAtLogin", &Patch::launch_at_login},
    {"autoCheckUpdates", &Patch::auto_check_updates},
    {"logLevel", &Patch::log_level},
    {"guidedTourCompleted", &Patch::guided_tour_completed},
    {"batteryBannerDismissed", &Patch::battery_banner_dismissed},
}};

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// A limit: a whole number 0..4294967295 without fraction or exponent.
Result<std::uint32_t, json::JsonError> read_limit(const json::Value& value, std::string_view key) {
  auto number = json::read_u64(value, key, UINT32_MAX);
  if (!number) return fail(number.error());
  return static_cast<std::uint32_t>(*number);
}

Result<void, json::JsonError> read_settings_field(const json::Value& value, const SettingsField& field,
                                                  DesktopSettings& out) {
  const std::string_view key = field.key;
  return std::visit(
      Overloaded{
          [&](TextField member) -> Result<void, json::JsonError> {
            auto text = json::read_string(value, key);
            if (!text) return fail(text.error());
            out.*member = std::move(*text);
            return {};
          },
          [&](FlagField member) -> Result<void, json::JsonError> {
            auto flag = json::read_bool(value, key);
            if (!flag) return fail(flag.error());
            out.*member = *flag;
            return {};
          },
          [&](LimitField member) -> Result<void, json::JsonError> {
            if (value.is_null()) {
              out.*member = std::nullopt;
              return {};
            }
            auto limit = read_limit(value, key);
            if (!limit) return fail(limit.error());
            out.*member = *limit;
            return {};
          },
          [&](SpeechModelField) -> Result<void, json::JsonError> {
            auto model = speech::read_speech_model_id(value, key);
            if (!model) return fail(model.error());
            out.speech_model = *model;
            return {};
          },
          [&](ExclusionsField) -> Result<void, json::JsonError> {
            if (!value.is_array()) return fail(json::JsonError{fmt::format("`{}`: expected an array of strings", key)});
            std::vector<std::string> ids;
            for (const json::Value& item : value.items()) {
              auto id = json::read_string(item, key);
              if (!id) return fail(id.error());
              ids.push_back(std::move(*id));
            }
            out.permanent_exclusions = std::move(ids);
            return {};
          },
      },
      field.target);
}

void write_settings_field(json::Writer& out, const SettingsField& field, const DesktopSettings& settings) {
  out.key(field.key);
  std::visit(Overloaded{
                 [&](TextField member) { out.value(settings.*member); },
                 [&](FlagField member) { out.value(settings.*member); },
                 [&](LimitField member) {
                   if (const auto& limit = settings.*member) {
                     out.value(static_cast<std::uint64_t>(*limit));
                   } else {
                     out.null();
                   }
                 },
                 [&](SpeechModelField) { out.value(speech::speech_model_id_text(settings.speech_model)); },
                 [&](ExclusionsField) {
                   out.begin_array();
                   for (const std::string& id : settings.permanent_exclusions) out.value(id);
                   out.end_array();
                 },
             },
             field.target);
}

void write_settings_object(json::Writer& out, const DesktopSettings& settings) {
  out.begin_object();
  for (const SettingsField& field : kSettingsFields) write_settings_field(out, field, settings);
  out.end_object();
}

std::string write_settings(const DesktopSettings& settings, int indent) {
  json::Writer out(indent);
  write_settings_object(out, settings);
  return out.take();
}

Result<void, json::JsonError> read_patch_field(const json::Value& value, const PatchField& field, Patch& out) {
  const std::string_view key = field.key;
  return std::visit(
      Overloaded{
          [&](PatchText member) -> Result<void, json::JsonError> {
            if (value.is_null()) return {};
            auto text = json::read_string(value, key);
            if (!text) return fail(text.error());
            out.*member = std::move(*text);
            return {};
          },
          [&](PatchFlag member) -> Result<void, json::JsonError> {
            if (value.is_null()) return {};
            auto flag = json::read_bool(value, key);
            if (!flag) return fail(flag.error());
            out.*member = *flag;
            return {};
          },
          [&](PatchLimit member) -> Result<void, json::JsonError> {
            if (value.is_null()) {
              out.*member = std::optional<std::uint32_t>();
              return {};
            }
            auto limit = read_limit(value, key);
            if (!limit) return fail(limit.error());
            out.*member = std::optional<std::uint32_t>(*limit);
            return {};
          },
          [&](PatchSpeechModel) -> Result<void, json::JsonError> {
            if (value.is_null()) return {};
            auto model = speech::read_speech_model_id(value, key);
            if (!model) return fail(model.error());
            out.speech_model = *model;
            return {};
          },
      },
      field.target);
}

// "settings.rejected-<UTC time>.json" beside settings.json, made new by `place` (never replacing
// a file, a later name on a clash).
template <typename Place>
Result<fs::path, std::string> keep_rejected_settings(const fs::path& data_root, Clock& clock, Place&& place) {
  const std::time_t now = static_cast<std::time_t>(clock.unix_seconds_whole());
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  const std::string stamp = fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                                        utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string last_error;
  for (int attempt = 1; attempt <= kRejectedCopyAttempts; ++attempt) {
    const std::string suffix = attempt == 1 ? "" : fmt::format("-{}", attempt);
    const fs::path copy = data_root / fmt::format("settings.rejected-{}{}.json", stamp, suffix);
    const Result<void, FileError> placed = place(copy);
    if (placed) return copy;
    last_error = placed.error().message;
    if (placed.error().os_error != EEXIST) break;
  }
  return fail(std::move(last_error));
}

// A file that cannot be read is moved aside whole, so the next save cannot replace it.
Result<void, FileError> move_aside(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int error = errno;
  return fail(FileError{fmt::format("moving {} to {}: {}", from.string(), to.string(), std::strerror(error)), error});
}

}  // namespace

Result<DesktopSettings, json::JsonError> deserialize_desktop_settings(std::string_view text) {
  auto document = json::parse_strict(text);
  if (!document) return fail(document.error());
  if (!document->is_object() && !document->is_array()) {
    return fail(json::JsonError{"settings must be a JSON object or an array of the eighteen values"});
  }
  static const std::array<std::string_view, 18> kNames = [] {
    std::array<std::string_view, 18> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = kSettingsFields[i].key;
    return names;
  }();
  auto slots = json::record_fields(*document, kNames, kNames.size());
  if (!slots) return fail(slots.error());
  DesktopSettings settings;
  for (std::size_t i = 0; i < kSettingsFields.size(); ++i) {
    const SettingsField& field = kSettingsFields[i];
    const json::Value* value = (*slots)[i];
    if (value == nullptr) {
      if (field.required) return fail(json::JsonError{fmt::format("missing field `{}`", field.key)});
      continue;
    }
    if (auto read = read_settings_field(*value, field, settings); !read) return fail(read.error());
  }
  return settings;
}

std::string serialize_desktop_settings(const DesktopSettings& settings) { return write_settings(settings, -1); }

void write_json(json::Writer& out, const DesktopSettings& settings) { write_settings_object(out, settings); }

std::string settings_file_text(const DesktopSettings& settings) { return write_settings(settings, 2); }

Result<void, std::string> persist_settings(const DesktopSettings& settings, const fs::path& data_root) {
  auto written = write_file_atomically(data_root / kSettingsFileName, settings_file_text(settings), 0600);
  if (!written) return fail(written.error().message);
  return {};
}

LoadedSettings load_settings_file(const fs::path& data_root, Clock& clock) {
  const fs::path path = data_root / kSettingsFileName;
  auto bytes = read_file_bytes(path, kMaxSettingsBytes, LinkPolicy::Follow);
  if (!bytes) {
    if (bytes.error().os_error == ENOENT) return {};
    const std::string unreadable = "settings.json unreadable (" + bytes.error().message + "); ";
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(path, ec))) return {DesktopSettings{}, unreadable + "using default settings"};
    auto moved = keep_rejected_settings(data_root, clock, [&](const fs::path& to) { return move_aside(path, to); });
    const std::string kept = moved ? "it is kept as " + moved->string() : "keeping it failed: " + moved.error();
    return {DesktopSettings{}, unreadable + kept + "; using default settings"};
  }
  auto settings = deserialize_desktop_settings(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (settings) return {std::move(*settings), std::nullopt};
  auto copy = keep_rejected_settings(data_root, clock, [&](const fs::path& to) { return write_new_file(to, *bytes, 0600); });
  const std::string kept = copy ? "its bytes are kept in " + copy->string() : "keeping its bytes failed: " + copy.error();
  return {DesktopSettings{}, "settings.json rejected (" + settings.error().message + "); " + kept + "; using default settings"};
}

Result<RecordingSettingsPatch, json::JsonError> read_recording_settings_patch(const json::Value& patch) {
  if (!patch.is_object()) return fail(json::JsonError{"expected a JSON object"});
  RecordingSettingsPatch out;
  for (const PatchField& field : kPatchFields) {
    const json::Value* value = patch.find(field.key);
    if (value == nullptr) continue;
    if (auto read = read_patch_field(*value, field, out); !read) return fail(read.error());
  }
  return out;
}

}  // namespace vantrel::shell
