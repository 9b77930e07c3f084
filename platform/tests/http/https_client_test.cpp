// The HTTPS download and the request transport against a real local HTTPS server.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <optional>
#include <thread>

#include "vantrel/testing/local_https_server.hpp"
#include "vantrel/common/files.hpp"
#include "vantrel/common/json.hpp"
#include "vantrel/platform/http.hpp"
#include "vantrel/testing/files.hpp"

namespace vantrel::platform {
namespace {

using testing::LocalHttpsServer;
using vantrel::testing::file_text;
using vantrel::testing::put_text;

// The pattern repeats every 251 bytes, which does not line up with buffers sized in powers of two:
// byte 256 is 5, not 0. A block that is lost, doubled or out of place therefore changes the
// content and not just the length.
std::string served_bytes(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(i % 251));
  return out;
}

class HttpsClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef VANTREL_NO_TRANSPORT_HOOKS
    // Returns from SetUp here, so no server is started, and GoogleTest does not run the test body.
    GTEST_SKIP() << "needs a test build (VANTREL_TEST_BUILD=ON)";
#endif
    // The server sits in an optional so that it starts after the skip above and not while the
    // fixture is constructed.
    server_.emplace();
    ASSERT_TRUE(server_->running()) << "the local HTTPS server did not start";
  }

  // Downloads from the local server to the fixture's destination. By default the cap is 1 << 20
  // bytes, that is 1048576, and the time-out ten seconds; tests of the limits pass their own
  // values.
  Result<std::uint64_t, HttpDownloadError> download(const std::string& path, std::uint64_t max_bytes = 1 << 20,
                                                    std::uint64_t timeout_secs = 10) {
    return https_download(LocalHttpsServer::url(path), destination(), {max_bytes, timeout_secs, "vantrel-test/1"});
  }
  // The folder nested does not exist at first, so a successful download has to create it.
  [[nodiscard]] std::filesystem::path destination() const { return folder_.path() / "nested" / "payload.bin"; }

  // Declared first so it goes last, after the server.
  const vantrel::testing::TempFolder folder_{"vantrel-download"};
  std::optional<LocalHttpsServer> server_;
};

TEST_F(HttpsClientTest, DownloadStreamsTheBodyIntoANewFileAndItsFolders) {
  const auto written = download("/bytes/200000");
  ASSERT_TRUE(written.has_value()) << written.error().message;
  EXPECT_EQ(*written, 200000u);
  EXPECT_EQ(file_text(destination()), served_bytes(200000));
}

// The caller's own file is written from its offset, never reopened, closed or removed: a
// failure leaves it for the caller, with whatever was written before it.
TEST_F(HttpsClientTest, DownloadIntoAnOpenFileWritesThroughItAndLeavesItToTheCaller) {
  // A row without an error expects success; a row without left settles for a file that still
  // begins with the head.
  struct Case {
    const char* path;
    std::optional<std::string> error;
    std::optional<std::string> left;  // none: the head and part of the body
  };
  // The cap is 70000 bytes. The first body fits exactly. The second is one byte too long and comes
  // in chunks without an announced length, so part of it may be written before the cap is noticed.
  // The 404 must add nothing to the head.
  const std::vector<Case> cases = {
      {"/bytes/70000", std::nullopt, "head:" + served_bytes(70000)},
      {"/chunked/70001", "download exceeded maximum allowed size (70000 bytes)", std::nullopt},
      {"/status/404", "update download returned HTTP 404", "head:"},
  };
  const auto path = folder_.path() / "caller.part";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Rewrites the file for each case, so what the previous one left behind does not count.
    put_text(path, "head:");
    // O_APPEND puts the body after the head already in the file. UniqueFd closes the descriptor at
    // the end of the round, which is why the download must not.
    const UniqueFd file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    ASSERT_TRUE(file.valid());
    const auto written = https_download_into(LocalHttpsServer::url(c.path), file.get(), {70000, 10, "t"});
    EXPECT_EQ(written.has_value(), !c.error);
    if (c.error && !written) {
      EXPECT_EQ(written.error().message, *c.error);
    }
    // F_GETFD fails with -1 on a closed descriptor, which makes it a check without side effects.
    EXPECT_NE(::fcntl(file.get(), F_GETFD), -1) << "still open";
    ASSERT_TRUE(std::filesystem::exists(path));
    if (c.left) {
      EXPECT_EQ(file_text(path), *c.left);
    } else {
      EXPECT_TRUE(file_text(path).starts_with("head:"));
    }
  }
}

TEST_F(HttpsClientTest, DownloadFollowsARedirectToHttps) {
  const auto written = download("/redirect?to=" + LocalHttpsServer::url("/bytes/10"));
  ASSERT_TRUE(written.has_value()) << written.error().message;
  // The count is that of the final body, without anything the redirect reply may have carried.
  EXPECT_EQ(*written, 10u);
}

TEST_F(HttpsClientTest, DownloadOfAnEmptyBodyCreatesAnEmptyFile) {
  const auto written = download("/bytes/0");
  ASSERT_TRUE(written.has_value()) << written.error().message;
  EXPECT_EQ(*written, 0u);
  // With no body bytes to write, the file still has to be created.
  EXPECT_TRUE(std::filesystem::exists(destination()));
  EXPECT_EQ(std::filesystem::file_size(destination()), 0u);
}

TEST_F(HttpsClientTest, DownloadCapAcceptsExactlyMaxBytesAndRemovesTheFilePastIt) {
  struct Case {
    const char* path;
    bool ok;
  };
  // A chunked reply announces no length, so there the cap can be enforced just by counting what
  // arrives. Both forms are tried at the limit and one byte past it.
  const Case cases[] = {
      {"/bytes/70000", true},
      {"/bytes/70001", false},
      {"/chunked/70000", true},
      {"/chunked/70001", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto written = download(c.path, 70000);
    if (c.ok) {
      ASSERT_TRUE(written.has_value()) << written.error().message;
      EXPECT_EQ(std::filesystem::file_size(destination()), 70000u);
    } else {
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(written.error().message, "download exceeded maximum allowed size (70000 bytes)");
      // The case before left a complete file at this path, so its absence shows that a download
      // past the cap also removes what was there.
      EXPECT_FALSE(std::filesystem::exists(destination()));
    }
  }
}

TEST_F(HttpsClientTest, ExistingFileIsReplacedOnSuccessAndKeptWhenTheStatusIsNot200) {
  std::filesystem::create_directories(destination().parent_path());
  // Longer than the download that follows: if the file were overwritten without being cut, 4993 of
  // the old bytes would remain after the 7 new ones.
  put_text(destination(), std::string(5000, 'o'));

  const auto missing = download("/status/404");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "update download returned HTTP 404");
  // A refused status must leave the old file untouched, so it may not be opened for writing before
  // the status is known.
  EXPECT_EQ(file_text(destination()), std::string(5000, 'o'));

  ASSERT_TRUE(download("/bytes/7").has_value());
  EXPECT_EQ(file_text(destination()), served_bytes(7));
}

TEST_F(HttpsClientTest, DownloadStatusOtherThan200LeavesNoFile) {
  // 204 is a success in HTTP terms but is refused as well; 200 is the status that counts.
  for (const char* path : {"/status/404", "/status/500", "/status/204"}) {
    SCOPED_TRACE(path);
    const auto written = download(path);
    ASSERT_FALSE(written.has_value());
    // "/status/" is eight characters long, so substr(8) leaves the number.
    EXPECT_EQ(written.error().message, "update download returned HTTP " + std::string(path).substr(8));
    EXPECT_FALSE(std::filesystem::exists(destination()));
  }
}

TEST_F(HttpsClientTest, DownloadRefusesARedirectToHttpAndLeavesNoFile) {
  const auto written = download("/redirect?to=http://download.vantrel.test/bytes/10");
  ASSERT_FALSE(written.has_value());
  // The first reply comes over HTTPS and is valid; the refusal happens while following it, hence
  // the receive stage in the message.
  EXPECT_TRUE(written.error().message.starts_with("HTTPS receive failed: ")) << written.error().message;
  EXPECT_FALSE(std::filesystem::exists(destination()));
}

TEST_F(HttpsClientTest, DownloadRefusesNonHttpsAndMalformedUrlsBeforeConnecting) {
  struct Case {
    const char* url;
    const char* message_start;
  };
  // The last URL lacks the colon after https, so it fails as malformed rather than for its scheme.
  const Case cases[] = {
      {"http://download.vantrel.test/bytes/1", "only https:// downloads are permitted"},
      {"ftp://download.vantrel.test/bytes/1", "only https:// downloads are permitted"},
      {"https//download.vantrel.test/bytes/1", "invalid download URL: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto written = https_download(c.url, destination(), {100, 5, "t"});
    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(written.error().message.starts_with(c.message_start)) << written.error().message;
    // Not even the parent folder may exist, so the URL is checked before anything is created on
    // disk.
    EXPECT_FALSE(std::filesystem::exists(destination().parent_path()));
  }
}

TEST_F(HttpsClientTest, DownloadVerifiesTheServerCertificateAgainstTheHostName) {
  const auto written = https_download(std::string("https://") + testing::kUnservedHost + "/bytes/10", destination(),
                                      {100, 5, "t"});
  ASSERT_FALSE(written.has_value());
  // The certificate is checked in the TLS handshake, before a request can go out, so the failure
  // belongs to the send stage.
  EXPECT_TRUE(written.error().message.starts_with("HTTPS send failed: ")) << written.error().message;
  EXPECT_FALSE(std::filesystem::exists(destination()));
}

// The variable is removed after SetUp has started the server, so the server runs as usual but its
// certificate no longer leads to an authority the client accepts.
TEST_F(HttpsClientTest, DownloadDoesNotTrustAServerOutsideTheCertificateStore) {
  ::unsetenv("VANTREL_TEST_HTTPS_CA_FILE");
  const auto written = download("/bytes/10");
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().message.starts_with("HTTPS send failed: ")) << written.error().message;
}

// The time-outs are at least 5 seconds, so the two stalls cost that much each.
TEST_F(HttpsClientTest, DownloadFromAServerThatNeverAnswersTimesOutWithoutAFile) {
  // A time-out of 0 is raised to the minimum. The message names the stage reached: receive when no
  // reply came, read when the body stalled.
  const auto written = download("/stall", 100, 0);
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().message.starts_with("HTTPS receive failed: ")) << written.error().message;
  EXPECT_FALSE(std::filesystem::exists(destination()));
}

TEST_F(HttpsClientTest, DownloadThatStallsInTheBodyRemovesThePartialFile) {
  // The cap of 2000 bytes is not what ends this download; the message has to be that of a failed
  // read.
  const auto written = download("/stall-body", 2000, 0);
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().message.starts_with("HTTPS read failed: ")) << written.error().message;
  EXPECT_FALSE(std::filesystem::exists(destination()));
}

// The counterpart to the 404 case: once a 200 has arrived the old file is given up, so a stall
// before the first body byte leaves neither the old content nor an empty file.
TEST_F(HttpsClientTest, DownloadThatStallsRightAfterA200RemovesTheOlderFile) {
  std::filesystem::create_directories(destination().parent_path());
  put_text(destination(), "an older download");
  const auto written = download("/stall-headers", 2000, 0);
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().message.starts_with("HTTPS read failed: ")) << written.error().message;
  EXPECT_FALSE(std::filesystem::exists(destination()));
}

TEST_F(HttpsClientTest, DownloadIntoAnUncreatableFolderFailsWithTheIoText) {
  // A regular file takes the name of the folder, so creating the folder has to fail.
  put_text(folder_.path() / "nested", "a file where the folder should be");
  const auto written = download("/bytes/10");
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().message.starts_with("create download dir failed: ")) << written.error().message;
  // The system's error number follows in the text, so the cause can be told from the message.
  EXPECT_NE(written.error().message.find(" (os error "), std::string::npos);
}

TEST_F(HttpsClientTest, DownloadRefusesALinkAtTheDestinationAndLeavesItsTargetAlone) {
  std::filesystem::create_directories(destination().parent_path());
  const auto victim = folder_.path() / "victim.txt";
  put_text(victim, "must survive");
  // Opening this path in the ordinary way would follow the link and write the download into
  // victim.txt.
  std::filesystem::create_symlink(victim, destination());

  const auto written = download("/bytes/10");
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().message.starts_with("create temp file failed: ")) << written.error().message;
  EXPECT_NE(written.error().message.find(" (os error "), std::string::npos) << written.error().message;
  EXPECT_EQ(file_text(victim), "must survive");
  // The link itself stays too: the download fails without removing something it did not create.
  EXPECT_TRUE(std::filesystem::is_symlink(destination()));
}

// --- the request transport ---

HttpRequest request_to(const std::string& path, std::string method = "GET", std::string body = {}) {
  // Fills in the same headers for each request, so tests can change a single part, such as the URL
  // or the time-out, and compare the rest with known values.
  HttpRequest request;
  request.method = std::move(method);
  request.url = LocalHttpsServer::url(path);
  request.content_type = "application/json";
  request.accept = "application/vnd.vantrel+json";
  request.user_agent = "vantrel-test/2";
  request.body.assign(body.begin(), body.end());
  request.timeout_secs = 10;
  return request;
}

// Parses what the echo path reports about the request it received. A body that is no JSON records
// a failure and yields an empty value, so the caller's comparisons go on and fail with readable
// texts.
json::Value echoed(const HttpResponse& response) {
  const auto value = json::parse_strict(std::string(response.body.begin(), response.body.end()));
  EXPECT_TRUE(value.has_value());
  return value.value_or(json::Value());
}

// A missing member and one that is not a string both give "<absent>", which keeps them apart from
// a header or body that is present but empty.
std::string field(const json::Value& v, std::string_view key) {
  const auto* member = v.find(key);
  return member && member->is_string() ? member->as_string() : "<absent>";
}

TEST_F(HttpsClientTest, SendCarriesMethodHeadersAndBody) {
  const CurlHttpTransport transport;
  const auto response = transport.send(request_to("/echo/x?y=1", "POST", R"({"a":1})"));
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status, 200);
  const auto e = echoed(*response);
  EXPECT_EQ(field(e, "method"), "POST");
  EXPECT_EQ(field(e, "path"), "/echo/x?y=1");
  EXPECT_EQ(field(e, "content_type"), "application/json");
  EXPECT_EQ(field(e, "accept"), "application/vnd.vantrel+json");
  // The request never mentions this header, so the transport adds it by itself.
  EXPECT_EQ(field(e, "cache_control"), "no-store");
  EXPECT_EQ(field(e, "user_agent"), "vantrel-test/2");
  EXPECT_EQ(field(e, "body"), R"({"a":1})");
}

TEST_F(HttpsClientTest, SendWithAnEmptyBodySendsNoDataButAllThreeHeaders) {
  const CurlHttpTransport transport;
  const auto response = transport.send(request_to("/echo"));
  ASSERT_TRUE(response.has_value()) << response.error().message;
  const auto e = echoed(*response);
  EXPECT_EQ(field(e, "method"), "GET");
  // Absent rather than "0": without a body no length is sent, while the content type still is.
  EXPECT_EQ(field(e, "content_length"), "<absent>");
  EXPECT_EQ(field(e, "body"), "");
  EXPECT_EQ(field(e, "cache_control"), "no-store");
  EXPECT_EQ(field(e, "content_type"), "application/json");
}

TEST_F(HttpsClientTest, SendConnectsToTheExplicitPortAndDropsTheFragment) {
  struct Case {
    const char* url;
    const char* host;
  };
  // A port other than the default belongs in the Host header, whereas 443 is left out for https.
  // The fragment after # stays with the client, and the scheme is accepted in capitals.
  const Case cases[] = {
      {"https://download.vantrel.test:8443/echo/a/b?x=1#part", "download.vantrel.test:8443"},
      {"https://download.vantrel.test:443/echo/a/b?x=1", "download.vantrel.test"},
      {"HTTPS://download.vantrel.test/echo/a/b?x=1", "download.vantrel.test"},
  };
  const CurlHttpTransport transport;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto request = request_to("/");
    request.url = c.url;
    const auto response = transport.send(request);
    ASSERT_TRUE(response.has_value()) << response.error().message;
    const auto e = echoed(*response);
    EXPECT_EQ(field(e, "host"), c.host);
    EXPECT_EQ(field(e, "path"), "/echo/a/b?x=1");
  }
}

TEST_F(HttpsClientTest, SendReturnsAnyStatusWithItsBody) {
  const CurlHttpTransport transport;
  for (int status : {404, 500}) {
    const auto response = transport.send(request_to("/status/" + std::to_string(status)));
    // Unlike a download, the transport treats any status as an answer; an error is kept for
    // requests that brought no usable response.
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->status, status);
    EXPECT_EQ(std::string(response->body.begin(), response->body.end()), "status " + std::to_string(status));
  }
}

TEST_F(HttpsClientTest, SendHoldsAtMost65536BytesInMemory) {
  const CurlHttpTransport transport;
  const auto exact = transport.send(request_to("/bytes/65536"));
  ASSERT_TRUE(exact.has_value()) << exact.error().message;
  EXPECT_EQ(exact->body.size(), 65536u);
  // One byte past the limit of 64 KiB is refused both for a plain body and for a chunked one,
  // whose size is not known beforehand.
  for (const char* path : {"/bytes/65537", "/chunked/65537"}) {
    SCOPED_TRACE(path);
    const auto over = transport.send(request_to(path));
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().kind, HttpTransportErrorKind::ResponseTooLarge);
  }
}

TEST_F(HttpsClientTest, SendRefusesNonHttpsMalformedAndRedirectedToHttpUrls) {
  const CurlHttpTransport transport;
  // Two URLs with a scheme that is not https and one text that is no URL share the same error
  // kind.
  for (const char* url : {"http://download.vantrel.test/echo", "wss://download.vantrel.test/echo", "no url at all"}) {
    SCOPED_TRACE(url);
    auto request = request_to("/");
    request.url = url;
    const auto response = transport.send(request);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, HttpTransportErrorKind::InvalidRequest);
    EXPECT_FALSE(response.error().message.empty());
  }
  // This request is valid in itself and goes wrong on the way, so it is reported as Failed and not
  // as InvalidRequest.
  const auto redirected = transport.send(request_to("/redirect?to=http://download.vantrel.test/echo"));
  ASSERT_FALSE(redirected.has_value());
  EXPECT_EQ(redirected.error().kind, HttpTransportErrorKind::Failed);
}

// The transport has a lower minimum than the downloads: 0 becomes one second here, not five.
TEST_F(HttpsClientTest, SendToAServerThatNeverAnswersTimesOut) {
  const CurlHttpTransport transport;
  auto request = request_to("/stall");
  request.timeout_secs = 0;  // one second
  const auto response = transport.send(request);
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, HttpTransportErrorKind::TimedOut);
}

TEST_F(HttpsClientTest, OneTransportServesSeveralThreadsAtOnce) {
  const CurlHttpTransport transport;
  constexpr int kThreads = 8;
  // Sized before the threads start, so each writes to its own element, nothing is reallocated and
  // no lock is needed.
  std::vector<std::string> paths(kThreads);
  std::vector<std::jthread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const auto response = transport.send(request_to("/echo/" + std::to_string(i)));
      // A failed request leaves its element empty, and the comparison at the end reports it.
      if (response) paths[static_cast<std::size_t>(i)] = field(echoed(*response), "path");
    });
  }
  // Destroying a jthread joins it, so after this line all the paths are written and can be read
  // without a race.
  threads.clear();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(paths[static_cast<std::size_t>(i)], "/echo/" + std::to_string(i));
}

}  // namespace
}  // namespace vantrel::platform
