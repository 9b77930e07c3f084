// The icon lookup's keys, caches and source order, over sources the test scripts.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vantrel/platform/icon_lookup.hpp"

namespace vantrel::platform {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Answers from its tables and writes down every question, in order.
class ScriptedSources final : public AppIconSources {
 public:
  std::map<std::string, std::string, std::less<>> remembered;
  std::map<std::string, std::string, std::less<>> processes;
  std::map<std::string, std::string, std::less<>> installed;
  std::map<std::string, std::string, std::less<>> known;
  std::set<std::string> files;
  std::map<std::string, Bytes> icons;  // executable path -> PNG
  std::optional<Bytes> desktop;
  std::vector<std::string> asked;

  std::optional<std::string> remembered_exe_path(std::string_view key) override {
    return answer("remembered", remembered, key);
  }
  std::optional<std::string> exe_path_for_process_name(std::string_view name) override {
    return answer("process", processes, name);
  }
  std::optional<std::string> installed_exe_path(std::string_view name) override {
    return answer("installed", installed, name);
  }
  std::optional<std::string> find_exe_in_known_folders(std::string_view name) override {
    return answer("known", known, name);
  }
  bool is_file(const std::string& path) override { return files.contains(path); }
  std::optional<Bytes> desktop_icon_png() override {
    asked.push_back("desktop icon");
    return desktop;
  }
  std::optional<Bytes> file_icon_png(const std::string& path) override {
    asked.push_back("icon " + path);
    const auto it = icons.find(path);
    if (it == icons.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::optional<std::string> answer(const char* source, const std::map<std::string, std::string, std::less<>>& table,
                                    std::string_view question) {
    asked.push_back(std::string(source) + " " + std::string(question));
    const auto it = table.find(question);
    if (it == table.end()) return std::nullopt;
    return it->second;
  }
};

const Bytes kPng{0x89, 'P', 'N', 'G'};

TEST(AppIconLookup, SourcesAreAskedInTurnAndTheFirstFileDecides) {
  struct Case {
    const char* name;
    const char* app_id;
    std::function<void(ScriptedSources&)> setup;
    std::vector<std::string> asked;
    bool found;
  };
  const std::vector<Case> cases = {
      {"attribution's remembered executable comes first", "exe:editor",
       [](ScriptedSources& s) {
         s.remembered["exe:editor"] = "/apps/editor";
         s.processes["editor"] = "/run/editor";
         s.files = {"/apps/editor", "/run/editor"};
         s.icons["/apps/editor"] = kPng;
       },
       {"remembered exe:editor", "icon /apps/editor"}, true},
      {"a remembered path that is no file gives way to the running process", "exe:editor",
       [](ScriptedSources& s) {
         s.remembered["exe:editor"] = "/gone/editor";
         s.processes["editor"] = "/run/editor";
         s.icons["/run/editor"] = kPng;
       },
       {"remembered exe:editor", "process editor", "icon /run/editor"}, true},
      {"the installed index after the processes", "exe:editor",
       [](ScriptedSources& s) {
         s.installed["editor"] = "/usr/bin/editor";
         s.files = {"/usr/bin/editor"};
         s.icons["/usr/bin/editor"] = kPng;
       },
       {"remembered exe:editor", "process editor", "installed editor", "icon /usr/bin/editor"}, true},
      {"an indexed file that is gone falls to the known folders", "exe:editor",
       [](ScriptedSources& s) {
         s.installed["editor"] = "/usr/bin/editor";
         s.known["editor"] = "/opt/editor/editor";
         s.icons["/opt/editor/editor"] = kPng;
       },
       {"remembered exe:editor", "process editor", "installed editor", "known editor", "icon /opt/editor/editor"},
       true},
      {"no source at all", "exe:editor", [](ScriptedSources&) {},
       {"remembered exe:editor", "process editor", "installed editor", "known editor"}, false},
      {"an executable without an icon fails", "exe:editor",
       [](ScriptedSources& s) { s.processes["editor"] = "/run/editor"; },
       {"remembered exe:editor", "process editor", "icon /run/editor"}, false},
      {"a sandboxed application only through attribution's memory", "aumid:org.example.app",
       [](ScriptedSources& s) { s.processes["aumid:org.example.app"] = "/run/x"; },
       {"remembered aumid:org.example.app"}, false},
      {"a sandboxed application attribution has seen", "aumid:org.example.app",
       [](ScriptedSources& s) {
         s.remembered["aumid:org.example.app"] = "/app/bin/x";
         s.files = {"/app/bin/x"};
         s.icons["/app/bin/x"] = kPng;
       },
       {"remembered aumid:org.example.app", "icon /app/bin/x"}, true},
      {"a name that climbs out of folders is never joined to one", "exe:../../bin/editor", [](ScriptedSources&) {},
       {"remembered exe:../../bin/editor"}, false},
      {"the bare prefix names nothing", "exe:", [](ScriptedSources&) {}, {"remembered exe:"}, false},
      {"the game client's web helper shows the client", "exe:steamwebhelper",
       [](ScriptedSources& s) {
         s.processes["steam"] = "/home/u/.steam/steam";
         s.icons["/home/u/.steam/steam"] = kPng;
       },
       {"remembered exe:steam", "process steam", "icon /home/u/.steam/steam"}, true},
      {"without the client the helper is looked up as itself", "exe:steamwebhelper",
       [](ScriptedSources& s) {
         s.processes["steamwebhelper"] = "/s/steamwebhelper";
         s.icons["/s/steamwebhelper"] = kPng;
       },
       {"remembered exe:steam", "process steam", "remembered exe:steamwebhelper", "process steamwebhelper",
        "icon /s/steamwebhelper"},
       true},
      {"the desktop has its own icon and no other source", "shell:desktop",
       [](ScriptedSources& s) { s.desktop = kPng; }, {"desktop icon"}, true},
      {"a failed desktop icon is a failure like any other", "shell:desktop", [](ScriptedSources&) {},
       {"desktop icon"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSources sources;
    c.setup(sources);
    ManualClock clock;
    AppIconLookup lookup(sources, clock);
    const std::optional<Bytes> icon = lookup.icon_for_app(c.app_id);
    EXPECT_EQ(sources.asked, c.asked);
    EXPECT_EQ(icon.has_value(), c.found);
    if (c.found) {
      EXPECT_EQ(*icon, kPng);
    }
    EXPECT_EQ(lookup.cache_sizes().icons, c.found ? 1u : 0u);
    EXPECT_EQ(lookup.cache_sizes().misses, c.found ? 0u : 1u);
  }
}

TEST(AppIconLookup, CaseAndSurroundingSpaceShareOneKeyAndOneLookup) {
  ScriptedSources sources;
  sources.processes["editor"] = "/run/editor";
  sources.icons["/run/editor"] = kPng;
  ManualClock clock;
  AppIconLookup lookup(sources, clock);
  for (const char* id : {"exe:editor", "  EXE:Editor\t", "\u2003exe:EDITOR"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(lookup.icon_for_app(id), kPng);
  }
  EXPECT_EQ(sources.asked, (std::vector<std::string>{"remembered exe:editor", "process editor", "icon /run/editor"}));
  EXPECT_EQ(lookup.cache_sizes().icons, 1u);
}

TEST(AppIconLookup, EmptyAndUnknownIdentifiersAskNothingAndLeaveTheCachesAlone) {
  ScriptedSources sources;
  ManualClock clock;
  AppIconLookup lookup(sources, clock);
  for (const char* id : {"", "   ", "unknown", " UNKNOWN "}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(lookup.icon_for_app(id).has_value());
  }
  EXPECT_TRUE(sources.asked.empty());
  EXPECT_EQ(lookup.cache_sizes().icons, 0u);
  EXPECT_EQ(lookup.cache_sizes().misses, 0u);
}

TEST(AppIconLookup, AFailedKeyRestsForFifteenSecondsAndASuccessEndsItsRest) {
  ScriptedSources sources;
  ManualClock clock;
  AppIconLookup lookup(sources, clock);
  EXPECT_FALSE(lookup.icon_for_app("exe:late").has_value());
  const std::size_t first_round = sources.asked.size();

  clock.advance(14'999ms);
  EXPECT_FALSE(lookup.icon_for_app("exe:late").has_value());
  EXPECT_EQ(sources.asked.size(), first_round) << "a source was asked within the rest";

  clock.advance(1ms);
  sources.processes["late"] = "/run/late";
  sources.icons["/run/late"] = kPng;
  EXPECT_EQ(lookup.icon_for_app("exe:late"), kPng);
  EXPECT_GT(sources.asked.size(), first_round);
  EXPECT_EQ(lookup.cache_sizes().misses, 0u);

  // Found once, the icon stays although its source is gone.
  sources.processes.clear();
  clock.advance(1h);
  const std::size_t asked = sources.asked.size();
  EXPECT_EQ(lookup.icon_for_app("exe:late"), kPng);
  EXPECT_EQ(sources.asked.size(), asked);
}

TEST(AppIconLookup, EveryNewFailureRestartsTheRest) {
  ScriptedSources sources;
  ManualClock clock;
  AppIconLookup lookup(sources, clock);
  EXPECT_FALSE(lookup.icon_for_app("exe:never").has_value());
  clock.advance(15s);
  EXPECT_FALSE(lookup.icon_for_app("exe:never").has_value());
  const std::size_t asked = sources.asked.size();
  clock.advance(10s);
  EXPECT_FALSE(lookup.icon_for_app("exe:never").has_value());
  EXPECT_EQ(sources.asked.size(), asked);
}

}  // namespace
}  // namespace vantrel::platform
