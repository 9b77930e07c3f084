// Installing speech models from a scripted download service into a real folder.

#include "vantrel/speech/model_installer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "vantrel/common/clock.hpp"
#include "vantrel/common/crypto.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::speech {
namespace {

namespace fs = std::filesystem;
// The installer gets this host as the one to ask for the manifest, and the file URLs in a manifest
// have to match it.
constexpr std::string_view kHost = "models.vantrel.test";
constexpr auto kModel = SpeechModelId::ParakeetTdtV3;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
std::string digest_of(std::string_view text) { return to_hex(crypto::sha256(text)); }
// The cast to unsigned char is needed because toupper is undefined for a negative char.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Answers from values a test sets beforehand and writes down what was asked. The interface's
// methods are const, so the logs have to be mutable.
class ScriptedDownloads final : public HttpsClient {
 public:
  // A test puts an HTTP answer here, whatever its status, or a failed Result for a request that
  // got no answer at all. The default is status 200 with an empty body.
  Result<Response, std::string> manifest = Response{200, {}};
  std::map<std::string, std::string> files;  // url -> body
  mutable std::vector<std::pair<std::string, std::uint64_t>> downloads;  // url, cap
  mutable std::vector<std::string> manifest_urls;

  Result<Response, std::string> get_json(std::string_view url, std::string_view user_agent,
                                         std::uint64_t timeout_secs) const override {
    manifest_urls.emplace_back(url);
    EXPECT_EQ(user_agent, "VantrelDesktop/2.3.2");
    EXPECT_EQ(timeout_secs, 20u);
    return manifest;
  }
  // The call is logged before the lookup, so a URL without a scripted body is recorded too.
  // max_bytes is noted but not enforced: the whole body is written whatever the cap.
  Result<void, std::string> download(std::string_view url, const fs::path& destination, std::uint64_t max_bytes,
                                     std::uint64_t timeout_secs, std::string_view) const override {
    downloads.emplace_back(url, max_bytes);
    EXPECT_EQ(timeout_secs, 180u);
    // The match is exact, letter case included. A body registered under an upper-case host is
    // found only if the installer hands on the URL as the manifest spelled it.
    const auto found = files.find(std::string(url));
    if (found == files.end()) return fail(std::string("download failed: HTTP 404"));
    std::ofstream(destination, std::ios::binary) << found->second;
    return {};
  }
  // Model files are downloaded to a path.
  Result<void, std::string> download_into(std::string_view, int, std::uint64_t, std::uint64_t,
                                          std::string_view) const override {
    ADD_FAILURE() << "a model file was downloaded into an open file";
    return fail(std::string("download into an open file"));
  }
};

// Each tuple is filename, url, sha256 and size_bytes. The strings are pasted in without JSON
// escaping, so a name meant to hold one backslash must be passed with two. The unknown key "extra"
// goes along in each manifest and has to be tolerated.
std::string manifest_json(const std::vector<std::tuple<std::string, std::string, std::string, std::uint64_t>>& files) {
  std::string text = "{\"extra\": 1, \"files\": [";
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& [name, url, sha, size] = files[i];
    // The std::string has to come before the literals are joined, since two character pointers
    // cannot be added.
    text += (i ? "," : "") + std::string("{\"filename\":\"") + name + "\",\"url\":\"" + url + "\",\"sha256\":\"" + sha +
            "\",\"size_bytes\":" + std::to_string(size) + "}";
  }
  return text + "]}";
}

class ModelInstallerTest : public ::testing::Test {
 public:
  // Runs the whole installation on the fixture's state, so a second call in a test meets the
  // folder and the leases as the first one left them.
  Result<std::string, std::string> install() {
    return fetch_and_install_speech_model(service_, downloads_, kHost, folder_.path(), kModel, clock_);
  }
  void serve(const std::vector<std::tuple<std::string, std::string, std::string, std::uint64_t>>& files) {
    service_.manifest = HttpsClient::Response{200, bytes_of(manifest_json(files))};
  }
  // Sibling of the model folder where an installation keeps its unfinished work. The tests expect
  // it to be gone after success and after failure.
  fs::path staging() const { return folder_.path() / ".staging-parakeet-tdt-v3"; }
  fs::path model_folder() const { return folder_.path() / "parakeet-tdt-v3"; }

  testing::TempFolder folder_;
  ScriptedDownloads service_;
  SpeechModelDownloads downloads_;
  // Nanoseconds since the Unix epoch: divided by 1,000,000,000 they give the 1,750,000,000 seconds
  // expected in the marker.
  ManualClock clock_{1'750'000'000'000'000'000};
};

TEST_F(ModelInstallerTest, InstallsVerifiedFilesWithTheirMarker) {
  const std::string url = "https://models.vantrel.test/files/model.onnx";
  service_.files[url] = "model bytes";
  service_.files["https://MODELS.vantrel.test/tokens.txt"] = "a b c";
  // The first entry has its digest in upper case and declares size 0 for a body of 11 bytes, so
  // the declared size does not have to equal the real length. The second spells the host in upper
  // case, which must still count as the configured host.
  serve({{"model.onnx", url, upper(digest_of("model bytes")), 0},
         {"tokens.txt", "https://MODELS.vantrel.test/tokens.txt", digest_of("a b c"), 5}});
  auto answer = install();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "Installed " + std::string(speech_model_info(kModel).name) + " for offline voice transcription.");
  EXPECT_EQ(service_.manifest_urls, std::vector<std::string>{"https://models.vantrel.test/models/speech/parakeet-tdt-v3/manifest.json"});
  EXPECT_EQ(service_.downloads[0].second, 16'777'216u) << "size 0 still allows 16 MiB";
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_EQ(testing::file_text(model_folder() / "model.onnx"), "model bytes");
  auto marker = read_model_ready_marker(folder_.path(), kModel);
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->verified_files[0].sha256, digest_of("model bytes")) << "recorded in lower case";
  EXPECT_EQ(marker->verified_at_unix, 1'750'000'000u);
}

// The cases run one after another on the same fixture and folder, so the checks that end one round
// also make sure that the next starts without leftovers. The table of bodies stays the same; a
// case changes the manifest only.
TEST_F(ModelInstallerTest, FailuresAnswerTheirTextsAndLeaveNoStaging) {
  const std::string good = "https://models.vantrel.test/a.onnx";
  service_.files[good] = "a";
  const std::string name(speech_model_info(kModel).name);
  // Here text is the complete error. Status 204 goes on to the JSON reader, which fails on the
  // empty body, while 404 has a message of its own. A subdomain or a user name before the host is
  // enough to refuse a URL. The name "../x" follows a good entry, so one bad name fails the whole
  // manifest. With a digest of 64 zeros the download succeeds and the verification after it fails.
  const struct {
    std::function<void(ModelInstallerTest&)> arrange;
    std::string text;
  } cases[] = {
      {[](ModelInstallerTest& t) { t.service_.manifest = fail(std::string("could not resolve host")); },
       "Speech model download unavailable (could not resolve host). You can also place verified ONNX model files in " +
           (folder_.path() / "parakeet-tdt-v3").string() + "."},
      {[](ModelInstallerTest& t) { t.service_.manifest = HttpsClient::Response{404, {}}; },
       "Speech model bundle for " + name + " is not yet published on models.vantrel.test (HTTP 404)."},
      {[](ModelInstallerTest& t) { t.service_.manifest = HttpsClient::Response{204, {}}; },
       "Invalid speech model manifest: line 1 column 1: syntax error while parsing value - unexpected end of input; "
       "expected '[', '{', or a literal"},
      {[](ModelInstallerTest& t) { t.serve({}); }, "Speech model manifest contained no files"},
      {[&](ModelInstallerTest& t) { t.serve({{"a.onnx", good, digest_of("a"), 1}, {"../x", good, digest_of("a"), 1}}); },
       "Unsafe model filename in manifest"},
      {[&](ModelInstallerTest& t) { t.serve({{"C:x", good, digest_of("a"), 1}}); }, "Unsafe model filename in manifest"},
      {[&](ModelInstallerTest& t) { t.serve({{"a\\\\b", good, digest_of("a"), 1}}); }, "Unsafe model filename in manifest"},
      {[](ModelInstallerTest& t) { t.serve({{"a.onnx", "http://models.vantrel.test/a.onnx", "", 1}}); },
       "Untrusted speech model download URL in manifest"},
      {[](ModelInstallerTest& t) { t.serve({{"a.onnx", "https://other.test/a.onnx", "", 1}}); },
       "Untrusted speech model download URL in manifest"},
      {[](ModelInstallerTest& t) { t.serve({{"a.onnx", "https://cdn.models.vantrel.test/a.onnx", "", 1}}); },
       "Untrusted speech model download URL in manifest"},
      {[](ModelInstallerTest& t) { t.serve({{"a.onnx", "https://u@models.vantrel.test/a.onnx", "", 1}}); },
       "Untrusted speech model download URL in manifest"},
      {[](ModelInstallerTest& t) { t.serve({{"a.onnx", "https://models.vantrel.test/missing", "", 1}}); },
       "download failed: HTTP 404"},
      {[&](ModelInstallerTest& t) { t.serve({{"a.onnx", good, std::string(64, '0'), 1}}); },
       "SHA-256 verification failed for a.onnx: expected " + std::string(64, '0') + ", got " + digest_of("a")},
  };
  for (const auto& c : cases) {
    c.arrange(*this);
    auto answer = install();
    ASSERT_FALSE(answer) << c.text;
    EXPECT_EQ(answer.error(), c.text);
    EXPECT_FALSE(fs::exists(staging())) << c.text;
    EXPECT_FALSE(fs::exists(model_folder())) << c.text;
  }
}

TEST_F(ModelInstallerTest, AFailedReinstallLeavesTheInstalledModelWhole) {
  const std::string url = "https://models.vantrel.test/m.onnx";
  service_.files[url] = "v1";
  serve({{"m.onnx", url, digest_of("v1"), 2}});
  ASSERT_TRUE(install());
  // The manifest stays as it was, so the new body is downloaded and then fails its digest check.
  // The installed folder must still hold the old file at that point.
  service_.files[url] = "v2";
  ASSERT_FALSE(install()) << "the manifest still names v1's digest";
  EXPECT_TRUE(read_model_ready_marker(folder_.path(), kModel));
  EXPECT_EQ(testing::file_text(model_folder() / "m.onnx"), "v1");

  // Plays an earlier run that stopped halfway. The next installation has to clear the staging
  // folder first, or this entry would end up in the model folder beside the new file.
  fs::create_directories(staging() / "leftover");
  serve({{"m.onnx", url, digest_of("v2"), 2}});
  ASSERT_TRUE(install());
  EXPECT_EQ(testing::file_text(model_folder() / "m.onnx"), "v2");
  EXPECT_FALSE(fs::exists(model_folder() / "leftover")) << "an interrupted run's staging folder is not carried over";
}

TEST_F(ModelInstallerTest, OneDownloadPerModelAtATime) {
  // Holding the lease plays a download in progress. Leases are kept per model, so another model
  // can still begin while this one is refused.
  auto lease = downloads_.try_begin(kModel);
  ASSERT_TRUE(lease);
  EXPECT_FALSE(downloads_.try_begin(kModel));
  EXPECT_TRUE(downloads_.try_begin(SpeechModelId::WhisperLargeV3));
  // install() works with the same downloads_ object and so runs into the lease held above.
  EXPECT_EQ(install().error(), "A download of " + std::string(speech_model_info(kModel).name) + " is already running.");
  // Giving up the lease frees the model for the next attempt.
  lease.reset();
  EXPECT_TRUE(downloads_.try_begin(kModel));
}

// The cap is the declared size plus 16,777,216, limited to 2,147,483,648. The third value lands
// exactly on the limit. For the last one a plain 64-bit addition would wrap round to 16,777,210,
// so the limit has to be applied without overflowing.
TEST(ModelDownloadCap, AddsSixteenMebibytesUpToTwoGibibytes) {
  EXPECT_EQ(speech_model_download_cap(0), 16'777'216u);
  EXPECT_EQ(speech_model_download_cap(1000), 16'778'216u);
  EXPECT_EQ(speech_model_download_cap(2'147'483'648u - 16'777'216u), 2'147'483'648u);
  EXPECT_EQ(speech_model_download_cap(UINT64_MAX - 5), 2'147'483'648u);
}

}  // namespace
}  // namespace vantrel::speech
