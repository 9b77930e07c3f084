// The picker's merge of its sources, its order, its names and its catalogue cache, with the
// screen and the installed applications scripted by the test.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "vantrel/platform/picker.hpp"

namespace vantrel::platform {
namespace {

using namespace std::chrono_literals;

// Pins down the list that ApplicationPicker builds from captured, running, excluded and suggested
// applications, mostly by comparing whole lists as text. The Picker fixture joins a scripted
// attributor, which plays the screen, with a manual clock and an empty set of application folders.
// Tests fill the snapshot, call list() and pass the result to lines(). The catalogue test builds
// its own picker to count scans, and the last two tests call the naming and JSON functions
// directly.
class ScriptedAttributor final : public ForegroundAttributor {
 public:
  AttributionSnapshot snapshot;
  // Lets a test check how many snapshots one listing takes.
  std::atomic<int> calls = 0;
  AttributionSnapshot attribution_snapshot(std::optional<std::uint64_t>) override {
    ++calls;
    return snapshot;
  }
};

AttributedApp app(const char* id, const char* name) { return AttributedApp{id, name, std::nullopt, 1}; }

recording::TimedExclusion timed_exclusion(const char* id, const char* name, std::int64_t ends_at) {
  recording::TimedExclusion exclusion;
  exclusion.canonical_id = id;
  exclusion.display_name = name;
  exclusion.ends_at = ends_at;
  return exclusion;
}

// One line per entry, so a whole list compares at a glance.
std::vector<std::string> lines(const std::vector<ExcludableAppEntry>& entries, bool with_suggestions = false) {
  std::vector<std::string> out;
  for (const ExcludableAppEntry& e : entries) {
    // Goes by source alone, so a suggestion that is also excluded is dropped too unless the caller
    // asks for suggestions.
    if (e.source == "suggested" && !with_suggestions) continue;
    std::string line = e.canonical_id + " | " + e.display_name + " | " + e.source;
    if (e.is_excluded) line += " | excluded";
    if (e.is_timed) line += " | timed";
    // Written apart from the timed flag, because an entry can have an end time without being
    // timed: a permanent exclusion clears the flag but keeps the time.
    if (e.expires_at_unix) line += " | until " + std::to_string(*e.expires_at_unix);
    out.push_back(line);
  }
  return out;
}

class Picker : public ::testing::Test {
 protected:
  std::vector<ExcludableAppEntry> list(const std::vector<CapturedApp>& captured,
                                       const std::vector<std::string>& permanent = {},
                                       const std::vector<recording::TimedExclusion>& timed = {}) {
    return picker_.list_picker_apps(captured, permanent, timed);
  }

  // Held by its concrete type so that tests can change the snapshot after the picker is built. It
  // and clock_ must stay declared before picker_, whose initialiser uses both.
  std::shared_ptr<ScriptedAttributor> attributor_ = std::make_shared<ScriptedAttributor>();
  ManualClock clock_;
  ApplicationPicker picker_{attributor_, clock_, [] { return std::vector<std::filesystem::path>{}; }};
};

// The editor is offered twice as captured and twice by the screen; the captured source wins, and
// its name comes from exe:editor.exe as Editor. Chrome is visible, excluded for a time and also a
// suggestion, yet it is listed as running under its name on screen. All three are excluded, so the
// order is by name alone.
TEST_F(Picker, EachApplicationIsListedOnceUnderTheFirstSourceThatOffersIt) {
  attributor_->snapshot.foreground = app("exe:editor", "Editor From Screen");
  attributor_->snapshot.visible_apps = {app("exe:editor", "Editor From Screen"), app("exe:mail", "Mail"),
                                        app("exe:chrome", "Chrome On Screen")};
  const auto entries = list({{"exe:editor", "exe:editor.exe", 3}, {"EXE:Editor ", "Other name", 1}},
                            {"exe:mail", "exe:editor"}, {timed_exclusion("exe:chrome", "Chrome", 1800000000)});
  EXPECT_EQ(lines(entries), (std::vector<std::string>{
                                "exe:chrome | Chrome On Screen | running | excluded | timed | until 1800000000",
                                "exe:editor | Editor | recent | excluded",
                                "exe:mail | Mail | running | excluded",
                            }));
  // The foreground and the visible applications both come from a single snapshot.
  EXPECT_EQ(attributor_->calls, 1);
}

// exe:both is excluded permanently and for a time: its name comes from the identifier, not from
// the stored name, and it is not timed although the end time stays. exe:paused appears twice and
// keeps the first name with the later end, 1700000200. The vault identifier is trimmed and
// lower-cased but keeps its .exe, which only the name loses.
TEST_F(Picker, ExclusionsThatNoOtherSourceOffersAreListedAsExcluded) {
  const auto entries = list({}, {" EXE:Vault.exe ", "exe:both"},
                            {timed_exclusion("exe:both", "Both Stored", 1900000000),
                             timed_exclusion("exe:paused", "Paused App", 1700000100),
                             timed_exclusion("exe:paused", "Paused Later", 1700000200)});
  EXPECT_EQ(lines(entries), (std::vector<std::string>{
                                "exe:both | Both | excluded | excluded | until 1900000000",
                                "exe:paused | Paused App | excluded | excluded | timed | until 1700000200",
                                "exe:vault.exe | Vault | excluded | excluded",
                            }));
}

// Only ASCII letters are folded in keys, so the two spellings with Ä and ä stay separate entries.
// Making a name does raise ä to Ä, so both are shown as Äpfel and their keys decide the order. The
// second tool entry falls together with the first, whose name stays.
TEST_F(Picker, KeysIgnoreAsciiCaseAndSurroundingSpaceButNotOtherLetters) {
  const auto entries = list({{"exe:Äpfel", "äpfel", 1}, {"exe:äpfel", "äpfel", 1}, {" exe:TOOL\t", "tool", 1},
                             {"exe:tool", "second", 1}});
  EXPECT_EQ(lines(entries), (std::vector<std::string>{
                                "exe:tool | Tool | recent",
                                "exe:Äpfel | Äpfel | recent",
                                "exe:äpfel | Äpfel | recent",
                            }));
}

// A captured unknown is dropped, but an unknown window in the foreground is listed as running. The
// desktop is dropped as captured and as visible and remains only as an exclusion. Blank
// identifiers are dropped from both lists.
TEST_F(Picker, UnknownAndTheDesktopAreDroppedWhereTheyMeanNothing) {
  attributor_->snapshot.foreground = app("unknown", "Unknown window");
  attributor_->snapshot.visible_apps = {app("shell:desktop", "Desktop")};
  const auto entries = list({{"unknown", "unknown", 4}, {"shell:desktop", "Desktop", 2}, {"   ", "blank", 1}},
                            {"shell:desktop", " "});
  EXPECT_EQ(lines(entries), (std::vector<std::string>{
                                "shell:desktop | Shell:desktop | excluded | excluded",
                                "unknown | Unknown window | running",
                            }));
}

// The worker is both on screen and excluded, yet its source reads excluded and not running: the
// screen's entry was dropped before the exclusion added it again.
TEST_F(Picker, ThisProgramsOwnIdentifiersAppearOnlyWhenExcluded) {
  attributor_->snapshot.foreground = app("exe:vantrel-desktop", "Vantrel");
  attributor_->snapshot.visible_apps = {app("exe:vantrel-ocr-worker", "Worker"),
                                        app("aumid:com.halvernstone.vantrel", "Vantrel")};
  const auto entries = list({{"exe:vantrel.exe", "Vantrel", 1}, {"desktop:vantrel-desktop", "Vantrel", 1}},
                            {"exe:vantrel-ocr-worker"});
  EXPECT_EQ(lines(entries), (std::vector<std::string>{"exe:vantrel-ocr-worker | Vantrel-ocr-worker | excluded | excluded"}));
}

// The order follows the display name, not the identifier, so exe:chrome stands among the names
// with G and exe:code among those with V.
TEST_F(Picker, WithNothingElseTheSuggestionsAreListedByName) {
  const auto entries = list({});
  EXPECT_EQ(lines(entries, true),
            (std::vector<std::string>{
                "exe:1password | 1Password | suggested",         "exe:arc | Arc | suggested",
                "exe:beeper | Beeper | suggested",               "exe:bitwarden | Bitwarden | suggested",
                "exe:brave | Brave Browser | suggested",         "exe:discord | Discord | suggested",
                "exe:firefox | Firefox | suggested",             "exe:chrome | Google Chrome | suggested",
                "exe:keepassxc | KeePassXC | suggested",         "exe:msedge | Microsoft Edge | suggested",
                "exe:ms-teams | Microsoft Teams | suggested",    "exe:notion | Notion | suggested",
                "exe:obsidian | Obsidian | suggested",           "exe:outlook | Outlook | suggested",
                "exe:signal-desktop | Signal | suggested",       "exe:slack | Slack | suggested",
                "exe:spotify | Spotify | suggested",             "exe:telegram | Telegram | suggested",
                "exe:code | Visual Studio Code | suggested",     "exe:whatsapp | WhatsApp | suggested",
                "exe:windowsterminal | Windows Terminal | suggested", "exe:zoom | Zoom | suggested",
            }));
  // A suggestion that is excluded moves to the front and keeps its source.
  const auto excluded = list({}, {"exe:zoom"});
  EXPECT_EQ(lines(excluded, true).front(), "exe:zoom | Zoom | suggested | excluded");
}

// The three bananas are equal once ASCII case is ignored, so their identifiers order them a, b, c
// although they arrive as b, c, a. A shorter name comes before a longer one that starts with it.
// Ärger comes last because its first byte is above every ASCII letter, and Zebra leads only
// because it is excluded.
TEST_F(Picker, ExcludedFirstThenNamesWithoutAsciiCaseAndEqualNamesInKeyOrder) {
  attributor_->snapshot.visible_apps = {app("exe:b", "banana"), app("exe:c", "Banana"), app("exe:a", "BANANA"),
                                        app("exe:d", "apple"),  app("exe:e", "Zebra"),  app("exe:f", "Apple pie"),
                                        app("exe:g", "Ärger")};
  const auto entries = list({}, {"exe:e"});
  EXPECT_EQ(lines(entries), (std::vector<std::string>{
                                "exe:e | Zebra | running | excluded",
                                "exe:d | apple | running",
                                "exe:f | Apple pie | running",
                                "exe:a | BANANA | running",
                                "exe:b | banana | running",
                                "exe:c | Banana | running",
                                "exe:g | Ärger | running",
                            }));
}

TEST(PickerCatalogue, InstalledApplicationsAreReadAgainOnlyAfterAMinute) {
  ManualClock clock;
  int scans = 0;
  // The function that supplies the folders is called when the catalogue is read, so counting its
  // calls counts the scans. Without an attributor nothing is running.
  ApplicationPicker picker(nullptr, clock, [&] {
    ++scans;
    return std::vector<std::filesystem::path>{};
  });
  const auto once = picker.list_picker_apps({}, {}, {});
  // With no other source, these are the suggestions alone.
  EXPECT_EQ(once.size(), 22u);
  // One millisecond short of a minute still uses the stored catalogue; the next step reaches
  // exactly 60,000 ms and causes the second scan.
  clock.advance(59'999ms);
  EXPECT_EQ(picker.list_picker_apps({}, {}, {}), once);
  EXPECT_EQ(scans, 1);
  clock.advance(1ms);
  EXPECT_EQ(picker.list_picker_apps({}, {}, {}), once);
  EXPECT_EQ(scans, 2);
}

// Known prefixes and the .exe or .desktop ending are removed, then the first letter is raised. If
// nothing would remain, as with exe:.exe, the identifier is returned whole. The uwp: prefix is not
// among those removed. Raising a letter can lengthen the name, as ß becomes SS, and a leading
// digit stays as it is.
TEST(PickerNames, DisplayNamesFromIdentifiers) {
  const std::pair<const char*, const char*> cases[] = {
      {"exe:chrome.exe", "Chrome"},
      {"exe:firefox", "Firefox"},
      {"Google Chrome", "Google Chrome"},
      {"exe:.exe", "exe:.exe"},
      {"exe:", "exe:"},
      {"desktop:org.app.desktop", "Org.app"},
      {"aumid:org.example.App", "Org.example.App"},
      {"uwp:calculator", "Uwp:calculator"},
      {"x.desktop", "X"},
      {".desktop", ".desktop"},
      {"exe:ßtool", "SStool"},
      {"exe:élan", "Élan"},
      {"exe:7zip", "7zip"},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(display_name_from_app_id(id), name) << id;
}

// A missing end time is written as null instead of leaving the key out, so both records have the
// same keys. The first record also checks that quotes are escaped, the second that a negative time
// keeps its sign.
TEST(PickerRecords, EntriesAreWrittenWithAllSixKeysInOrder) {
  json::Writer writer;
  writer.begin_array();
  write_json(writer, {"exe:a", "A \"quoted\"", "recent", false, false, std::nullopt});
  write_json(writer, {"exe:b", "B", "excluded", true, true, -5});
  writer.end_array();
  EXPECT_EQ(writer.text(),
            R"([{"canonicalId":"exe:a","displayName":"A \"quoted\"","source":"recent","isExcluded":false,)"
            R"("isTimed":false,"expiresAtUnix":null},{"canonicalId":"exe:b","displayName":"B","source":"excluded",)"
            R"("isExcluded":true,"isTimed":true,"expiresAtUnix":-5}])");
}

}  // namespace
}  // namespace vantrel::platform
