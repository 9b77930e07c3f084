// The installed applications read from application folders that the tests make.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "vantrel/platform/picker.hpp"
#include "vantrel/testing/environment.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

// Covers how folders of desktop entries become picker candidates. Tests write entries into
// temporary folders, and scan() reads the given roots in order into one list. An entry is offered
// only if its program can be found, so SetUp fills a folder with small scripts and PATH names that
// folder alone. The last test goes one step further and gives two roots to ApplicationPicker to
// see entries of the same program merged.
class EntriesScan : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin_);
    // The shell, the opener and the uninstallers exist here too, so their entries are refused for
    // what they run and not for a missing program. Viewer keeps its capital because file names are
    // case sensitive, while its identifier becomes exe:viewer.
    for (const char* program : {"editor", "Viewer", "sh", "xdg-open", "unins000", "app-uninstall-tool", "flatpak"}) {
      program_(program);
    }
  }

  void program_(const std::string& name) { vantrel::testing::put_script(bin_ / name, "exit 0\n"); }

  static void entry(const fs::path& file, const std::string& body) {
    fs::create_directories(file.parent_path());
    vantrel::testing::put_text(file, "[Desktop Entry]\n" + body);
  }

  // Every root starts at depth 0 and adds to the same list, which is how a limit can hold over all
  // roots together.
  std::vector<PickerCandidate> scan(const std::vector<fs::path>& roots) {
    std::vector<PickerCandidate> found;
    for (const fs::path& root : roots) scan_application_entries_dir(root, 0, found);
    return found;
  }

  // Members are initialised in this order: bin_ and root_ are built from temp_, and path_ from
  // bin_, so the order must stay.
  vantrel::testing::TempFolder temp_;
  fs::path bin_ = temp_.path() / "bin";
  fs::path root_ = temp_.path() / "applications";
  vantrel::testing::ScopedVariable path_{"PATH", bin_.c_str()};
};

TEST_F(EntriesScan, OnlyApplicationEntriesTheUserWouldPickAreOffered) {
  struct Case {
    const char* file;
    std::string body;
    // Empty when the entry must not be offered.
    std::optional<PickerCandidate> offered;
  };
  // In the offered cases the name loses its outer spaces, env and its assignment are skipped to
  // reach Viewer, and the Flatpak entry is identified by its lower-cased application id instead of
  // exe:flatpak. Refused entries that run plain editor can fail only for their file name, a flag
  // or their size. The last one puts 262144 filler characters after valid lines, which takes it
  // just over 256 KiB.
  const std::vector<Case> cases = {
      {"editor.desktop", "Type=Application\nName= Text Editor \nExec=editor %F\n",
       PickerCandidate{"exe:editor", "Text Editor", "installed"}},
      {"Viewer.DESKTOP", "Type=Application\nExec=env A=1 Viewer\n", PickerCandidate{"exe:viewer", "Viewer", "installed"}},
      {"sandboxed.desktop", "Type=Application\nName=Sandboxed\nExec=flatpak run org.Example.App\nX-Flatpak=org.Example.App\n",
       PickerCandidate{"aumid:org.example.app", "Sandboxed", "installed"}},
      {".desktop", "Type=Application\nExec=editor\n", std::nullopt},
      {"editor.desktop.bak", "Type=Application\nExec=editor\n", std::nullopt},
      {"editor-HELP.desktop", "Type=Application\nExec=editor\n", std::nullopt},
      {"Vantrel.desktop", "Type=Application\nExec=editor\n", std::nullopt},
      {"readme.desktop", "Type=Application\nExec=editor\n", std::nullopt},
      {"hidden.desktop", "Type=Application\nExec=editor\nHidden=true\n", std::nullopt},
      {"nodisplay.desktop", "Type=Application\nExec=editor\nNoDisplay=true\n", std::nullopt},
      {"link.desktop", "Type=Link\nURL=https://example.com\n", std::nullopt},
      {"shell.desktop", "Type=Application\nExec=sh -c editor\n", std::nullopt},
      {"opener.desktop", "Type=Application\nExec=xdg-open /tmp\n", std::nullopt},
      {"remover.desktop", "Type=Application\nExec=unins000\n", std::nullopt},
      {"tool.desktop", "Type=Application\nExec=app-uninstall-tool\n", std::nullopt},
      {"missing.desktop", "Type=Application\nExec=not-installed\n", std::nullopt},
      {"big.desktop", "Type=Application\nExec=editor\n" + std::string(262144, '#'), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A new folder for each case, so an entry from an earlier case cannot appear in the result.
    vantrel::testing::TempFolder folder;
    entry(folder.path() / c.file, c.body);
    const std::vector<PickerCandidate> found = scan({folder.path()});
    if (c.offered) {
      EXPECT_EQ(found, std::vector<PickerCandidate>{*c.offered});
    } else {
      EXPECT_TRUE(found.empty());
    }
  }
}

// The root is depth 0, so one/two is depth 2 and is read, while three is depth 3 and is not. The
// linked folder would be at depth 1 and holds a valid entry, so only its being a link keeps it
// out.
TEST_F(EntriesScan, FoldersAreEnteredTwoLevelsDeepButNotThroughLinks) {
  entry(root_ / "one" / "two" / "editor.desktop", "Type=Application\nName=Deep Enough\nExec=editor\n");
  entry(root_ / "one" / "two" / "three" / "viewer.desktop", "Type=Application\nExec=Viewer\n");
  entry(temp_.path() / "outside" / "viewer.desktop", "Type=Application\nExec=Viewer\n");
  fs::create_directory_symlink(temp_.path() / "outside", root_ / "linked");
  EXPECT_EQ(scan({root_}), (std::vector<PickerCandidate>{{"exe:editor", "Deep Enough", "installed"}}));
}

// The first root offers 181 valid entries, one too many, so 180 are taken and the second root adds
// nothing. Which of the 181 is left out is not checked, as folder order is not fixed.
TEST_F(EntriesScan, AtMost180EntriesAreTakenOverAllRoots) {
  for (int i = 0; i < 181; ++i) {
    const std::string name = "prog" + std::to_string(i);
    program_(name);
    entry(root_ / (name + ".desktop"), "Type=Application\nExec=" + name + "\n");
  }
  const fs::path later = temp_.path() / "later";
  entry(later / "editor.desktop", "Type=Application\nExec=editor\n");
  const std::vector<PickerCandidate> found = scan({root_, later});
  EXPECT_EQ(found.size(), 180u);
  for (const PickerCandidate& c : found) EXPECT_NE(c.app_id, "exe:editor");
}

// One entry names the program and the other gives its full path; both become exe:editor. The home
// root is listed first, so its name is the one kept.
TEST_F(EntriesScan, ThePickerListsTwoEntriesOfOneProgramOnceUnderTheEarlierRoot) {
  const fs::path home = temp_.path() / "home";
  const fs::path system = temp_.path() / "system";
  entry(home / "mine.desktop", "Type=Application\nName=My Editor\nExec=editor\n");
  entry(system / "editor.desktop", "Type=Application\nName=Editor\nExec=" + (bin_ / "editor").string() + "\n");
  ManualClock clock;
  ApplicationPicker picker(nullptr, clock, [&] { return std::vector<fs::path>{home, system}; });
  std::vector<ExcludableAppEntry> installed;
  for (ExcludableAppEntry& e : picker.list_picker_apps({}, {}, {})) {
    // The picker also lists suggestions, so only entries from the scanned folders are counted.
    if (e.source == "installed") installed.push_back(std::move(e));
  }
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_EQ(installed[0].canonical_id, "exe:editor");
  EXPECT_EQ(installed[0].display_name, "My Editor");
}

}  // namespace
}  // namespace vantrel::platform
