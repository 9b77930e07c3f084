// The executables that entries declare, the fixed folders and the running processes, on
// folders and processes the tests make.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "vantrel/common/process.hpp"
#include "vantrel/platform/icon_lookup.hpp"
#include "vantrel/testing/environment.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;
using vantrel::testing::put_script;
using vantrel::testing::put_text;

void put_entry(const fs::path& file, const std::string& body) { put_text(file, "[Desktop Entry]\n" + body); }

TEST(InstalledPrograms, IndexesEachEntrysProgramOnceWithTheEarlierRootWinning) {
  vantrel::testing::TempFolder temp;
  const fs::path bin = temp.path() / "bin";
  const fs::path other = temp.path() / "other";
  fs::create_directories(bin);
  fs::create_directories(other);
  put_script(bin / "Editor", "exit 0\n");
  put_script(other / "editor", "exit 0\n");
  put_script(bin / "viewer", "exit 0\n");
  put_script(bin / "unins000", "exit 0\n");
  put_script(bin / "app-uninstaller", "exit 0\n");
  put_script(bin / "flatpak", "exit 0\n");
  fs::create_symlink(bin / "Editor", bin / "ed-link");
  vantrel::testing::ScopedVariable path("PATH", bin.c_str());

  const fs::path first = temp.path() / "first";
  const fs::path second = temp.path() / "second";
  fs::create_directories(first);
  fs::create_directories(second);
  put_entry(first / "editor.desktop", "Type=Application\nExec=env LANG=C MODE=x " + (bin / "Editor").string() +
                                          " --new %U\nIcon=editor-icon\n");
  put_entry(first / "viewer.desktop", "Type=Application\nTryExec=viewer\nExec=nothing-here %f\n");
  put_entry(first / "unins.desktop", "Type=Application\nExec=unins000\nIcon=bad\n");
  put_entry(first / "remove.desktop", "Type=Application\nExec=app-uninstaller\n");
  put_entry(first / "sandboxed.desktop", "Type=Application\nExec=flatpak run org.example.App\nX-Flatpak=org.example.App\n");
  put_entry(first / "hidden.desktop", "Type=Application\nExec=viewer\nHidden=true\nIcon=hidden-icon\n");
  put_entry(first / "link.desktop", "Type=Link\nExec=viewer\nIcon=link-icon\n");
  put_text(first / "notes.txt", "[Desktop Entry]\nType=Application\nExec=ed-link\n");
  put_entry(second / "other-editor.desktop", "Type=Application\nExec=" + (other / "editor").string() + "\n");
  put_entry(second / "linked-editor.desktop", "Type=Application\nExec=ed-link\nIcon=second-icon\n");

  const std::vector<fs::path> roots{first, second, temp.path() / "missing"};
  const InstalledPrograms index = InstalledPrograms::scan(roots);

  ASSERT_NE(index.find("editor"), nullptr);
  EXPECT_EQ(*index.find("editor"), fs::canonical(bin / "Editor"));
  ASSERT_NE(index.find("viewer"), nullptr);
  EXPECT_EQ(*index.find("viewer"), bin / "viewer");
  for (const char* left_out : {"Editor", "unins000", "app-uninstaller", "flatpak", "nothing-here", "ed-link"}) {
    EXPECT_EQ(index.find(left_out), nullptr) << left_out;
  }

  // Icons follow the program through its links; the first entry naming one keeps it.
  ASSERT_NE(index.icon_for_program(bin / "ed-link"), nullptr);
  EXPECT_EQ(*index.icon_for_program(bin / "ed-link"), "editor-icon");
  EXPECT_EQ(index.icon_for_program(bin / "viewer"), nullptr);
  ASSERT_NE(index.icon_for_program(bin / "unins000"), nullptr) << "not indexed by name, yet its entry names its icon";
  EXPECT_EQ(*index.icon_for_program(bin / "unins000"), "bad");
}

TEST(KnownFolders, DirectFoldersInOrderThenOneLevelBelowEachRoot) {
  vantrel::testing::TempFolder temp;
  const fs::path a = temp.path() / "a";
  const fs::path b = temp.path() / "b";
  const fs::path root = temp.path() / "opt";
  for (const fs::path& f : {a, b, root / "suite" / "nested", root / "tool", root / "nested-only" / "deep"}) {
    fs::create_directories(f);
  }
  put_script(b / "both", "");
  put_script(root / "tool" / "both", "");
  put_script(root / "tool" / "rooted", "");
  put_script(root / "nested-only" / "deep" / "buried", "");
  fs::create_directories(a / "folder-named");
  put_script(root / "suite" / "folder-named", "");
  const KnownFolders folders{{a, b}, {root}};

  EXPECT_EQ(find_exe_in_known_folders("both", folders), b / "both");
  EXPECT_EQ(find_exe_in_known_folders("rooted", folders), root / "tool" / "rooted");
  EXPECT_EQ(find_exe_in_known_folders("folder-named", folders), root / "suite" / "folder-named")
      << "a folder of that name is not a file";
  EXPECT_FALSE(find_exe_in_known_folders("buried", folders).has_value());
  EXPECT_FALSE(find_exe_in_known_folders("absent", folders).has_value());
}

TEST(ProcessExecutables, ARunningProgramIsFoundByItsFullFileNameInAnyAsciiCase) {
  vantrel::testing::TempFolder temp;
  // Longer than the 15 bytes the kernel keeps of a process's own name.
  const fs::path program = temp.path() / "Vantrel-Probe-Sleeper-Program";
  vantrel::testing::put_program_copy(program);
  const std::vector<std::string> args{"60"};
  auto child = ChildProcess::spawn({.program = program, .args = args, .input = ChildStream::Null,
                                    .output = ChildStream::Null});
  ASSERT_TRUE(child.has_value()) << child.error().message;

  EXPECT_EQ(exe_path_for_process_name("vantrel-probe-sleeper-program"), program);
  EXPECT_EQ(exe_path_for_process_name("VANTREL-PROBE-SLEEPER-PROGRAM"), program);
  EXPECT_FALSE(exe_path_for_process_name("vantrel-probe-sleeper").has_value());
  child->process.terminate();
  EXPECT_FALSE(exe_path_for_process_name("vantrel-probe-sleeper-program").has_value());
}

}  // namespace
}  // namespace vantrel::platform
