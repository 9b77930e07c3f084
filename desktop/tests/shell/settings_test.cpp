/*
 * Pins down the text forms of the desktop settings and how they are stored. Golden files fix the
 * exact bytes of the settings file, and the same texts, edited key by key, show which files the
 * reader accepts and which it rejects. Patches are read by looser rules in which a missing key, a
 * null and a value can mean three different things. The remaining tests work on temporary folders:
 * saving replaces the file as a whole, and loading falls back to defaults with a warning, keeping
 * the user's bytes under a dated name where it can.
 */
#include "vantrel/shell/settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "vantrel/common/clock.hpp"
#include "vantrel/testing/file_size_cap.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::shell {
namespace {
namespace fs = std::filesystem;
using speech::SpeechModelId;

// Golden files are read from the source tree, so the tests do not depend on the working directory.
std::string golden(const std::string& name) {
  return vantrel::testing::file_text(fs::path(VANTREL_SOURCE_DIR) / "desktop/tests/shell/goldens" / name);
}

// Every field away from its default, so a field written or read in the wrong place shows.
DesktopSettings customised(std::vector<std::string> exclusions) {
  DesktopSettings s;
  s.recording_mode = "slow";
  s.recording_quality = "high";
  s.battery_saver_policy = "off";
  s.storage_cap_gb = 20;
  s.onboarding_complete = true;
  s.speech_model = SpeechModelId::WhisperLargeV3;
  s.timeline_shortcut_enabled = false;
  s.timeline_shortcut_chord = "Ctrl+Alt+T";
  // The caller chooses the exclusions, because the file's layout differs for an empty, a one-item
  // and a longer list.
  s.permanent_exclusions = std::move(exclusions);
  s.appearance = "dark";
  s.retention_days = 30;
  s.launch_at_login = true;
  s.auto_check_updates = false;
  s.log_level = "debug";
  s.guided_tour_completed = true;
  s.battery_banner_dismissed = true;
  return s;
}

TEST(SettingsFile, WritesTheGoldenFilesAndReadsThemBack) {
  struct Case {
    const char* golden;
    DesktopSettings settings;
  };
  // The last case holds quotation marks and a two-byte UTF-8 letter, so escaping and non-ASCII
  // text are checked as well as the list's layout.
  const Case cases[] = {
      {"settings-defaults.json", DesktopSettings{}},
      {"settings-no-exclusions.json", customised({})},
      {"settings-one-exclusion.json", customised({"exe:bank-client"})},
      {"settings-two-exclusions.json", customised({"exe:bank-client", "exe:notes \"\xc3\xbc\""})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    const std::string text = golden(c.golden);
    // Stops at an empty golden, so that a fixture without content is reported as such and not as a
    // difference in the writer.
    ASSERT_FALSE(text.empty());
    // Writing is compared byte for byte. The same text is then read back, so a writer and a reader
    // that share a mistake still fail against the golden.
    EXPECT_EQ(settings_file_text(c.settings), text);
    const auto read = deserialize_desktop_settings(text);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, c.settings);
  }
}

// Builds a settings object from the defaults' golden with one key's line replaced or removed.
std::string defaults_with(const std::string& key, const std::optional<std::string>& value) {
  std::string text = golden("settings-defaults.json");
  // The leading line break and two spaces tie the match to a key at the start of a top-level line.
  // The same word inside a value or deeper in the object is not found.
  const std::string marker = "\n  \"" + key + "\": ";
  const std::size_t at = text.find(marker);
  EXPECT_NE(at, std::string::npos) << key;
  // The search starts one past the match because the marker itself begins with a line break. The
  // value must therefore fit on one line.
  const std::size_t end = text.find('\n', at + 1);
  std::string line = text.substr(at, end - at);
  // A line without a closing comma is the object's last, and removing it needs the extra step
  // below.
  const bool comma = line.back() == ',';
  if (value) {
    // The comma is put back so the text stays valid JSON: "storageCapGb" with "20.0" becomes a
    // line ending in 20.0 and a comma. The value is inserted as raw JSON, so strings must bring
    // their own quotation marks.
    text.replace(at, end - at, marker + *value + (comma ? "," : ""));
  } else if (comma) {
    // The span starts at the line break, so the whole line goes and no blank line remains.
    text.erase(at, end - at);
  } else {
    // The last key: drop the comma that ends the line before it.
    text.erase(at, end - at);
    // After the erase, this position holds what followed the removed line, so the nearest comma at
    // or before it is the one that ended the previous line.
    text.erase(text.rfind(',', at), 1);
  }
  return text;
}

// A file is read strictly: required keys must be present, names and model ids match in their exact
// case, and nothing but white space may follow the object. Optional keys fall back to their
// defaults, and unknown keys are passed over.
TEST(SettingsFile, ReadingRulesFromTheRecordsTable) {
  using Check = std::function<bool(const DesktopSettings&)>;
  struct Case {
    const char* name;
    std::string text;
    // When present, this is run on the settings that were read, so acceptance alone is not enough
    // to pass.
    std::optional<Check> accepted;  // none: the file is rejected
  };
  const auto is_default = [](const DesktopSettings& s) { return s == DesktopSettings{}; };
  // Whole numbers must be written as such: 20.0 and 2e1 are refused although both equal 20. The
  // range is that of 32 unsigned bits, so 4294967295 is accepted and 4294967296 is not. The
  // "extra" case slips a second key in behind the value of appearance, and the repeated key case
  // puts logLevel in front of an object that already has it.
  const Case cases[] = {
      {"no recordingMode", defaults_with("recordingMode", std::nullopt), std::nullopt},
      {"no onboardingComplete", defaults_with("onboardingComplete", std::nullopt), std::nullopt},
      {"no speechModel", defaults_with("speechModel", std::nullopt), std::nullopt},
      {"no permanentExclusions", defaults_with("permanentExclusions", std::nullopt), std::nullopt},
      {"unknown speech model", defaults_with("speechModel", "\"whisper-tiny\""), std::nullopt},
      {"speech model in another case", defaults_with("speechModel", "\"Parakeet-Ultra\""), std::nullopt},
      {"key in lower case", [] {
         std::string t = golden("settings-defaults.json");
         // Changes the first occurrence, which is 13 characters long, to another case. The reader
         // then sees an unknown key, and the required one is missing.
         t.replace(t.find("recordingMode"), 13, "recordingmode");
         return t;
       }(), std::nullopt},
      {"appearance null", defaults_with("appearance", "null"), std::nullopt},
      {"launchAtLogin as text", defaults_with("launchAtLogin", "\"true\""), std::nullopt},
      {"exclusion not a string", defaults_with("permanentExclusions", "[\"exe:a\", 3]"), std::nullopt},
      {"storage cap 20.0", defaults_with("storageCapGb", "20.0"), std::nullopt},
      {"storage cap 2e1", defaults_with("storageCapGb", "2e1"), std::nullopt},
      {"storage cap -1", defaults_with("storageCapGb", "-1"), std::nullopt},
      {"storage cap 4294967296", defaults_with("storageCapGb", "4294967296"), std::nullopt},
      {"repeated key", "{\"logLevel\": \"debug\"," + golden("settings-defaults.json").substr(1), std::nullopt},
      {"trailing text", golden("settings-defaults.json") + " x", std::nullopt},
      {"not an object", "\"settings\"", std::nullopt},
      {"null", "null", std::nullopt},
      {"empty file", "", std::nullopt},
      {"storage cap 4294967295", defaults_with("storageCapGb", "4294967295"),
       Check([](const DesktopSettings& s) { return s.storage_cap_gb == 4294967295u; })},
      {"retentionDays null", defaults_with("retentionDays", "null"), Check(is_default)},
      {"unknown key kept out", defaults_with("appearance", "\"light\", \"extra\": {\"deep\": [1, {\"x\": null}]}"),
       Check([](const DesktopSettings& s) { return s.appearance == "light"; })},
      {"without appearance and logLevel", defaults_with("logLevel", std::nullopt), Check(is_default)},
      {"trailing white space", golden("settings-defaults.json") + " \r\n\t", Check(is_default)},
      {"only the eight required keys",
       R"({"recordingMode":"passive","recordingQuality":"native","batterySaverPolicy":"off",)"
       R"("onboardingComplete":true,"speechModel":"parakeet-tdt-v3","timelineShortcutEnabled":false,)"
       R"("noteShortcutEnabled":false,"permanentExclusions":["exe:x"]})",
       Check([](const DesktopSettings& s) {
         // Starts from the defaults and sets only the eight keys given, so the ten fields left out
         // must have been filled with their default values.
         DesktopSettings expected;
         expected.recording_mode = "passive";
         expected.recording_quality = "native";
         expected.battery_saver_policy = "off";
         expected.onboarding_complete = true;
         expected.speech_model = SpeechModelId::ParakeetTdtV3;
         expected.timeline_shortcut_enabled = false;
         expected.note_shortcut_enabled = false;
         expected.permanent_exclusions = {"exe:x"};
         return s == expected;
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = deserialize_desktop_settings(c.text);
    if (!c.accepted) {
      // A rejected text has no settings to check, so the case ends here.
      EXPECT_FALSE(read);
      continue;
    }
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_TRUE((*c.accepted)(*read));
  }
  // Error texts reach the user through the load warning, so they must help: a missing key is
  // named, and an unknown model is answered with the ids that are accepted.
  const auto missing = deserialize_desktop_settings(defaults_with("recordingMode", std::nullopt));
  EXPECT_EQ(missing.error().message, "missing field `recordingMode`");
  const auto unknown = deserialize_desktop_settings(defaults_with("speechModel", "\"whisper-tiny\""));
  EXPECT_NE(unknown.error().message.find("parakeet-ultra"), std::string::npos) << unknown.error().message;
}

// The array form has no names, so position alone decides which field a value lands in, and the
// length must match exactly.
TEST(SettingsFile, ReadsTheEighteenValuesAsAnArrayInFieldOrder) {
  // The eighth and tenth values, true and "Ctrl+Alt+N", belong to the note shortcut, which
  // customised() leaves at its defaults. The exclusions take one position as a nested list.
  const std::string values =
      R"("slow","high","off",20,true,"whisper-large-v3",false,true,"Ctrl+Alt+T","Ctrl+Alt+N",)"
      R"(["exe:bank-client"],"dark",30,true,false,"debug",true,true)";
  const auto read = deserialize_desktop_settings("[" + values + "]");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, customised({"exe:bank-client"}));
  // Cutting at the last comma drops the final flag and leaves seventeen values.
  EXPECT_FALSE(deserialize_desktop_settings("[" + values.substr(0, values.rfind(',')) + "]")) << "seventeen values";
  EXPECT_FALSE(deserialize_desktop_settings("[" + values + ",true]")) << "nineteen values";
  // Swaps the first two values for null and "high" and goes on from "off", so the count stays at
  // eighteen and only the null can be the reason for refusal.
  EXPECT_FALSE(deserialize_desktop_settings("[" + std::string(R"(null,"high")") + values.substr(values.find(",\"off\"")) +
                                            "]"))
      << "a required value as null";
}

TEST(SettingsFile, TheUiFormIsCompactInFieldOrder) {
  // Unlike the file, this form has no line breaks or indentation. Cleared limits are written as
  // null and are not left out.
  EXPECT_EQ(serialize_desktop_settings(DesktopSettings{}),
            R"({"recordingMode":"active","recordingQuality":"standard","batterySaverPolicy":"throttleOnBattery",)"
            R"("storageCapGb":null,"onboardingComplete":false,"speechModel":"parakeet-ultra",)"
            R"("timelineShortcutEnabled":true,"noteShortcutEnabled":true,"timelineShortcutChord":"Ctrl+Shift+T",)"
            R"("noteShortcutChord":"Ctrl+Alt+N","permanentExclusions":[],"appearance":"system",)"
            R"("retentionDays":null,"launchAtLogin":false,"autoCheckUpdates":true,"logLevel":"normal",)"
            R"("guidedTourCompleted":false,"batteryBannerDismissed":false})");
  // The defaults show only null and an empty list, so a set limit and a filled list are checked
  // separately.
  EXPECT_NE(serialize_desktop_settings(customised({"a", "b"}))
                .find(R"("batterySaverPolicy":"off","storageCapGb":20,"onboardingComplete":true,)"),
            std::string::npos);
  EXPECT_NE(serialize_desktop_settings(customised({"a", "b"})).find(R"("permanentExclusions":["a","b"],)"),
            std::string::npos);
}

// Reading a patch checks types and number ranges but leaves most texts as sent: "sepia" and "
// DEBUG " pass through here, and the update command decides later what to do with them. The speech
// model is the exception, since an unknown id has no value it could be turned into.
TEST(SettingsPatch, ReadingRulesFromTheRecordsTable) {
  using Patch = RecordingSettingsPatch;
  struct Case {
    const char* name;
    const char* json;
    // An empty patch and no patch are different results: the first means the input was accepted
    // and changes nothing, the second that it was refused.
    std::optional<Patch> expected;  // none: refused
  };
  // Builds the expected patch from an empty one, so a field that a case does not set must also be
  // unset in the patch that was read.
  const auto with = [](auto change) {
    Patch p;
    change(p);
    return std::optional<Patch>(p);
  };
  // The two limits hold an optional within an optional. A missing key leaves the outer one empty
  // and means no change; null fills it with an empty inner one and clears the limit; 50 fills
  // both. For texts, flags and the model, null counts the same as a missing key.
  const Case cases[] = {
      {"empty", "{}", Patch{}},
      {"retention cleared", R"({"retentionDays":null})", with([](Patch& p) { p.retention_days = std::optional<std::uint32_t>(); })},
      {"cap cleared", R"({"storageCapGb":null})", with([](Patch& p) { p.storage_cap_gb = std::optional<std::uint32_t>(); })},
      {"cap set", R"({"storageCapGb":50})", with([](Patch& p) { p.storage_cap_gb = std::optional<std::uint32_t>(50); })},
      {"cap largest", R"({"storageCapGb":4294967295})",
       with([](Patch& p) { p.storage_cap_gb = std::optional<std::uint32_t>(4294967295u); })},
      {"cap negative", R"({"storageCapGb":-1})", std::nullopt},
      {"cap too large", R"({"retentionDays":4294967296})", std::nullopt},
      {"cap with fraction", R"({"retentionDays":7.5})", std::nullopt},
      {"cap as text", R"({"storageCapGb":"50"})", std::nullopt},
      {"any appearance text", R"({"appearance":"sepia"})", with([](Patch& p) { p.appearance = "sepia"; })},
      {"log level as sent", R"({"logLevel":"  DEBUG "})", with([](Patch& p) { p.log_level = "  DEBUG "; })},
      {"text null unchanged", R"({"recordingMode":null,"noteShortcutChord":null})", Patch{}},
      {"onboarding and exclusions skipped", R"({"onboardingComplete":true,"permanentExclusions":["x"],"other":1})",
       Patch{}},
      {"speech model", R"({"speechModel":"whisper-large-v3"})",
       with([](Patch& p) { p.speech_model = SpeechModelId::WhisperLargeV3; })},
      {"speech model null", R"({"speechModel":null})", Patch{}},
      {"speech model case", R"({"speechModel":"Whisper-Large-V3"})", std::nullopt},
      {"flag as text", R"({"launchAtLogin":"true"})", std::nullopt},
      {"flag null", R"({"launchAtLogin":null})", Patch{}},
      {"mode as number", R"({"recordingMode":3})", std::nullopt},
      {"every flag", R"({"timelineShortcutEnabled":false,"noteShortcutEnabled":true,"launchAtLogin":true,)"
                     R"("autoCheckUpdates":false,"guidedTourCompleted":true,"batteryBannerDismissed":false})",
       with([](Patch& p) {
         // A flag sent as false must be kept apart from one not sent, otherwise a switch could
         // never be turned off by a patch.
         p.timeline_shortcut_enabled = false;
         p.note_shortcut_enabled = true;
         p.launch_at_login = true;
         p.auto_check_updates = false;
         p.guided_tour_completed = true;
         p.battery_banner_dismissed = false;
       })},
      {"not an object", "[]", std::nullopt},
      {"null", "null", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto value = json::parse_strict(c.json);
    // The input must be valid JSON, so a refusal below comes from the patch reader and not from
    // the parser.
    ASSERT_TRUE(value);
    const auto read = read_recording_settings_patch(*value);
    if (!c.expected) {
      EXPECT_FALSE(read);
      continue;
    }
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, *c.expected);
  }
  // The message for an unknown model has to name the accepted ids, one of which is looked for
  // here.
  const auto refused = read_recording_settings_patch(*json::parse_strict(R"({"speechModel":"x"})"));
  EXPECT_NE(refused.error().message.find("whisper-large-v3-turbo"), std::string::npos) << refused.error().message;
}

TEST(SettingsPersist, ReplacesTheFileOwnerOnlyPastALeftoverTemporaryFile) {
  const vantrel::testing::TempFolder root("vantrel-settings");
  // A folder with something in it stands where the temporary file goes, as a leftover that can be
  // neither opened for writing nor removed with a plain unlink.
  fs::create_directory(root.path() / "settings.json.tmp");
  vantrel::testing::put_text(root.path() / "settings.json.tmp" / "x", "blocks a plain rename of the folder");
  // The first save has to get past the leftover; the second has to replace a file that already
  // exists.
  ASSERT_TRUE(persist_settings(customised({"exe:bank-client"}), root.path()));
  ASSERT_TRUE(persist_settings(DesktopSettings{}, root.path()));
  // Matching the defaults' golden exactly shows that nothing of the longer first file remains.
  EXPECT_EQ(vantrel::testing::file_text(root.path() / "settings.json"), golden("settings-defaults.json"));
  struct stat st{};
  ASSERT_EQ(stat((root.path() / "settings.json").c_str(), &st), 0);
  // Only the owner may read or write the file, whatever the test's umask would have allowed.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A missing root folder is reported with the system's reason and is not created on the way.
  const auto failed = persist_settings(DesktopSettings{}, root.path() / "missing");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("No such file or directory"), std::string::npos) << failed.error();
}

// Lists the kept files in name order. A directory is walked in no fixed order, so without the sort
// a comparison with a list could fail by chance.
std::vector<fs::path> rejected_copies(const fs::path& root) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.path().filename().string().starts_with("settings.rejected-")) out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SettingsLoad, ARejectedFileIsKeptBesideItBeforeDefaultsAreUsed) {
  const vantrel::testing::TempFolder root("vantrel-settings");
  // The clock counts nanoseconds and stands still unless moved, so both loads below fall within
  // the same second and compete for the same name.
  ManualClock clock(1'767'323'045'000'000'000);  // 2026-01-02 03:04:05 UTC
  // Valid JSON without a required key: the file can be read but is rejected.
  const std::string user_file = defaults_with("recordingMode", std::nullopt);
  vantrel::testing::put_text(root.path() / "settings.json", user_file);

  const LoadedSettings first = load_settings_file(root.path(), clock);
  EXPECT_EQ(first.settings, DesktopSettings{});
  const fs::path copy = root.path() / "settings.rejected-20260102T030405Z.json";
  // The copy's name comes from the clock, in UTC and without separators: 03:04:05 on 2 January
  // 2026 gives 20260102T030405Z.
  ASSERT_EQ(rejected_copies(root.path()), std::vector<fs::path>{copy});
  EXPECT_EQ(vantrel::testing::file_text(copy), user_file);
  struct stat st{};
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  // The copy holds the user's settings too, so it gets the same owner-only mode as the file
  // itself.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The full text is compared because it is what the user has to go by: the reason, where the
  // bytes are, and what is used instead.
  EXPECT_EQ(first.warning, "settings.json rejected (missing field `recordingMode`); its bytes are kept in " +
                               copy.string() + "; using default settings");

  // A second rejection within the same second takes the next name and replaces nothing.
  const LoadedSettings second = load_settings_file(root.path(), clock);
  ASSERT_EQ(rejected_copies(root.path()).size(), 2u);
  EXPECT_EQ(vantrel::testing::file_text(root.path() / "settings.rejected-20260102T030405Z-2.json"), user_file);
  EXPECT_NE(second.warning->find("settings.rejected-20260102T030405Z-2.json"), std::string::npos);
  EXPECT_EQ(vantrel::testing::file_text(copy), user_file);
}

TEST(SettingsLoad, MissingUnreadableAndUncopiableFiles) {
  const vantrel::testing::TempFolder root("vantrel-settings");
  ManualClock clock;
  const LoadedSettings missing = load_settings_file(root.path(), clock);
  EXPECT_EQ(missing.settings, DesktopSettings{});
  EXPECT_FALSE(missing.warning) << "a first start has nothing to report";

  vantrel::testing::put_text(root.path() / "settings.json", golden("settings-two-exclusions.json"));
  // A readable file gives its settings without a warning, which shows that the warnings below come
  // from the obstacles and not from loading as such.
  const LoadedSettings good = load_settings_file(root.path(), clock);
  EXPECT_EQ(good.settings, customised({"exe:bank-client", "exe:notes \"\xc3\xbc\""}));
  EXPECT_FALSE(good.warning);

  fs::remove(root.path() / "settings.json");
  // A folder under the file's name exists but cannot be read as a file. It is reported as
  // unreadable, and no kept copy appears.
  fs::create_directory(root.path() / "settings.json");
  const LoadedSettings unreadable = load_settings_file(root.path(), clock);
  EXPECT_EQ(unreadable.settings, DesktopSettings{});
  ASSERT_TRUE(unreadable.warning);
  EXPECT_TRUE(unreadable.warning->starts_with("settings.json unreadable (")) << *unreadable.warning;
  EXPECT_TRUE(rejected_copies(root.path()).empty());

  // A copy that cannot be written is reported and leaves nothing half-written behind.
  fs::remove(root.path() / "settings.json");
  vantrel::testing::put_text(root.path() / "settings.json", "{\"recordingMode\": 1}");
  // Declared outside the block so the result can be checked once the size cap is gone.
  LoadedSettings uncopied;
  {
    // The rejected text is 20 bytes long, so a copy cannot be completed under a cap of 4. The cap
    // ends with the block and does not disturb later writes.
    const vantrel::testing::FileSizeCap cap(4);
    uncopied = load_settings_file(root.path(), clock);
  }
  EXPECT_EQ(uncopied.settings, DesktopSettings{});
  ASSERT_TRUE(uncopied.warning);
  EXPECT_NE(uncopied.warning->find("; keeping its bytes failed: "), std::string::npos) << *uncopied.warning;
  // The part of the copy that was written must be removed, or it would later pass for the user's
  // complete file.
  EXPECT_TRUE(rejected_copies(root.path()).empty());
}

TEST(SettingsLoad, AFileThatCannotBeReadIsMovedAsideBeforeTheNextSaveCouldReplaceIt) {
  const vantrel::testing::TempFolder root("vantrel-settings");
  ManualClock clock(1'767'323'045'000'000'000);  // 2026-01-02 03:04:05 UTC
  const fs::path path = root.path() / "settings.json";
  vantrel::testing::put_text(path, "{");
  // Grows the file to 16777217 bytes, one more than 16 MiB.
  fs::resize_file(path, (16u << 20) + 1);  // past the size a settings file is read up to

  const LoadedSettings loaded = load_settings_file(root.path(), clock);
  EXPECT_EQ(loaded.settings, DesktopSettings{});
  // A file that was never read cannot be copied from memory, so it is renamed under the same dated
  // pattern. The warning says "kept as" here, where a rejected file's bytes are "kept in" a copy.
  const fs::path kept = root.path() / "settings.rejected-20260102T030405Z.json";
  ASSERT_TRUE(loaded.warning);
  EXPECT_TRUE(loaded.warning->starts_with("settings.json unreadable (")) << *loaded.warning;
  EXPECT_TRUE(loaded.warning->ends_with("); it is kept as " + kept.string() + "; using default settings"))
      << *loaded.warning;
  // This save writes a new settings.json. Had the load left the large file in place, the defaults
  // would now have replaced it.
  ASSERT_TRUE(persist_settings(DesktopSettings{}, root.path()));
  ASSERT_EQ(rejected_copies(root.path()), std::vector<fs::path>{kept});
  // The full size shows that the file was moved whole and not cut off at the reading limit.
  EXPECT_EQ(fs::file_size(kept), (16u << 20) + 1);
}

}  // namespace
}  // namespace vantrel::shell
