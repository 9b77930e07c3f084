// How the channel is told and what the update check answers for each outcome of the manifest.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "scripted_transport.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"
#include "vantrel/testing/update_signer.hpp"
#include "vantrel/updater/update_check.hpp"

namespace vantrel::updater {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedTransport;
using vantrel::testing::PublishedArtifact;
using vantrel::testing::signed_manifest_json;
using vantrel::testing::TestSigner;

// Covers the way from an installation's facts to the answer of an update check: which channel
// applies, whether the program runs from an application image, and what check_update_for_channel
// reports. The fixture holds a signing key and a scripted transport. A test first scripts the
// server's answer, then calls check, which passes the fixture's public key as the one to verify
// against and 2.3.2 as the running version. Results are compared as whole values, and the
// transport's record shows what was requested.
constexpr std::string_view kHost = "updates.vantrel.test";
const std::string kArtifactUrl = "https://updates.vantrel.test/releases/vantrel-2.4.0.zip";

TEST(InstallChannel, EachRowIsToldFromItsFacts) {
  // The members are the label, whether the system manages updates, and the manifest keys to look
  // for. A managed channel has no keys, since it takes nothing from the manifest.
  const InstallChannel package{"Linux package", true, {}};
  const InstallChannel installer{"Linux Installer", false, {"linux-x86_64"}};
  const InstallChannel image{"Linux AppImage", false, {"linux-x86_64-appimage"}};
  struct Case {
    const char* name;
    InstallFacts facts;
    InstallChannel channel;
  };
  // The rows fix an order of precedence: a sandbox wins over an image, an image wins over the
  // program's location, and only then does the path decide. Below /usr means a package, except
  // below /usr/local. The comparison goes by whole path components, so /usr2 does not count as
  // /usr. An unknown executable falls back to the installer channel.
  const std::vector<Case> cases = {
      {"sandboxed, whatever else holds", {true, "/opt/vantrel/vantrel-desktop", "/home/u/Vantrel.AppImage"}, package},
      {"executable unknown", {false, std::nullopt, std::nullopt}, installer},
      {"application image", {false, "/tmp/.mount_Vantr1/usr/bin/vantrel-desktop", "/home/u/Vantrel.AppImage"}, image},
      {"image under /usr is still the image", {false, "/usr/bin/vantrel-desktop", "/home/u/Vantrel.AppImage"}, image},
      {"a distribution package", {false, "/usr/bin/vantrel-desktop", std::nullopt}, package},
      {"a package's private folder", {false, "/usr/lib/vantrel/vantrel-desktop", std::nullopt}, package},
      {"installed by hand below /usr/local", {false, "/usr/local/bin/vantrel-desktop", std::nullopt}, installer},
      {"directly in /usr/local", {false, "/usr/local/vantrel-desktop", std::nullopt}, installer},
      {"a name that only starts like /usr", {false, "/usr2/bin/vantrel-desktop", std::nullopt}, installer},
      {"a copy in the home folder", {false, "/home/u/apps/vantrel/vantrel-desktop", std::nullopt}, installer},
  };
  for (const Case& c : cases) EXPECT_EQ(detect_install_channel(c.facts), c.channel) << c.name;
}

TEST(InstallChannel, OnlyAPrivateImageFileAroundTheRunningProgramCounts) {
  vantrel::testing::TempFolder temp;
  const fs::path image = temp.path() / "Vantrel.AppImage";
  const fs::path mount = temp.path() / "mount";
  // The program file itself is not created; only the folders that should contain it exist.
  fs::create_directories(mount / "usr" / "bin");
  vantrel::testing::put_text(image, "image");
  fs::create_symlink(image, temp.path() / "linked.AppImage");
  fs::create_directory(temp.path() / "folder.AppImage");
  fs::create_directory_symlink(mount, temp.path() / "mount-link");
  const fs::path executable = mount / "usr" / "bin" / "vantrel-desktop";
  const std::string image_text = image.string();
  const std::string mount_text = mount.string();

  EXPECT_EQ(running_app_image(image_text.c_str(), mount_text.c_str(), executable), image);
  // The executable is spelled through the real folder and the mount through a link, so the two
  // match only once links are resolved. The image path gets no such leniency: a link to the image
  // is refused below.
  EXPECT_EQ(running_app_image(image_text.c_str(), (temp.path() / "mount-link").c_str(), executable), image)
      << "the mount folder may be named through a link";
  struct Case {
    const char* name;
    std::string appimage;
    std::string appdir;
    std::optional<fs::path> executable;
  };
  // The accepted call above is the starting point, and a row changes one of its three arguments.
  // The sibling row begins with the very characters of the mount path, so a plain text prefix test
  // would wrongly take it as inside.
  const std::vector<Case> refused = {
      {"a link to the image", (temp.path() / "linked.AppImage").string(), mount_text, executable},
      {"a folder", (temp.path() / "folder.AppImage").string(), mount_text, executable},
      {"a missing file", (temp.path() / "gone.AppImage").string(), mount_text, executable},
      {"a relative path", "Vantrel.AppImage", mount_text, executable},
      {"not UTF-8", temp.path().string() + "/\xff.AppImage", mount_text, executable},
      {"the program runs elsewhere", image_text, mount_text, fs::path("/usr/bin/vantrel-desktop")},
      {"a sibling that shares the mount's prefix", image_text, mount_text, fs::path(mount_text + "-other/vantrel")},
      {"no mount folder", image_text, "", executable},
      {"a relative mount folder", image_text, "mount", executable},
      {"the program unknown", image_text, mount_text, std::nullopt},
  };
  for (const Case& c : refused) {
    // An empty appdir in the table stands for a null pointer, as when no mount folder was given at
    // all.
    EXPECT_FALSE(running_app_image(c.appimage.c_str(), c.appdir.empty() ? nullptr : c.appdir.c_str(), c.executable))
        << c.name;
  }
  EXPECT_FALSE(running_app_image(nullptr, mount_text.c_str(), executable));
  // Giving a file to another user normally needs root, so this part runs only then. It comes last
  // because the image is refused from here on, with nothing but its owner changed.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(image.c_str(), 4242, 4242), 0);
    EXPECT_FALSE(running_app_image(image_text.c_str(), mount_text.c_str(), executable)) << "another user's file";
  }
}

class UpdateCheck : public ::testing::Test {
 public:  // the cases' lambdas reach in through the fixture
  // Defaults to the self-updating installer channel, whose only key is also the default key of
  // manifest below.
  UpdateCheckResult check(const InstallChannel& channel = {"Linux Installer", false, {"linux-x86_64"}}) {
    return check_update_for_channel(transport_, "2.3.2", channel, kHost, signer_.public_key());
  }
  std::string manifest(std::string_view version, std::string_view notes = "Faster search.",
                       const std::string& key = "linux-x86_64") {
    // The empty last member leaves the size to follow from the payload: "payload bytes" is 13
    // bytes long, the size expected further down.
    return signed_manifest_json(signer_, version, notes, {PublishedArtifact{key, kArtifactUrl, "payload bytes", {}}});
  }

  // gtest builds a new fixture for each test, so no key is shared between tests.
  TestSigner signer_;
  ScriptedTransport transport_;
};

TEST_F(UpdateCheck, EveryOutcomeOfTheManifestBecomesOneStatus) {
  struct Case {
    const char* name;
    // Takes the fixture as an argument because the script is applied only after the loop has reset
    // transport_.
    std::function<void(UpdateCheck&)> serve;
    UpdateCheckResult expected;
  };
  // Fills in what the cases have in common, so a row states just status, latest version, verified
  // flag and message. Optional fields left alone here, such as the download URL, must be absent
  // from the real answer too.
  const auto result = [](UpdateStatusKind status, std::optional<std::string> latest, bool verified,
                         std::string message) {
    UpdateCheckResult r;
    r.status = status;
    r.current_version = "2.3.2";
    r.latest_version = std::move(latest);
    r.channel_label = "Linux Installer";
    r.can_self_update = true;
    r.message = std::move(message);
    r.verified_signature = verified;
    return r;
  };
  UpdateCheckResult available = result(UpdateStatusKind::Available, "2.4.0", true,
                                       "Vantrel v2.4.0 is available. Download, verify, and install the signed update "
                                       "automatically.");
  available.download_url = kArtifactUrl;
  available.release_notes = "Faster search.";
  available.size_bytes = 13;
  // The variants are copied from available, so they have to come after its last field is set.
  UpdateCheckResult without_notes = available;
  without_notes.release_notes.reset();
  UpdateCheckResult spaced_notes = available;
  spaced_notes.release_notes = "  Fixes.\n";

  // A 404 means that nothing is published and counts as up to date, while other statuses outside
  // 200 here are errors that name the code. For an older manifest, latest_version keeps the
  // published 2.1.0 but the message speaks of the running 2.3.2. A leading "v" does not affect the
  // comparison and is kept in latest_version. Notes of whitespace alone are dropped, yet notes
  // with some text keep their surrounding whitespace.
  const std::vector<Case> cases = {
      {"nothing published", [](UpdateCheck& t) { t.transport_.serve(404, "not here"); },
       result(UpdateStatusKind::UpToDate, "2.3.2", true, "Vantrel v2.3.2 is up to date.")},
      {"server error", [](UpdateCheck& t) { t.transport_.serve(500, "oops"); },
       result(UpdateStatusKind::Error, std::nullopt, false, "Update check returned HTTP 500 from updates.vantrel.test.")},
      {"a redirect is not followed into a manifest", [](UpdateCheck& t) { t.transport_.serve(302, ""); },
       result(UpdateStatusKind::Error, std::nullopt, false, "Update check returned HTTP 302 from updates.vantrel.test.")},
      {"no server", [](UpdateCheck&) {},
       result(UpdateStatusKind::Offline, std::nullopt, false, "Unable to reach updates.vantrel.test right now. Try again when online.")},
      {"not JSON", [](UpdateCheck& t) { t.transport_.serve(200, "<html>"); },
       result(UpdateStatusKind::Error, std::nullopt, false, "Update manifest could not be parsed.")},
      {"no notes", [](UpdateCheck& t) { t.transport_.serve(200, R"({"version":"2.4.0","pub_date":"x","platforms":{}})"); },
       result(UpdateStatusKind::Error, std::nullopt, false, "Update manifest could not be parsed.")},
      {"the running version", [](UpdateCheck& t) { t.transport_.serve(200, t.manifest("v2.3.2")); },
       result(UpdateStatusKind::UpToDate, "v2.3.2", true, "Vantrel v2.3.2 is up to date.")},
      {"an older version", [](UpdateCheck& t) { t.transport_.serve(200, t.manifest("2.1.0")); },
       result(UpdateStatusKind::UpToDate, "2.1.0", true, "Vantrel v2.3.2 is up to date.")},
      {"a newer signed version", [](UpdateCheck& t) { t.transport_.serve(200, t.manifest("2.4.0")); }, available},
      {"notes of a line break only", [](UpdateCheck& t) { t.transport_.serve(200, t.manifest("2.4.0", "\n")); },
       without_notes},
      {"notes kept as published", [](UpdateCheck& t) { t.transport_.serve(200, t.manifest("2.4.0", "  Fixes.\n")); },
       spaced_notes},
      {"another platform only",
       [](UpdateCheck& t) { t.transport_.serve(200, t.manifest("2.4.0", "x", "linux-x86_64-appimage")); },
       result(UpdateStatusKind::Error, std::nullopt, false,
              "Update verification failed: no update artifact published for platform linux-x86_64")},
      {"signed by another key",
       [](UpdateCheck& t) {
         // The temporary signer has a key of its own. The signature is well formed, but it does
         // not match the public key that check passes in.
         t.transport_.serve(200, signed_manifest_json(TestSigner(), "2.4.0", "x",
                                                      {PublishedArtifact{"linux-x86_64", kArtifactUrl, "p", {}}}));
       },
       result(UpdateStatusKind::Error, std::nullopt, false,
              "Update verification failed: invalid update signature: Ed25519 signature verification failed")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new transport empties the request record, so the count of one below holds for each case.
    // It also brings back the default failure, on which the "no server" case relies.
    transport_ = ScriptedTransport();
    c.serve(*this);
    EXPECT_EQ(check(), c.expected);
    // Exactly one request, so neither an error status nor an unreachable host leads to a retry.
    ASSERT_EQ(transport_.requests.size(), 1u);
    EXPECT_EQ(transport_.requests[0].url, "https://updates.vantrel.test/desktop-manifest.json");
    EXPECT_EQ(transport_.requests[0].user_agent, "VantrelDesktop/2.3.2");
    EXPECT_EQ(transport_.requests[0].timeout_secs, 10u);
  }
}

TEST_F(UpdateCheck, APackageTheSystemManagesIsAnsweredWithoutARequest) {
  // A newer, correctly signed version is ready to be served, so the answer below can only come
  // from the channel being managed.
  transport_.serve(200, manifest("9.0.0"));
  const UpdateCheckResult result = check({"Linux package", true, {}});
  EXPECT_EQ(result.status, UpdateStatusKind::UpToDate);
  EXPECT_EQ(result.message, "Updates are managed by your system's package manager.");
  // Nothing was asked, so the running version is given as the latest one.
  EXPECT_EQ(result.latest_version, "2.3.2");
  EXPECT_EQ(result.channel_label, "Linux package");
  EXPECT_FALSE(result.can_self_update);
  EXPECT_TRUE(result.verified_signature);
  EXPECT_TRUE(transport_.requests.empty());
}

TEST_F(UpdateCheck, TheFirstPublishedKeyOfTheChannelIsUsed) {
  // The payloads differ in length, which lets size_bytes reveal the artifact chosen: "plain" has 5
  // bytes and "image!" has 6.
  transport_.serve(200, signed_manifest_json(signer_, "2.4.0", "x",
                                             {PublishedArtifact{"linux-x86_64", kArtifactUrl, "plain", {}},
                                              PublishedArtifact{"linux-x86_64-appimage", kArtifactUrl, "image!", {}}}));
  // The transport keeps its scripted answer after a request, so both checks read the same manifest
  // and only the channel differs.
  EXPECT_EQ(check({"Linux AppImage", false, {"linux-x86_64-appimage"}}).size_bytes, 6u);
  EXPECT_EQ(check({"Linux Installer", false, {"linux-x86_64"}}).size_bytes, 5u);
}

}  // namespace
}  // namespace vantrel::updater
