// The update check and installation against a real local HTTPS server, through the program's
// own client, with manifests signed by the key a test build trusts. Installers are recorded,
// never started.

#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "vantrel/common/process.hpp"
#include "vantrel/platform/updates.hpp"
#include "vantrel/testing/environment.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/local_https_server.hpp"
#include "vantrel/testing/temp_folder.hpp"
#include "vantrel/testing/update_signer.hpp"

namespace vantrel::platform {
namespace {

#ifndef VANTREL_NO_TRANSPORT_HOOKS

namespace fs = std::filesystem;
using vantrel::testing::PublishedArtifact;
using vantrel::testing::put_text;

constexpr std::string_view kVersion = "2.3.2";

class RecordingLauncher final : public updater::UpdateInstallerLauncher {
 public:
  std::vector<std::pair<fs::path, std::vector<std::string>>> launches;
  Result<void, std::string> launch_update_installer(const fs::path& program,
                                                    std::span<const std::string> arguments) override {
    launches.emplace_back(program, std::vector<std::string>(arguments.begin(), arguments.end()));
    return {};
  }
};

class UpdatesOverHttps : public ::testing::Test {
 protected:
  // Publishes `payload` as `file` under /releases with a manifest that states `published_size`.
  void publish(const std::string& file, const std::string& payload, const std::string& key = "linux-x86_64",
               std::optional<std::string> served = std::nullopt) {
    fs::create_directories(site_.path() / "releases");
    put_text(site_.path() / "releases" / file, served.value_or(payload));
    put_text(site_.path() / "desktop-manifest.json",
             signed_manifest_json(vantrel::testing::TestSigner::test_build_key(), "2.4.0", "Faster search.",
                                  {PublishedArtifact{key, "https://updates.vantrel.test/releases/" + file, payload, {}}}));
  }

  void start_server() {
    server_.emplace(60, site_.path());
    ASSERT_TRUE(server_->running());
  }

  Result<updater::UpdateInstallResult, std::string> install() {
    return updater::download_and_install_update(*transport_, launcher_, kVersion, cache_.path());
  }

  vantrel::testing::TempFolder site_{"vantrel-site"};
  vantrel::testing::TempFolder cache_{"vantrel-cache"};
  std::optional<vantrel::testing::LocalHttpsServer> server_;
  std::unique_ptr<HttpsClient> transport_ = make_https_client(std::make_shared<CurlHttpTransport>());
  RecordingLauncher launcher_;
};

TEST_F(UpdatesOverHttps, ASignedNewerVersionIsReportedAvailable) {
  publish("vantrel-2.4.0.tar.gz", "the new build");
  start_server();
  const updater::UpdateCheckResult result = updater::check_for_update(*transport_, kVersion);
  EXPECT_EQ(result.status, updater::UpdateStatusKind::Available) << result.message;
  EXPECT_EQ(result.channel_label, "Linux Installer");
  EXPECT_EQ(result.latest_version, "2.4.0");
  EXPECT_EQ(result.download_url, "https://updates.vantrel.test/releases/vantrel-2.4.0.tar.gz");
  EXPECT_EQ(result.size_bytes, 13u);
  EXPECT_TRUE(result.verified_signature);
}

TEST_F(UpdatesOverHttps, AManifestTooLargeToReadOrNoServerIsOffline) {
  put_text(site_.path() / "desktop-manifest.json", std::string(65537, ' ') + "{}");
  start_server();
  EXPECT_EQ(updater::check_for_update(*transport_, kVersion).status, updater::UpdateStatusKind::Offline);
  server_.reset();

  // A port nobody listens on.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));
  ::close(probe);
  vantrel::testing::ScopedVariable connect("VANTREL_TEST_HTTPS_CONNECT_PORT", port.c_str());
  const updater::UpdateCheckResult result = updater::check_for_update(*transport_, kVersion);
  EXPECT_EQ(result.status, updater::UpdateStatusKind::Offline);
  EXPECT_EQ(result.message, "Unable to reach updates.vantrel.test right now. Try again when online.");
}

TEST_F(UpdatesOverHttps, AnArchiveIsDownloadedVerifiedAndSavedInThePrivateStagingFolder) {
  const std::string payload(300'000, 'p');
  publish("vantrel-2.4.0-x86_64.zip", payload);
  start_server();
  const auto result = install();
  ASSERT_TRUE(result.has_value()) << result.error();
  const fs::path saved = cache_.path() / "VantrelUpdate" / "vantrel-2.4.0-x86_64.zip";
  EXPECT_FALSE(result->applied);
  EXPECT_FALSE(result->should_exit);
  EXPECT_EQ(result->downloaded_path, saved.string());
  EXPECT_EQ(result->message, "Verified Vantrel v2.4.0 saved to " + saved.string() + ".");
  EXPECT_EQ(vantrel::testing::file_text(saved), payload);
  struct stat info {};
  ASSERT_EQ(::stat(saved.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(launcher_.launches.empty());
}

TEST_F(UpdatesOverHttps, APayloadLongerThanPublishedOrOfAnotherDigestLeavesNoPart) {
  struct Case {
    const char* name;
    std::string served;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"one byte more", "the new build!", ""},
      {"other bytes", "THE NEW BUILD", "Downloaded update failed SHA-256 verification: update payload SHA-256 mismatch"},
  };
  start_server();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    publish("vantrel.zip", "the new build", "linux-x86_64", c.served);
    const auto result = install();
    ASSERT_FALSE(result.has_value());
    if (!c.error_start.empty()) {
      EXPECT_EQ(result.error(), c.error_start);
    }
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(cache_.path() / "VantrelUpdate")) left.push_back(entry.path());
    EXPECT_TRUE(left.empty()) << left.front();
  }
}

TEST_F(UpdatesOverHttps, AnApplicationImageIsReplacedByItsUpdateAndStaysRunnable) {
  // The image this test program "runs from": its own folder stands for the image's mount.
  const fs::path apps = site_.path() / "apps";
  fs::create_directories(apps);
  const fs::path image = apps / "Vantrel.AppImage";
  vantrel::testing::put_script(image, "echo old\n");
  const std::string own_folder = fs::path(*process_executable_path(::getpid())).parent_path().string();
  vantrel::testing::ScopedVariable appimage("APPIMAGE", image.c_str());
  vantrel::testing::ScopedVariable appdir("APPDIR", own_folder.c_str());
  ASSERT_EQ(updater::detect_install_channel().label, "Linux AppImage");

  publish("Vantrel-2.4.0-x86_64.AppImage", "#!/bin/sh\necho new 2.4.0\n", "linux-x86_64-appimage");
  start_server();
  const auto result = install();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->applied);
  EXPECT_EQ(result->downloaded_path, image.string());
  EXPECT_EQ(launcher_.launches, (std::vector<std::pair<fs::path, std::vector<std::string>>>{
                                    {image, {updater::replaces_process_argument(::getpid())}}}));

  struct stat info {};
  ASSERT_EQ(::stat(image.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  const fs::path output = site_.path() / "output.txt";
  EXPECT_EQ(std::system((image.string() + " > " + output.string()).c_str()), 0);
  EXPECT_EQ(vantrel::testing::file_text(output), "new 2.4.0\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(apps), fs::directory_iterator()), 1) << "a part was left beside it";
}

#endif

}  // namespace
}  // namespace vantrel::platform
