#include "vantrel/recording/exclusions.hpp"

#include "uuid_text.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace vantrel::recording {
namespace {

constexpr std::int64_t kNow = 1'750'000'000;

TEST(AppIdentifiers, AreTrimmedAndAsciiLowerCasedOnly) {
  const struct {
    std::string given;
    std::string normalised;
  } cases[] = {
      {"  EXE:Notepad.EXE\t", "exe:notepad.exe"},
      {"\xC2\xA0" "exe:Code\xE3\x80\x80", "exe:code"},   // no-break and ideographic spaces
      {"exe:\xC3\x89" "clair", "exe:\xC3\x89" "clair"},  // É keeps its case
      {"AUMID:Org.Gnome.Maps", "aumid:org.gnome.maps"},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_app_id(c.given), c.normalised) << c.given;
}

TEST(ExclusionRegistry, StoresAndMatchesNormalisedIdentifiers) {
  ExclusionRegistry registry;
  registry.add_exclusion("  EXE:Notepad.EXE ");
  registry.add_exclusion("exe:notepad.exe");
  registry.add_exclusion("   ");
  registry.add_exclusion("");
  EXPECT_EQ(registry.list_exclusions(), std::vector<std::string>{"exe:notepad.exe"});
  EXPECT_TRUE(registry.is_app_excluded("Exe:NOTEPAD.exe", kNow));
  EXPECT_FALSE(registry.is_app_excluded("exe:notepad", kNow));

  registry.remove_exclusion(" EXE:NOTEPAD.EXE");
  EXPECT_TRUE(registry.list_exclusions().empty());
  EXPECT_FALSE(registry.is_app_excluded("exe:notepad.exe", kNow));
}

TEST(ExclusionRegistry, TimedExclusionLastsAtLeastOneMinute) {
  const struct {
    std::uint64_t duration;
    std::int64_t expected_length;
  } cases[] = {{0, 60}, {30, 60}, {60, 60}, {61, 61}, {3600, 3600}};
  for (const auto& c : cases) {
    ExclusionRegistry registry;
    const TimedExclusion entry = registry.set_timed_exclusion(" EXE:Firefox ", "Firefox Web", kNow, c.duration);
    EXPECT_EQ(entry.canonical_id, "exe:firefox");
    EXPECT_EQ(entry.display_name, "Firefox Web");
    EXPECT_EQ(entry.started_at, kNow);
    EXPECT_EQ(entry.ends_at, kNow + c.expected_length) << c.duration;
    EXPECT_TRUE(is_uuid_v4_text(entry.id)) << entry.id;
    EXPECT_EQ(registry.list_timed_exclusions(kNow), std::vector<TimedExclusion>{entry});
  }
}

TEST(ExclusionRegistry, SettingATimedExclusionReplacesEarlierEntriesAndThePermanentOne) {
  ExclusionRegistry registry;
  registry.add_exclusion("exe:slack");
  const TimedExclusion first = registry.set_timed_exclusion("exe:slack", "Slack", kNow, 600);
  EXPECT_TRUE(registry.list_exclusions().empty());
  const TimedExclusion second = registry.set_timed_exclusion("EXE:SLACK", "Slack again", kNow + 10, 120);
  EXPECT_NE(first.id, second.id);
  EXPECT_EQ(registry.list_timed_exclusions(kNow + 10), std::vector<TimedExclusion>{second});

  // A permanent exclusion added afterwards leaves the timed entry in place.
  registry.add_exclusion("exe:slack");
  EXPECT_EQ(registry.list_exclusions(), std::vector<std::string>{"exe:slack"});
  EXPECT_EQ(registry.list_timed_exclusions(kNow + 10).size(), 1u);
  // So the id stays excluded after the timed entry ends.
  EXPECT_TRUE(registry.is_app_excluded("exe:slack", kNow + 10'000));
}

TEST(ExclusionRegistry, ExtendingCountsFromNowOrTheEndWhicheverIsLater) {
  const struct {
    std::int64_t ends_in;  // relative to now at the time of extending
    std::uint64_t extra;
    std::int64_t expected_end_in;
  } cases[] = {
      {-100, 600, 600},  // ended, not yet removed: counts from now
      {300, 600, 900},
      {300, 10, 360},  // an extra below a minute counts as one
      {300, 61, 361},
  };
  for (const auto& c : cases) {
    ExclusionRegistry registry;
    const std::int64_t set_at = kNow + c.ends_in - 3600;
    const TimedExclusion original = registry.set_timed_exclusion("exe:app", "App", set_at, 3600);
    const auto extended = registry.extend_timed_exclusion("EXE:APP", kNow, c.extra);
    ASSERT_TRUE(extended.has_value());
    EXPECT_EQ(extended->ends_at, kNow + c.expected_end_in) << c.ends_in << " " << c.extra;
    EXPECT_EQ(extended->started_at, original.started_at);
    EXPECT_EQ(extended->id, original.id);
    EXPECT_EQ(registry.list_timed_exclusions(kNow), std::vector<TimedExclusion>{*extended});
  }
  ExclusionRegistry registry;
  EXPECT_FALSE(registry.extend_timed_exclusion("exe:unknown", kNow, 600).has_value());
  EXPECT_TRUE(registry.list_timed_exclusions(kNow).empty());
}

TEST(ExclusionRegistry, AnEntryEndsExactlyAtItsEndSecond) {
  ExclusionRegistry registry;
  const TimedExclusion entry = registry.set_timed_exclusion("exe:app", "App", kNow, 120);
  const std::int64_t end = entry.ends_at;

  EXPECT_TRUE(registry.is_app_excluded("exe:app", end - 1));
  EXPECT_EQ(registry.list_timed_exclusions(end - 1).size(), 1u);
  EXPECT_TRUE(registry.exclusions_active(end - 1));
  EXPECT_TRUE(registry.expire_timed_exclusions(end - 1).empty());

  EXPECT_FALSE(registry.is_app_excluded("exe:app", end));
  EXPECT_TRUE(registry.list_timed_exclusions(end).empty());
  EXPECT_FALSE(registry.exclusions_active(end));
  EXPECT_EQ(registry.expire_timed_exclusions(end), std::vector<TimedExclusion>{entry});
  EXPECT_TRUE(registry.expire_timed_exclusions(end).empty());
}

TEST(ExclusionRegistry, ExpiryRemovesOnlyEndedEntries) {
  ExclusionRegistry registry;
  registry.set_timed_exclusion("exe:short", "", kNow, 60);
  registry.set_timed_exclusion("exe:long", "", kNow, 600);
  registry.add_exclusion("exe:forever");
  const auto expired = registry.expire_timed_exclusions(kNow + 60);
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].canonical_id, "exe:short");
  EXPECT_EQ(registry.list_timed_exclusions(kNow + 60).size(), 1u);
  EXPECT_TRUE(registry.is_app_excluded("exe:forever", kNow + 60));

  registry.clear_all_exclusions();
  EXPECT_TRUE(registry.list_exclusions().empty());
  EXPECT_TRUE(registry.list_timed_exclusions(kNow).empty());
  EXPECT_FALSE(registry.exclusions_active(kNow));
}

TEST(ExclusionRegistry, ListsAreInByteOrder) {
  ExclusionRegistry registry;
  const std::vector<std::string> given = {"exe:b", "exe:\xC3\xA9", "exe:ab", "exe:z", "exe:a"};
  for (const auto& id : given) {
    registry.add_exclusion(id);
    registry.set_timed_exclusion("timed:" + id.substr(4), id, kNow, 600);
  }
  const std::vector<std::string> sorted = {"exe:a", "exe:ab", "exe:b", "exe:z", "exe:\xC3\xA9"};
  EXPECT_EQ(registry.list_exclusions(), sorted);
  std::vector<std::string> timed_ids;
  for (const auto& entry : registry.list_timed_exclusions(kNow)) timed_ids.push_back(entry.display_name);
  EXPECT_EQ(timed_ids, sorted);
}

TEST(ExclusionRegistry, EndsSaturateAtTheLargestSecond) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  ExclusionRegistry registry;
  EXPECT_EQ(registry.set_timed_exclusion("exe:a", "", max - 3599, 3600).ends_at, max);
  EXPECT_EQ(registry.set_timed_exclusion("exe:b", "", max - 100, std::numeric_limits<std::uint64_t>::max()).ends_at, max);
  EXPECT_EQ(registry.extend_timed_exclusion("exe:a", max - 10, 600)->ends_at, max);
  EXPECT_EQ(registry.set_timed_exclusion("exe:c", "", -100, std::numeric_limits<std::uint64_t>::max()).ends_at, max);
}

TEST(BuiltinIdentifiers, ThisProgramIsProtectedAndSystemScreensAreExcluded) {
  const struct {
    const char* id;
    bool protected_app;
  } cases[] = {
      {"exe:vantrel.exe", true},
      {"exe:vantrel-desktop.exe", true},
      {"desktop:vantrel", true},
      {"com.halvernstone.vantrel", true},
      {"exe:vantrel-desktop", true},
      {" EXE:Vantrel-OCR-Worker ", true},
      {"exe:consent.exe", false},
      {"exe:logonui.exe", false},
      {"EXE:LockApp.exe", false},
      {"exe:i3lock", false},
      {"exe:gtklock", false},
      {"exe:swaylock", false},
      {"exe:hyprlock", false},
      {"exe:kscreenlocker_greet", false},
      {"exe:xscreensaver", false},
      {"exe:slock", false},
      {"exe:xsecurelock", false},
      {"exe:light-locker", false},
      {"exe:xlock", false},
      {"exe:gnome-screensaver", false},
      {"exe:cinnamon-screensaver", false},
      {"exe:mate-screensaver", false},
      {"exe:xfce4-screensaver", false},
      {"exe:xtrlock", false},
      {"exe:betterlockscreen", false},
  };
  const ExclusionRegistry empty;
  for (const auto& c : cases) {
    EXPECT_EQ(is_builtin_protected_app(c.id), c.protected_app) << c.id;
    EXPECT_TRUE(empty.is_app_excluded(c.id, kNow)) << c.id;
    // The same list tells attribution that the session is locked.
    EXPECT_EQ(is_secure_screen_app(c.id), !c.protected_app) << c.id;
  }
  for (const char* id : {"protected:unknown", "exe:vantrel-desktop.bin", "exe:firefox", ""}) {
    EXPECT_FALSE(is_builtin_protected_app(id)) << id;
    EXPECT_FALSE(empty.is_app_excluded(id, kNow)) << id;
    EXPECT_FALSE(is_secure_screen_app(id)) << id;
  }
  // Built-in exclusions do not count as configured exclusions.
  EXPECT_FALSE(empty.exclusions_active(kNow));
}

TEST(TimedExclusionDurations, RequestedMinutesBecomeOneMinuteToOneDay) {
  const struct {
    std::uint32_t minutes;
    std::uint64_t seconds;
  } cases[] = {{0, 60}, {1, 60}, {15, 900}, {1440, 86400}, {5000, 86400}, {UINT32_MAX, 86400}};
  for (const auto& c : cases) EXPECT_EQ(timed_exclusion_duration_secs(c.minutes), c.seconds) << c.minutes;
}

}  // namespace
}  // namespace vantrel::recording
