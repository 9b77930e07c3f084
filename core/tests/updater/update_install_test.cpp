// Downloading, verifying and installing by channel, over a scripted transport and a launcher
// that only writes down what it would start.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "scripted_transport.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"
#include "vantrel/testing/update_signer.hpp"
#include "vantrel/updater/update_install.hpp"

namespace vantrel::updater {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedTransport;
using vantrel::testing::file_text;
using vantrel::testing::PublishedArtifact;
using vantrel::testing::signed_manifest_json;
using vantrel::testing::TestSigner;

// Runs the whole install, from signed manifest through download and verification to the started
// installer, with a scripted transport for the network and a launcher that only records. In the
// UpdateInstall fixture, publish signs a manifest and loads the matching payload, and install runs
// against a cache folder inside the test's temporary folder. The tests then examine the result,
// the recorded downloads and launches, and the files left on disk. The restart argument, the
// staging folder and the file name taken from a URL are also tested directly.
class RecordingLauncher final : public UpdateInstallerLauncher {
 public:
  struct Launch {
    fs::path program;
    std::vector<std::string> arguments;
    // Lets a test compare a whole list of launches at once, program and arguments together.
    friend bool operator==(const Launch&, const Launch&) = default;
  };
  std::vector<Launch> launches;
  // When set, the launch is still recorded but then fails with this text.
  std::optional<std::string> error;

  Result<void, std::string> launch_update_installer(const fs::path& program,
                                                    std::span<const std::string> arguments) override {
    // The span does not own its strings, so they are copied; a test reads them after the install
    // has returned.
    launches.push_back({program, {arguments.begin(), arguments.end()}});
    if (error) return fail(*error);
    return {};
  }
};

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  // Gives 0 when the path cannot be read, which matches none of the modes expected in these tests.
  // The mask drops the file type but keeps the setuid, setgid and sticky bits, so an unexpected
  // one shows up.
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Every file below `folder`, by name.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  // The overload with an error code turns a missing folder into an empty list instead of an
  // exception. Only direct entries are listed, subfolders among them.
  for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename().string());
  // Directory order is unspecified, so the names are sorted before a test compares them.
  std::ranges::sort(names);
  return names;
}

// Members are public because the case tables hold lambdas that receive the fixture, and a test
// outside it uses url_for.
class UpdateInstall : public ::testing::Test {
 public:
  // A given size_bytes is published in place of the payload's real length, which lets a test state
  // a size of 256 MiB while serving one byte.
  void publish(const std::string& file_name, const std::string& payload,
               std::optional<std::uint64_t> size_bytes = std::nullopt, std::string key = "linux-x86_64") {
    transport_.serve(200, signed_manifest_json(signer_, "2.4.0", "Notes.",
                                               {PublishedArtifact{std::move(key), url_for(file_name), payload, size_bytes}}));
    // The transport serves what was signed by default. A test that wants other bytes must set
    // payload after this call, or they are overwritten.
    transport_.payload = payload;
  }
  static std::string url_for(const std::string& file_name) {
    // The query string is there to prove that it stays out of the file name:
    // Setup.EXE?channel=stable has to be saved as Setup.EXE.
    return "https://updates.vantrel.test/releases/" + file_name + "?channel=stable";
  }

  Result<UpdateInstallResult, std::string> install() {
    return download_and_install_update(transport_, launcher_, "2.3.2",
                                       {facts_, temp_.path() / "cache", "updates.vantrel.test", signer_.public_key()});
  }
  // Only names the folder; creating it is left to the install, so a test can check whether that
  // happened.
  [[nodiscard]] fs::path staging() const { return temp_.path() / "cache" / "VantrelUpdate"; }

  vantrel::testing::TempFolder temp_;
  TestSigner signer_;
  ScriptedTransport transport_;
  RecordingLauncher launcher_;
  // Not sandboxed, outside /usr and without an image: the installer channel, whose key is the
  // default in publish. Tests change single facts to reach the other channels.
  InstallFacts facts_{false, fs::path("/opt/vantrel/vantrel-desktop"), std::nullopt};
};

TEST_F(UpdateInstall, AVerifiedFileIsStartedOrSavedByItsEnding) {
  struct Case {
    const char* file_name;
    std::vector<RecordingLauncher::Launch> launches;
    bool applied;
    std::string message;
  };
  const std::string final_dir = staging().string();
  // The ending decides, whatever its letter case. An .exe is started itself with two arguments, an
  // .msi goes to msiexec.exe, and anything else is only saved, with no launch and both flags
  // false.
  const std::vector<Case> cases = {
      {"Setup.EXE", {{staging() / "Setup.EXE", {"/S", "/RELAUNCH"}}}, true,
       "Vantrel v2.4.0 verified (Ed25519 + SHA-256). Installing and restarting..."},
      {"App.MSI", {{"msiexec.exe", {"/i", final_dir + "/App.MSI"}}}, true,
       "Vantrel v2.4.0 MSI verified (Ed25519 + SHA-256). Launching installer..."},
      {"vantrel-2.4.0.zip", {}, false, "Verified Vantrel v2.4.0 saved to " + final_dir + "/vantrel-2.4.0.zip."},
      {"vantrel-2.4.0-x86_64", {}, false, "Verified Vantrel v2.4.0 saved to " + final_dir + "/vantrel-2.4.0-x86_64."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name);
    // The launcher is shared by all the cases, so its record is cleared each time. The transport's
    // downloads are left to pile up and are counted after the loop.
    launcher_.launches.clear();
    // The payload contains the file's name, so the contents on disk show that each download ended
    // up in its own file.
    publish(c.file_name, std::string("new build of ") + c.file_name);
    const auto result = install();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, (UpdateInstallResult{c.applied, c.applied, "2.4.0", final_dir + "/" + c.file_name,
                                            std::nullopt, c.message}));
    EXPECT_EQ(launcher_.launches, c.launches);
    EXPECT_EQ(file_text(staging() / c.file_name), std::string("new build of ") + c.file_name);
  }
  EXPECT_EQ(mode_of(staging()), 0700u);
  ASSERT_EQ(transport_.downloads.size(), cases.size());
  EXPECT_EQ(transport_.downloads[0].url, url_for("Setup.EXE"));
  EXPECT_EQ(transport_.downloads[0].timeout_secs, 180u);
  EXPECT_EQ(transport_.downloads[0].user_agent, "VantrelDesktop/2.3.2");
  // While it downloads, the file carries a hidden name with the process id and the final name in
  // it. The transport learns that name from the descriptor, as it is given no path.
  EXPECT_EQ(transport_.downloads[0].destination.filename().string(),
            ".vantrel-update-" + std::to_string(::getpid()) + "-Setup.EXE.part");
  // No part is left, and earlier downloads are not cleared away by later ones. In byte order
  // capitals come before small letters, and "-" before ".", which puts the x86_64 file ahead of
  // the .zip.
  EXPECT_EQ(names_in(staging()),
            (std::vector<std::string>{"App.MSI", "Setup.EXE", "vantrel-2.4.0-x86_64", "vantrel-2.4.0.zip"}));
}

TEST_F(UpdateInstall, NothingIsDownloadedUnlessANewerVerifiedVersionIsPublished) {
  struct Case {
    const char* name;
    std::function<void(UpdateInstall&)> setup;
    std::string error;
  };
  // These cases all stop before the transport is asked for a file. The limit is 256 * 1024 * 1024
  // = 268435456 bytes, so 268435457 is the first size refused above it. At the lower end a size of
  // 0 is refused, even though an empty payload would match its own digest.
  const std::vector<Case> cases = {
      {"a package the system manages", [](UpdateInstall& t) { t.facts_.sandboxed = true; },
       "Updates are managed by your system's package manager."},
      {"nothing published", [](UpdateInstall& t) { t.transport_.serve(404, ""); },
       "Vantrel v2.3.2 is already up to date."},
      {"the running version",
       [](UpdateInstall& t) {
         t.transport_.serve(200, signed_manifest_json(t.signer_, "2.3.2", "",
                                                      {PublishedArtifact{"linux-x86_64", url_for("a.zip"), "x", {}}}));
       },
       "Vantrel v2.3.2 is already up to date."},
      {"no server", [](UpdateInstall&) {}, "Unable to reach updates.vantrel.test right now."},
      {"a server error", [](UpdateInstall& t) { t.transport_.serve(503, ""); },
       "Update check returned HTTP 503 from updates.vantrel.test."},
      {"an empty artifact", [](UpdateInstall& t) { t.publish("a.zip", "", 0); },
       "Update artifact size (0 bytes) is outside allowed bounds."},
      {"an artifact over 256 MiB", [](UpdateInstall& t) { t.publish("a.zip", "x", 268435457); },
       "Update artifact size (268435457 bytes) is outside allowed bounds."},
      {"a URL path ending in a slash", [](UpdateInstall& t) { t.publish("", "x"); }, "Update URL missing filename"},
      {"a name with a space", [](UpdateInstall& t) { t.publish("Vantrel%20Setup.exe", "x"); },
       "Update filename contains unsafe characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport_ = ScriptedTransport();
    // The first case switches this on; left as it is, it would answer for the cases after it.
    facts_.sandboxed = false;
    c.setup(*this);
    const auto result = install();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_TRUE(transport_.downloads.empty());
    EXPECT_TRUE(launcher_.launches.empty());
  }
  EXPECT_FALSE(fs::exists(staging())) << "the staging folder is made only for a download";
}

TEST_F(UpdateInstall, TheLargestAllowedArtifactIsDownloadedWithinItsSize) {
  // Exactly the limit, which is still allowed. The one-byte payload is never written, because the
  // scripted error ends the download first.
  publish("big.zip", "x", 268435456);
  transport_.download_error = "stopped by the test";
  const auto result = install();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "stopped by the test");
  ASSERT_EQ(transport_.downloads.size(), 1u);
  // The transport is given the published size as its cap, so a server cannot send more than the
  // manifest announced.
  EXPECT_EQ(transport_.downloads[0].max_bytes, 268435456u);
}

TEST_F(UpdateInstall, AFailedDownloadOrDigestLeavesNeitherAPartNorAFile) {
  struct Case {
    const char* name;
    std::function<void(UpdateInstall&)> setup;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"one byte more than published",
       [](UpdateInstall& t) {
         // The signed length of 7 becomes the download's cap, and the 8 bytes of "payload!" exceed
         // it before anything is written.
         t.publish("a.zip", "payload");
         t.transport_.payload = "payload!";
       },
       "body larger than the limit"},
      {"other bytes of the published length",
       [](UpdateInstall& t) {
         // Seven bytes again, so the length agrees and only the digest can tell the difference.
         t.publish("a.zip", "payload");
         t.transport_.payload = "PAYLOAD";
       },
       "Downloaded update failed SHA-256 verification: update payload SHA-256 mismatch"},
      {"one byte short",
       [](UpdateInstall& t) {
         // Six bytes stay below the cap, so the download itself succeeds. The short length is
         // found by the check afterwards and is reported as a digest mismatch.
         t.publish("a.zip", "payload");
         t.transport_.payload = "paylod";
       },
       "Downloaded update failed SHA-256 verification: update payload SHA-256 mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup(*this);
    const auto result = install();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    // The list is empty both for an empty folder and for a missing one; what matters is that no
    // part and no finished file remain.
    EXPECT_TRUE(names_in(staging()).empty());
  }
  EXPECT_TRUE(launcher_.launches.empty());
}

TEST_F(UpdateInstall, AnInstallerThatCannotStartIsReportedAndItsFileKept) {
  publish("Setup.exe", "installer");
  // The launcher's text must come back unchanged at the end of the error, after the path of the
  // installer.
  launcher_.error = "Permission denied (os error 13)";
  const auto result = install();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Failed launching update installer " + (staging() / "Setup.exe").string() +
                                ": Permission denied (os error 13)");
  // The file has passed verification by then, so a failed start does not remove it.
  EXPECT_EQ(file_text(staging() / "Setup.exe"), "installer");
}

TEST_F(UpdateInstall, AnApplicationImageIsReplacedInPlaceStillRunnableAndRestarted) {
  const fs::path apps = temp_.path() / "Applications";
  fs::create_directories(apps);
  const fs::path image = apps / "Vantrel.AppImage";
  vantrel::testing::put_text(image, "old image");
  // Unlike the 0600 of a fresh part, this mode can only be found on the new image if it was
  // carried over from the old one.
  fs::permissions(image, fs::perms(0750));
  // Setting the image moves the install to the application image channel, so the artifact must be
  // published under that channel's key.
  facts_.app_image = image;
  publish("Vantrel-2.4.0-x86_64.AppImage", "new image", std::nullopt, "linux-x86_64-appimage");

  const auto result = install();
  ASSERT_TRUE(result.has_value()) << result.error();
  // The path reported is the old image's. The file name in the URL, Vantrel-2.4.0-x86_64.AppImage,
  // is not used for the installed file.
  EXPECT_EQ(*result, (UpdateInstallResult{true, true, "2.4.0", image.string(), std::nullopt,
                                          "Vantrel v2.4.0 verified and applied. Restarting now..."}));
  EXPECT_EQ(file_text(image), "new image");
  EXPECT_EQ(mode_of(image), 0750u);
  EXPECT_EQ(launcher_.launches,
            (std::vector<RecordingLauncher::Launch>{{image, {"--replaces-process=" + std::to_string(::getpid())}}}))
      << "the new image is told which process it takes the place of";
  // A single entry: no part, no backup and no second image under the published name.
  EXPECT_EQ(names_in(apps), std::vector<std::string>{"Vantrel.AppImage"});
  // The part lies beside the image, and so on the same file system, because a rename cannot cross
  // from one to another and would not replace the image in one step.
  EXPECT_EQ(transport_.downloads.at(0).destination.parent_path(), apps);
  EXPECT_FALSE(fs::exists(staging()));
}

// The part is the installer's own file from its creation: another program that puts a file of
// the same bytes at its name after the download (one it could change once verified) gets
// nothing installed, and its file is not removed in its place.
TEST_F(UpdateInstall, OnlyTheFileTheDownloadWroteIsInstalled) {
  const fs::path apps = temp_.path() / "Applications";
  fs::create_directories(apps);
  const fs::path image = apps / "Vantrel.AppImage";
  struct Case {
    const char* name;
    bool from_image;
    std::string error;
  };
  // Both ways of finishing are covered, replacing an image and saving into the staging folder,
  // each with its own prefix before the same reason.
  const std::vector<Case> cases = {
      {"an application image", true,
       "Failed replacing AppImage atomically: the downloaded file was replaced before it was installed"},
      {"a saved installer", false,
       "Failed finalizing verified update file: the downloaded file was replaced before it was installed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vantrel::testing::put_text(image, "old image");
    facts_.app_image = c.from_image ? std::optional<fs::path>(image) : std::nullopt;
    publish("Vantrel.AppImage", "new image", std::nullopt, c.from_image ? "linux-x86_64-appimage" : "linux-x86_64");
    std::optional<unsigned> part_mode;
    fs::path intruder;
    // Runs inside the download, after the bytes are written and before they are verified. It
    // refers to variables of this round, so each round installs its own.
    transport_.after_download = [&](const fs::path& part) {
      // stat follows links, so a link would show the mode of its target. Counting it as 0 makes
      // the expectation of 0600 below fail for a link.
      part_mode = fs::is_symlink(part) ? 0 : mode_of(part);
      intruder = part;
      const fs::path replacement = part.parent_path() / "replacement";
      vantrel::testing::put_text(replacement, "new image");
      // The rename puts another file at the part's name, while the installer's descriptor still
      // refers to the one it wrote. The bytes are equal, so no digest can reveal the swap; only
      // the identity of the file can.
      fs::rename(replacement, part);
    };
    const auto result = install();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(part_mode, 0600u) << "created by the installer, private until it is installed";
    EXPECT_EQ(file_text(image), "old image");
    EXPECT_FALSE(fs::exists(staging() / "Vantrel.AppImage")) << "nothing saved";
    EXPECT_TRUE(fs::exists(intruder)) << "the other program's file is not the installer's to remove";
    EXPECT_TRUE(launcher_.launches.empty());
    // The installer leaves this file alone, so the test clears it away before the next round.
    fs::remove(intruder);
  }
}

TEST_F(UpdateInstall, AnImageThatFailsVerificationIsLeftUntouched) {
  const fs::path image = temp_.path() / "Vantrel.AppImage";
  vantrel::testing::put_text(image, "old image");
  facts_.app_image = image;
  publish("Vantrel.AppImage", "new image", std::nullopt, "linux-x86_64-appimage");
  // Nine bytes like "new image", so the failure comes from the digest and not from the length.
  transport_.payload = "bad image";
  ASSERT_FALSE(install().has_value());
  EXPECT_EQ(file_text(image), "old image");
  // The cache folder would be in here too, so this also shows that an image update does not create
  // one.
  EXPECT_EQ(names_in(temp_.path()), std::vector<std::string>{"Vantrel.AppImage"});
  EXPECT_TRUE(launcher_.launches.empty());
}

TEST(UpdateRestart, TheReplacedProcessIsTheFirstNamedWithAPositiveDecimalId) {
  // The first argument with the prefix decides even when its value is unusable: after "12x" the
  // valid 8 is not considered. The value must be plain digits without a sign, above zero and
  // within range. Zero and negative numbers are refused because calls such as kill take them for
  // groups of processes. Without the "=" an argument does not count.
  const struct {
    std::vector<std::string> arguments;
    std::optional<pid_t> replaced;
  } cases[] = {
      {{}, std::nullopt},
      {{"vantrel://quick-note", replaces_process_argument(4242)}, 4242},
      {{"--replaces-process=7", "--replaces-process=8"}, 7},
      {{"--replaces-process=12x", "--replaces-process=8"}, std::nullopt},
      {{"--replaces-process="}, std::nullopt},
      {{"--replaces-process=0"}, std::nullopt},
      {{"--replaces-process=-5"}, std::nullopt},
      {{"--replaces-process=+5"}, std::nullopt},
      {{"--replaces-process=99999999999999999999"}, std::nullopt},
      {{"--replaces-process"}, std::nullopt},
  };
  for (const auto& c : cases) {
    // front() on an empty list is undefined, so the case without arguments gets a label of its
    // own.
    SCOPED_TRACE(c.arguments.empty() ? "none" : c.arguments.front());
    EXPECT_EQ(replaced_process_from_arguments(c.arguments), c.replaced);
  }
}

TEST(UpdateStaging, OnlyAFolderPrivateToThisUserIsUsed) {
  vantrel::testing::TempFolder temp;
  // Two levels are missing, so the call has to create the parents as well as the staging folder
  // itself.
  const fs::path cache = temp.path() / "missing" / "cache";
  const auto made = prepare_update_staging(cache);
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_EQ(*made, cache / "VantrelUpdate");
  EXPECT_EQ(mode_of(*made), 0700u);
  EXPECT_EQ(mode_of(cache), 0700u) << "missing parents are made private too";
  EXPECT_TRUE(prepare_update_staging(cache).has_value()) << "an existing private folder is reused";

  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  // An existing folder is judged as it is found, and one with wider permissions is refused rather
  // than tightened. The modes are set after creation because the umask would otherwise take bits
  // away from them.
  const std::vector<Case> refused = {
      {"open to others", [](const fs::path& s) { fs::create_directory(s), fs::permissions(s, fs::perms(0755)); }},
      {"open to the group", [](const fs::path& s) { fs::create_directory(s), fs::permissions(s, fs::perms(0770)); }},
      {"a link to a private folder",
       [](const fs::path& s) {
         fs::create_directory(s.parent_path() / "elsewhere");
         // The target would be accepted if it were named directly, so the link alone is the reason
         // for the refusal.
         fs::permissions(s.parent_path() / "elsewhere", fs::perms(0700));
         fs::create_directory_symlink(s.parent_path() / "elsewhere", s);
       }},
      {"a file", [](const fs::path& s) { vantrel::testing::put_text(s, "x"); }},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    // A new home for each case, since they all create something under the same name.
    vantrel::testing::TempFolder home;
    c.make(home.path() / "VantrelUpdate");
    const auto result = prepare_update_staging(home.path());
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("VantrelUpdate"), std::string::npos) << result.error();
  }
  // Without a cache folder there is no fallback location, and the call fails.
  EXPECT_FALSE(prepare_update_staging(std::nullopt).has_value());
}

TEST(UpdateStaging, AFolderThatCannotBeUsedFailsTheInstallWithItsPrefix) {
  vantrel::testing::TempFolder temp;
  fs::create_directory(temp.path() / "VantrelUpdate");
  // Others can write here, so staging is refused. The cache passed below is this temporary folder,
  // which makes this the folder the install would use.
  fs::permissions(temp.path() / "VantrelUpdate", fs::perms(0777));
  TestSigner signer;
  ScriptedTransport transport;
  transport.serve(200, signed_manifest_json(signer, "2.4.0", "",
                                            {PublishedArtifact{"linux-x86_64", UpdateInstall::url_for("a.zip"), "x", {}}}));
  RecordingLauncher launcher;
  const auto result = download_and_install_update(
      transport, launcher, "2.3.2", {{false, fs::path("/opt/v/vantrel-desktop"), std::nullopt}, temp.path(),
                                     "updates.vantrel.test", signer.public_key()});
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("Failed creating update staging directory: ")) << result.error();
  // The manifest is valid and newer, so the install gets as far as staging and stops before it
  // asks for the file.
  EXPECT_TRUE(transport.downloads.empty());
}

TEST(UpdateFileName, IsTheLastPathSegmentOfSafeCharactersOnly) {
  struct Case {
    const char* url;
    Result<std::string, std::string> name;
  };
  const auto error = [](const char* text) { return Result<std::string, std::string>(fail(std::string(text))); };
  // The query and the fragment are cut off before the name is taken. A raw space already fails as
  // a bad URL, while %20 gets through the parser and is refused with the name. Single dots are
  // needed for versions, so "a..b.zip" consists of allowed characters and is refused for its
  // double dot.
  const std::vector<Case> cases = {
      {"https://u.test/releases/Vantrel-2.4.0_x86_64.AppImage", std::string("Vantrel-2.4.0_x86_64.AppImage")},
      {"https://u.test/a/Setup.EXE?token=1#top", std::string("Setup.EXE")},
      {"https://u.test/releases/", error("Update URL missing filename")},
      {"https://u.test", error("Update URL missing filename")},
      {"https://u.test/Vantrel%20Setup.exe", error("Update filename contains unsafe characters")},
      {"https://u.test/Vantrel Setup.exe", error("Invalid update URL: Bad path")},
      {"https://u.test/a+b.zip", error("Update filename contains unsafe characters")},
      {"https://u.test/caf\xc3\xa9.zip", error("Update filename contains unsafe characters")},
      {"https://u.test/a..b.zip", error("Update filename contains unsafe characters")},
      {"https://u.test/a%2F..%2Fb", error("Update filename contains unsafe characters")},
  };
  for (const Case& c : cases) {
    const auto name = update_file_name_from_url(c.url);
    EXPECT_EQ(name.has_value() ? *name : name.error(), c.name.has_value() ? *c.name : c.name.error()) << c.url;
    // The comparison above looks only at the text, so a file name that happened to equal an error
    // message would pass without this check.
    EXPECT_EQ(name.has_value(), c.name.has_value()) << c.url;
  }
  const auto invalid = update_file_name_from_url("not a url");
  ASSERT_FALSE(invalid.has_value());
  // Only the prefix is fixed here; the detail after it comes from parsing the URL.
  EXPECT_TRUE(invalid.error().starts_with("Invalid update URL: ")) << invalid.error();
}

}  // namespace
}  // namespace vantrel::updater
