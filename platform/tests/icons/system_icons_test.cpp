// icon_for_app on this machine's sources: application entries, a hicolor theme and programs
// in folders the test makes. The program's folders are set up once, before the first lookup
// reads them, as they would be for a whole run of the program.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "vantrel/common/process.hpp"
#include "vantrel/image/image.hpp"
#include "vantrel/platform/icons.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

// Checks icon lookup from identifier to pixels. A global environment builds temporary data
// folders, a theme and programs and points the process's environment variables at them; the tests
// then ask icon_for_app for an identifier and compare the decoded PNG with a generated picture.
// The pictures differ in size and seed, so a match also tells which source answered. All tests
// share that one set of folders and add nothing to it.
struct Picture {
  std::uint32_t width;
  std::uint32_t height;
  std::vector<std::uint8_t> rgba;
};

// Distinct pixels, so a picture read back in another order or size shows.
Picture pattern(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
  Picture p{width, height, {}};
  for (std::uint32_t i = 0; i < width * height; ++i) {
    // The casts wrap at 256, which keeps wide pictures valid. With seed 10, pixel 0 is (10, 0,
    // 255, 128) and pixel 1 is (17, 13, 254, 129). Alpha starts at 128, so a lookup that flattened
    // transparency would show too.
    p.rgba.insert(p.rgba.end(), {static_cast<std::uint8_t>(seed + i * 7), static_cast<std::uint8_t>(i * 13),
                                 static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(128 + i)});
  }
  return p;
}

void put_png(const fs::path& file, const Picture& picture) {
  fs::create_directories(file.parent_path());
  auto png = image::encode_png(picture.rgba, picture.width, picture.height);
  // A failed ASSERT leaves only this helper; the caller goes on to its next line with the failure
  // recorded.
  ASSERT_TRUE(png.has_value());
  vantrel::testing::put_file(file, *png);
}

const Picture kProbeIcon = pattern(5, 3, 10);
const Picture kAbsoluteIcon = pattern(4, 4, 60);
const Picture kGenericIcon = pattern(3, 2, 90);
const Picture kComputerIcon = pattern(2, 2, 150);

class IconFolders : public ::testing::Environment {
 public:
  void SetUp() override {
    const fs::path root = temp_.path();
    const fs::path data = root / "data";
    const fs::path share = root / "share";
    bin_ = root / "bin";
    fs::create_directories(data / "applications");
    fs::create_directories(share / "applications");
    // PATH will name this folder alone, so no program of the machine can answer a lookup by name.
    fs::create_directories(bin_);
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", share.c_str(), 1);
    ::setenv("PATH", bin_.c_str(), 1);

    // Image files are told apart through the system's MIME database, which lives among the
    // data folders.
    fs::create_directory_symlink("/usr/share/mime", share / "mime");
    const fs::path hicolor = share / "icons" / "hicolor";
    fs::create_directories(hicolor);
    // By the icon theme standard a folder counts only if the index lists it, so 48x48/apps must
    // stand under Directories and have its own section.
    vantrel::testing::put_text(hicolor / "index.theme",
                               "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n"
                               "[48x48/apps]\nSize=48\nType=Threshold\n");
    put_png(hicolor / "48x48" / "apps" / "vantrel-probe-icon.png", kProbeIcon);
    // The icon that the tests expect for a program that was found but has no usable icon of its
    // own.
    put_png(hicolor / "48x48" / "apps" / "application-x-executable.png", kGenericIcon);
    put_png(hicolor / "48x48" / "apps" / "computer.png", kComputerIcon);
    // One pixel over the 512 limit in width only; the height of 1 keeps everything else about the
    // image acceptable.
    put_png(hicolor / "48x48" / "apps" / "vantrel-huge-icon.png", pattern(513, 1, 0));
    put_png(root / "pictures" / "absolute.png", kAbsoluteIcon);

    for (const char* name : {"vantrel-icon-probe", "vantrel-huge-probe", "vantrel-absolute-probe", "vantrel-bare-probe"}) {
      vantrel::testing::put_program_copy(bin_ / name);
    }
    // Placed outside the PATH folder and given no entry, which leaves a running process as the
    // only way to find it.
    vantrel::testing::put_program_copy(running_probe());
    // This entry goes to the user's data folder and the next two to the shared one, so both places
    // are read. The %F is a placeholder for files and no part of the program's name.
    put_entry(data / "applications" / "probe.desktop", "Exec=vantrel-icon-probe %F\nIcon=vantrel-probe-icon\n");
    put_entry(share / "applications" / "huge.desktop", "Exec=vantrel-huge-probe\nIcon=vantrel-huge-icon\n");
    put_entry(share / "applications" / "absolute.desktop",
              "Exec=vantrel-absolute-probe\nIcon=" + (root / "pictures" / "absolute.png").string() + "\n");
  }

  [[nodiscard]] fs::path running_probe() const { return temp_.path() / "elsewhere" / "Vantrel-Running-Probe"; }

 private:
  // The group header comes first, so the body holds only key lines, each ending in a newline.
  static void put_entry(const fs::path& file, const std::string& body) {
    vantrel::testing::put_text(file, "[Desktop Entry]\nType=Application\nName=Probe\n" + body);
  }

  // A member rather than a local of SetUp, because running_probe and the tests need the folder
  // after SetUp has returned.
  vantrel::testing::TempFolder temp_;
  fs::path bin_;
};

// Registered before any test runs; gtest owns it.
IconFolders* const folders = static_cast<IconFolders*>(::testing::AddGlobalTestEnvironment(new IconFolders));

// Compares decoded pixels instead of PNG bytes, since the same picture can be encoded in more than
// one way.
void expect_icon(const std::optional<std::vector<std::uint8_t>>& png, const Picture& expected) {
  ASSERT_TRUE(png.has_value());
  auto decoded = image::decode_image(*png);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
  EXPECT_EQ(decoded->width, expected.width);
  EXPECT_EQ(decoded->height, expected.height);
  EXPECT_EQ(decoded->pixels, expected.rgba);
}

// The second identifier has capitals and outer spaces and must reach the same entry as the first.
TEST(SystemIcons, AProgramWithAnEntryShowsTheThemeIconItNames) {
  expect_icon(icon_for_app("exe:vantrel-icon-probe"), kProbeIcon);
  expect_icon(icon_for_app("  EXE:Vantrel-Icon-Probe "), kProbeIcon);
}

// The picture lies outside the theme's folders, so it can only be found by taking the Icon value
// as a path.
TEST(SystemIcons, AnEntryMayNameTheIconFileItself) {
  expect_icon(icon_for_app("exe:vantrel-absolute-probe"), kAbsoluteIcon);
}

TEST(SystemIcons, ProgramsWithoutAUsableEntryIconShowTheGenericOne) {
  // On PATH without any entry.
  expect_icon(icon_for_app("exe:vantrel-bare-probe"), kGenericIcon);
  // Its entry's icon is wider than 512 px.
  expect_icon(icon_for_app("exe:vantrel-huge-probe"), kGenericIcon);
}

// The program's file name has capitals while the identifier is lower case, so the match has to
// ignore case. The child is held until the end of the test, after the lookup.
TEST(SystemIcons, ARunningProgramIsFoundThroughItsProcess) {
  const std::vector<std::string> args{"60"};
  auto child = ChildProcess::spawn({.program = folders->running_probe(), .args = args, .input = ChildStream::Null,
                                    .output = ChildStream::Null});
  ASSERT_TRUE(child.has_value()) << child.error().message;
  expect_icon(icon_for_app("exe:vantrel-running-probe"), kGenericIcon);
}

TEST(SystemIcons, TheDesktopShowsTheComputerIcon) { expect_icon(icon_for_app("shell:desktop"), kComputerIcon); }

// The answer here is an empty optional, not the generic icon, which is kept for programs that were
// found.
TEST(SystemIcons, IdentifiersWithoutAnExecutableHaveNoIcon) {
  for (const char* id : {"unknown", "", "exe:vantrel-no-such-program", "aumid:org.example.app", "exe:../bin/sh"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(icon_for_app(id).has_value());
  }
}

}  // namespace
}  // namespace vantrel::platform

