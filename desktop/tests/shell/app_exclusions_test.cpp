// The exclusion commands over a real data root and archive: identifiers as stored, listed and
// written to settings.json, durations, timed over permanent, the app lock, a settings file
// that cannot be written, and the picker's list.

#include "vantrel/shell/app_exclusions.hpp"

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/shell/app_lock.hpp"
#include "vantrel/shell/settings.hpp"

namespace vantrel::shell {
namespace {

using records::AppExclusionEntry;

// A permanent entry has no name of its own, so the id stands in both places, and it has no end.
AppExclusionEntry permanent(std::string id) { return {id, id, true, std::nullopt}; }
AppExclusionEntry timed(std::string id, std::string name, std::int64_t ends) {
  return {std::move(id), std::move(name), false, ends};
}

class AppExclusions : public testing::CommandTest {
 protected:
  // settings.json as it holds the default settings with these permanent exclusions.
  static std::string settings_with(std::vector<std::string> ids) {
    // The expected text comes from the program's own serializer, so a comparison covers the whole
    // file and also fails if a command changes some other setting.
    DesktopSettings settings;
    settings.permanent_exclusions = std::move(ids);
    return settings_file_text(settings);
  }
  // Asks at the fixture's current time, so advance_seconds() can change the answer without any
  // command running.
  bool excluded(std::string_view id) { return state().exclusions->is_app_excluded(id, now()); }
};

TEST_F(AppExclusions, IdentifiersAreTrimmedAndLowerCasedInTheListAndTheFile) {
  const auto added = handle_add_app_exclusion(state(), "  EXE:Foo.EXE ");
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, ExclusionList{permanent("exe:foo.exe")});
  EXPECT_EQ(file("settings.json"), settings_with({"exe:foo.exe"}));
  EXPECT_TRUE(excluded("exe:foo.exe"));

  // Only ASCII letters are lowered; the list keeps byte order.
  ASSERT_TRUE(handle_add_app_exclusion(state(), "\u3000uwp:Ünïcode.App\t"));
  ASSERT_TRUE(handle_add_app_exclusion(state(), "exe:alpha"));
  // The ideographic space and the tab are both trimmed, so trimming is not limited to ASCII. "App"
  // becomes "app" while the capital Ü stays. exe:alpha was added last but comes first.
  EXPECT_EQ(handle_list_app_exclusions(state()),
            (ExclusionList{permanent("exe:alpha"), permanent("exe:foo.exe"), permanent("uwp:Ünïcode.app")}));
  EXPECT_EQ(state().settings.get().permanent_exclusions,
            (std::vector<std::string>{"exe:alpha", "exe:foo.exe", "uwp:Ünïcode.app"}));

  // The last case is an em space and a line break. Adding and timing refuse a blank identifier
  // with the same text, and the count below shows that neither left an entry behind.
  for (const char* blank : {"", "   ", "\u2003\n"}) {
    EXPECT_EQ(handle_add_app_exclusion(state(), blank), fail(std::string(kEmptyAppIdentifier)));
    EXPECT_EQ(handle_set_timed_app_exclusion(state(), blank, "Name", 5), fail(std::string(kEmptyAppIdentifier)));
  }
  EXPECT_EQ(handle_list_app_exclusions(state()).size(), 3u);
}

TEST_F(AppExclusions, TimedDurationsAreOneMinuteForZeroAndAtMostADay) {
  struct Case {
    std::uint32_t minutes;
    std::int64_t seconds;
  };
  // Minutes become seconds between a floor of 60 and a ceiling of 86400: 0 counts as 1 minute,
  // 1440 × 60 is exactly the ceiling, and 5000 or the largest 32-bit value stops there.
  for (const Case c :
       {Case{0, 60}, Case{1, 60}, Case{30, 1800}, Case{1440, 86400}, Case{5000, 86400}, Case{4294967295u, 86400}}) {
    SCOPED_TRACE(c.minutes);
    const auto set = handle_set_timed_app_exclusion(state(), "exe:chat", "  Chat  ", c.minutes);
    ASSERT_TRUE(set) << set.error();
    // Each round sets the same id again and the list still has one entry, so a new duration
    // replaces the old one. The name is trimmed as well.
    EXPECT_EQ(*set, ExclusionList{timed("exe:chat", "Chat", now() + c.seconds)});
  }
  // The fallback name is the normalized id, not the text as typed. 10 minutes give 600 seconds.
  EXPECT_EQ(*handle_set_timed_app_exclusion(state(), " EXE:Chat ", "  ", 10),
            ExclusionList{timed("exe:chat", "exe:chat", now() + 600)})
      << "an empty name shows the id";
}

TEST_F(AppExclusions, ATimedExclusionOverAPermanentOneLeavesTheFileAndEndsAtItsSecond) {
  ASSERT_TRUE(handle_add_app_exclusion(state(), "exe:bank"));
  ASSERT_TRUE(handle_add_app_exclusion(state(), "exe:mail"));
  const std::int64_t ends = now() + 300;
  const auto set = handle_set_timed_app_exclusion(state(), "exe:bank", "Bank", 5);
  ASSERT_TRUE(set) << set.error();
  // Permanent entries come before timed ones, although exe:bank would sort ahead of exe:mail.
  EXPECT_EQ(*set, (ExclusionList{permanent("exe:mail"), timed("exe:bank", "Bank", ends)}));
  // Timed exclusions are not kept in settings.json, so turning exe:bank into a timed one takes it
  // out of the file.
  EXPECT_EQ(file("settings.json"), settings_with({"exe:mail"}));

  // 5 minutes are 300 seconds. At 299 the exclusion still holds, at 300 it is over, so the end
  // second itself is not covered.
  advance_seconds(299);
  EXPECT_TRUE(excluded("exe:bank"));
  advance_seconds(1);
  EXPECT_FALSE(excluded("exe:bank")) << "ends at its second";
  // The permanent exclusion does not come back when the timed one that replaced it runs out.
  EXPECT_EQ(handle_list_app_exclusions(state()), ExclusionList{permanent("exe:mail")});
}

TEST_F(AppExclusions, ExtendingCountsFromNowForAnExpiredEntryAndWritesNothing) {
  ASSERT_TRUE(handle_set_timed_app_exclusion(state(), "exe:chat", "Chat", 1));
  const std::string written = *file("settings.json");
  advance_seconds(600);  // expired, not yet removed by the scheduler
  // The entry ended at second 60 and the clock is at 600. Five minutes added to the old end would
  // give 360, already past, so an expired entry is extended from now.
  const auto extended = handle_extend_timed_app_exclusion(state(), " EXE:CHAT ", 5);
  ASSERT_TRUE(extended) << extended.error();
  EXPECT_EQ(*extended, ExclusionList{timed("exe:chat", "Chat", now() + 300)});

  advance_seconds(100);
  // An entry that is still running is extended from its own end: 200 of the 300 seconds are left,
  // and 0 minutes counts as one, which makes 260.
  EXPECT_EQ(*handle_extend_timed_app_exclusion(state(), "exe:chat", 0),
            ExclusionList{timed("exe:chat", "Chat", now() + 200 + 60)});
  EXPECT_EQ(*handle_extend_timed_app_exclusion(state(), "exe:unknown", 5),
            ExclusionList{timed("exe:chat", "Chat", now() + 260)})
      << "an id without a timed entry changes nothing";
  EXPECT_EQ(file("settings.json"), written);
}

TEST_F(AppExclusions, RemovingLiftsBothKindsAndClearingEmptiesEverything) {
  ASSERT_TRUE(handle_add_app_exclusion(state(), "exe:bank"));
  // The timed command would drop the permanent exclusion, so both kinds are set on the exclusion
  // state directly.
  state().exclusions->set_timed_exclusion("exe:bank", "Bank", now(), 600);
  state().exclusions->add_exclusion("exe:bank");  // both kinds at once
  ASSERT_TRUE(handle_add_app_exclusion(state(), "exe:mail"));
  ASSERT_TRUE(handle_set_timed_app_exclusion(state(), "exe:chat", "Chat", 5));

  EXPECT_EQ(*handle_remove_app_exclusion(state(), " Exe:Bank "),
            (ExclusionList{permanent("exe:mail"), timed("exe:chat", "Chat", now() + 300)}));
  EXPECT_FALSE(excluded("exe:bank"));
  EXPECT_EQ(file("settings.json"), settings_with({"exe:mail"}));
  // Unlike adding or timing, removing a blank identifier is not an error. It answers with the
  // unchanged list.
  EXPECT_EQ(*handle_remove_app_exclusion(state(), "   "),
            (ExclusionList{permanent("exe:mail"), timed("exe:chat", "Chat", now() + 300)}));

  EXPECT_EQ(*handle_clear_all_app_exclusions(state()), ExclusionList{});
  EXPECT_FALSE(excluded("exe:chat"));
  EXPECT_EQ(file("settings.json"), settings_with({}));
}

TEST_F(AppExclusions, WhileLockedEveryChangeIsRefusedAndTheListsStillAnswer) {
  ASSERT_TRUE(handle_add_app_exclusion(state(), "exe:bank"));
  const std::string written = *file("settings.json");
  // Sets the flag directly, so no passcode or lock record is needed for the commands to refuse.
  state().app_lock_engaged.set(true);
  const auto refused = fail(std::string(kAppLockActive));
  EXPECT_EQ(handle_add_app_exclusion(state(), "exe:mail"), refused);
  EXPECT_EQ(handle_remove_app_exclusion(state(), "exe:bank"), refused);
  EXPECT_EQ(handle_set_timed_app_exclusion(state(), "exe:bank", "Bank", 5), refused);
  EXPECT_EQ(handle_extend_timed_app_exclusion(state(), "exe:bank", 5), refused);
  EXPECT_EQ(handle_clear_all_app_exclusions(state()), refused);
  EXPECT_EQ(handle_list_app_exclusions(state()), ExclusionList{permanent("exe:bank")});
  EXPECT_EQ(file("settings.json"), written);

  platform::ApplicationPicker picker(nullptr, clock_, [] { return std::vector<std::filesystem::path>{}; });
  // The picker's list has no way to report a refusal, so it comes back empty, even though exe:bank
  // is excluded and would be listed when unlocked.
  EXPECT_TRUE(handle_list_excludable_apps(state(), picker).empty());
}

TEST_F(AppExclusions, ASettingsFileThatCannotBeWrittenIsAnsweredAndTheExclusionHolds) {
  state().logger->set_threshold(static_cast<int>(LogLevel::Warn));
  block_file("settings.json");
  const auto added = handle_add_app_exclusion(state(), "exe:bank");
  ASSERT_FALSE(added);
  // The write's own text.
  EXPECT_TRUE(added.error().starts_with("rename ") && added.error().ends_with("settings.json: Is a directory"))
      << added.error();
  // The change is made in memory before the file is written and is not rolled back. An error
  // answer therefore means "not saved", not "not excluded".
  EXPECT_TRUE(excluded("exe:bank"));
  EXPECT_EQ(state().settings.get().permanent_exclusions, std::vector<std::string>{"exe:bank"});
  EXPECT_EQ(handle_list_app_exclusions(state()), ExclusionList{permanent("exe:bank")});

  std::size_t warnings = 0;
  for (const auto& log : std::filesystem::directory_iterator(root() / "logs")) {
    const std::string text = vantrel::testing::file_text(log.path());
    // Adds at most 1 per log file, so this counts files that hold the warning, not how often it
    // appears.
    warnings +=
        text.find("[WARN] [Settings] settings.json not written after an exclusion change (") != std::string::npos;
  }
  EXPECT_EQ(warnings, 1u);
}

TEST_F(AppExclusions, ThePickerListsCapturedApplicationsBesideTheExclusions) {
  static const std::vector<std::uint8_t> image = {1, 2, 3, 4};
  // Both applications are captured in the same way, so the absence of the program's own id further
  // down is the picker's doing.
  for (const auto& [name, app] : {std::pair{"1.webp", "exe:editor"}, std::pair{"2.webp", "exe:vantrel-desktop"}}) {
    archive::NewSnapshot frame;
    frame.filename = name;
    frame.data = image;
    frame.start_time = 1'700'000'000.0;
    frame.bundle_id = app;
    frame.app_name_at_capture = "editor";
    ASSERT_TRUE(archive::insert_snapshot(*state().archive.get(), frame));
  }
  ASSERT_TRUE(handle_add_app_exclusion(state(), "exe:bank"));
  ASSERT_TRUE(handle_set_timed_app_exclusion(state(), "exe:chat", "Chat", 5));

  // The callback returns no paths, so the entries looked up below come from the captures and
  // exclusions made in this test.
  platform::ApplicationPicker picker(nullptr, clock_, [] { return std::vector<std::filesystem::path>{}; });
  // Looks entries up by id, so neither the order of the list nor further entries matter. No value
  // means the id is not listed.
  auto entry_of = [](const std::vector<platform::ExcludableAppEntry>& list,
                     std::string_view id) -> std::optional<platform::ExcludableAppEntry> {
    for (const auto& entry : list) {
      if (entry.canonical_id == id) return entry;
    }
    return std::nullopt;
  };
  const auto list = handle_list_excludable_apps(state(), picker);
  EXPECT_EQ(entry_of(list, "exe:editor"),
            (platform::ExcludableAppEntry{"exe:editor", "Editor", "recent", false, false, std::nullopt}));
  // The stored entry has only its id as a name, yet the picker shows "Bank" for exe:bank.
  EXPECT_EQ(entry_of(list, "exe:bank"),
            (platform::ExcludableAppEntry{"exe:bank", "Bank", "excluded", true, false, std::nullopt}));
  EXPECT_EQ(entry_of(list, "exe:chat"),
            (platform::ExcludableAppEntry{"exe:chat", "Chat", "excluded", true, true, now() + 300}));
  EXPECT_FALSE(entry_of(list, "exe:vantrel-desktop")) << "never this program itself";

  // The same picker is asked again, so a capture it had kept from the first call would show up
  // here.
  state().archive.set(std::nullopt);
  EXPECT_FALSE(entry_of(handle_list_excludable_apps(state(), picker), "exe:editor")) << "closed archive: none captured";
}

}  // namespace
}  // namespace vantrel::shell
