#include "ocr_worker_client.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vantrel/testing/memory_streams.hpp"
#include "runtime_test_support.hpp"

namespace vantrel::runtime {
namespace {

using vantrel::testing::MemorySource;

using namespace std::chrono_literals;
using testing::TempFolder;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::string_view kWorkerFailed = "OCR worker timed out or crashed (single frame failed, worker will respawn): ";

OcrRequest image_request(std::string_view image, std::string mime = "image/webp") {
  OcrRequest request;
  request.header.request_id = 999;  // replaced by the client
  request.header.mime_type = std::move(mime);
  request.image.assign(image.begin(), image.end());
  return request;
}

std::size_t header_length(std::uint64_t request_id, std::string mime) {
  ocr::OcrRequestHeader header;
  header.request_id = request_id;
  header.mime_type = std::move(mime);
  return ocr::encode_request_header(header).size();
}

std::vector<std::uint8_t> length_prefixed(std::uint32_t length, std::string_view body) {
  std::string out;
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>(length >> shift));
  out += body;
  return {out.begin(), out.end()};
}
std::vector<std::uint8_t> framed(std::string_view body) {
  return length_prefixed(static_cast<std::uint32_t>(body.size()), body);
}

// Every test ends without a child process of its own, zombie or living.
class OcrWorkerClientTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_THAT(testing::child_processes(), ::testing::IsEmpty()); }
  std::vector<std::string> starts() const { return testing::read_lines(folder.path() / "starts"); }
  TempFolder folder;
};

// The check above must see a child however it was started, including one started by a
// thread that has ended since, and a zombie until it is reaped.
TEST_F(OcrWorkerClientTest, LeftoverChildrenAreSeenWhicheverThreadStartedThem) {
  std::optional<SpawnedChild> child;
  const std::string args[] = {"exit"};
  std::thread([&] {
    auto spawned = ChildProcess::spawn({.program = VANTREL_FAKE_WORKER, .args = args});
    if (spawned) child.emplace(std::move(*spawned));
  }).join();
  ASSERT_TRUE(child.has_value());
  child->input.reset();  // the stand-in ends at the end of its input and stays a zombie
  EXPECT_THAT(testing::child_processes(), ::testing::ElementsAre(child->process.pid()));
  EXPECT_EQ(child->process.wait(), 0);
  EXPECT_THAT(testing::child_processes(), ::testing::IsEmpty());
}

TEST_F(OcrWorkerClientTest, RequestFramesAreWrittenByteForByteAndIdsAreNeverReused) {
  const auto record = folder.path() / "frames";
  {
    OcrWorkerClient client(testing::fake_worker(folder.path(), "record '" + record.string() + "'"));
    ASSERT_TRUE(client.request_ocr(image_request("abc")).has_value());

    // An image one byte too large uses up id 2 without reaching (or starting) a worker.
    const std::size_t header = header_length(2, "image/png");
    auto too_large = client.request_ocr(image_request(std::string(33554433 - 8 - header, 'x'), "image/png"));
    ASSERT_FALSE(too_large.has_value());
    EXPECT_EQ(too_large.error().kind, OcrClientErrorKind::Protocol);
    EXPECT_EQ(too_large.error().message,
              "OCR protocol error: IPC payload size 33554433 exceeds maximum 33554432 bytes");

    OcrRequest hooked = image_request("", "image/jpeg");
    hooked.header.simulated_hang_ms = 5;
    hooked.header.simulated_failure = true;
    ASSERT_TRUE(client.request_ocr(std::move(hooked)).has_value());
  }
  const std::string first =
      R"({"request_id":1,"image_width":0,"image_height":0,"mime_type":"image/webp","simulated_hang_ms":null,"simulated_failure":false})";
  const std::string third =
      R"({"request_id":3,"image_width":0,"image_height":0,"mime_type":"image/jpeg","simulated_hang_ms":5,"simulated_failure":true})";
  std::string expected = std::string("\0\0\0\x7d", 4) + first + std::string("\0\0\0\x03", 4) + "abc";
  expected += std::string("\0\0\0", 3) + static_cast<char>(third.size()) + third + std::string(4, '\0');
  EXPECT_EQ(testing::file_text(record), expected);

  const auto started = starts();
  ASSERT_EQ(started.size(), 1u);  // one worker served both requests
  EXPECT_THAT(started[0], ::testing::EndsWith(" --stdio-worker --watchdog-secs 60"));
}

TEST_F(OcrWorkerClientTest, WorkerInheritsOnlyItsPipesAndANullStandardError) {
  const int stray = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(stray, 0);
  const auto report = folder.path() / "fds";
  {
    OcrWorkerClient client(testing::fake_worker(folder.path(), "fds '" + report.string() + "'"));
    ASSERT_TRUE(client.request_ocr(image_request("abc")).has_value());
  }
  ::close(stray);
  EXPECT_EQ(testing::read_lines(report), (std::vector<std::string>{"0", "1", "2", "stderr /dev/null"}));
}

struct BrokenExchange {
  std::string name;
  std::string behaviour;
  std::size_t image_bytes;
  std::string detail;
  // Short only where the timeout is the outcome; a worker that must start and act first
  // gets a bound a loaded machine cannot reach.
  std::chrono::nanoseconds response_timeout = testing::kBoundedWait;
};

void PrintTo(const BrokenExchange& c, std::ostream* out) { *out << c.name; }

class FailedExchangeTest : public OcrWorkerClientTest, public ::testing::WithParamInterface<BrokenExchange> {};

TEST_P(FailedExchangeTest, KillsTheWorkerAndTheNextRequestStartsAFreshOne) {
  const BrokenExchange& c = GetParam();
  OcrWorkerClient client(testing::fake_worker(folder.path(), c.behaviour), {.response_timeout = c.response_timeout});
  std::vector<int> pids;
  for (int round = 0; round < 2; ++round) {
    auto result = client.request_ocr(image_request(std::string(c.image_bytes, 'i')));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, OcrClientErrorKind::WorkerFailed);
    EXPECT_EQ(result.error().message, std::string(kWorkerFailed) + c.detail);
    EXPECT_EQ(client.worker_process_id(), std::nullopt);
    const auto started = starts();
    ASSERT_EQ(started.size(), static_cast<std::size_t>(round + 1));
    pids.push_back(std::stoi(started.back()));
    EXPECT_FALSE(testing::process_exists(pids.back())) << "killed and reaped";
  }
  EXPECT_NE(pids[0], pids[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Exchanges, FailedExchangeTest,
    ::testing::Values(BrokenExchange{"AnswerForAnotherRequest", "mismatch", 3, "mismatched OCR response request_id"},
                      BrokenExchange{"EndsBeforeAnswering", "exit", 3, "worker process exited unexpectedly"},
                      BrokenExchange{"HangsAfterReading", "hang", 3, "worker timed out after 0s", 50ms},
                      // A worker that never reads cannot hold the write beyond the timeout either.
                      BrokenExchange{"NeverReads", "ignore-input", 1 << 20, "worker timed out after 0s", 50ms},
                      BrokenExchange{"ClosedItsInput", "close-input", 1 << 20,
                                     "worker pipe write failed: Broken pipe"}),
    [](const auto& info) { return info.param.name; });

struct ScriptedAnswer {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::optional<OcrClientErrorKind> error;  // nothing: a success
  std::string text;                         // the error's text, or its start for parser errors
};

void PrintTo(const ScriptedAnswer& c, std::ostream* out) { *out << c.name; }

class ScriptedAnswerTest : public OcrWorkerClientTest, public ::testing::WithParamInterface<ScriptedAnswer> {};

TEST_P(ScriptedAnswerTest, ResponseFramesAreCheckedBeforeUse) {
  const ScriptedAnswer& c = GetParam();
  const auto answer = folder.path() / "answer";
  vantrel::testing::put_file(answer, c.bytes);
  OcrWorkerClient client(testing::fake_worker(folder.path(), "raw '" + answer.string() + "'"));
  auto result = client.request_ocr(image_request("abc"));
  if (!c.error) {
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->request_id, 1u);
    EXPECT_EQ(result->error, std::nullopt);
    EXPECT_NE(client.worker_process_id(), std::nullopt) << "a success keeps the worker";
    return;
  }
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, *c.error);
  EXPECT_THAT(result.error().message, StartsWith(c.text));
  if (*c.error == OcrClientErrorKind::Rejected) {
    EXPECT_EQ(result.error().message, c.text);
    EXPECT_NE(client.worker_process_id(), std::nullopt) << "a rejection keeps the worker";
  } else {
    EXPECT_EQ(client.worker_process_id(), std::nullopt);
  }
}

const std::string kSuccess = R"({"request_id":1,"backend":"winrt-ocr","regions":[],"joined_text":"","error":null})";
const std::string kFailed = std::string(kWorkerFailed);

INSTANTIATE_TEST_SUITE_P(
    Answers, ScriptedAnswerTest,
    ::testing::Values(
        ScriptedAnswer{"Success", framed(kSuccess), std::nullopt, ""},
        ScriptedAnswer{"FollowedByNewline", framed(kSuccess + "\n"), std::nullopt, ""},
        ScriptedAnswer{"WithoutError",
                       framed(R"({"request_id":1,"backend":"winrt-ocr","regions":[{"text":"a","x":0,"y":0,"width":1,"height":1}],"joined_text":"a"})"),
                       std::nullopt, ""},
        ScriptedAnswer{"ArrayForm", framed(R"([1,"tesseract-tsv",[["a",0.5,0.25,0.5,0.5]],"a",null])"), std::nullopt,
                       ""},
        ScriptedAnswer{"WithError",
                       framed(R"({"request_id":1,"backend":"unavailable","regions":[],"joined_text":"","error":"OCR backend unavailable: gone"})"),
                       OcrClientErrorKind::Rejected, "OCR worker rejected request: OCR backend unavailable: gone"},
        ScriptedAnswer{"LengthAboveTheLimit", length_prefixed(33554433, ""), OcrClientErrorKind::WorkerFailed,
                       kFailed + "worker response exceeds 33554432 B"},
        ScriptedAnswer{"CutShort", length_prefixed(100, "{\"request_id\":1"), OcrClientErrorKind::WorkerFailed,
                       kFailed + "truncated worker response frame"},
        ScriptedAnswer{"FollowedByOtherText", framed(kSuccess + "x"), OcrClientErrorKind::WorkerFailed,
                       kFailed + "invalid worker JSON response: "},
        ScriptedAnswer{"WithoutJoinedText",
                       framed(R"({"request_id":1,"backend":"winrt-ocr","regions":[],"error":null})"),
                       OcrClientErrorKind::WorkerFailed, kFailed + "invalid worker JSON response: "},
        ScriptedAnswer{"RegionWithoutHeight",
                       framed(R"({"request_id":1,"backend":"winrt-ocr","regions":[{"text":"a","x":0,"y":0,"width":1}],"joined_text":"a"})"),
                       OcrClientErrorKind::WorkerFailed, kFailed + "invalid worker JSON response: "}),
    [](const auto& info) { return info.param.name; });

TEST_F(OcrWorkerClientTest, WorkerThatCannotBeStartedIsReportedWithTheSystemText) {
  const auto not_executable = folder.path() / "plain-file";
  std::ofstream(not_executable) << "not a program";
  for (const auto& [path, text] : {std::pair{folder.path() / "missing", std::string("No such file or directory")},
                                   std::pair{not_executable, std::string("Permission denied")}}) {
    OcrWorkerClient client(path);
    auto result = client.request_ocr(image_request("abc"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, OcrClientErrorKind::SpawnFailed);
    EXPECT_EQ(result.error().message, "failed to spawn vantrel-ocr-worker: " + text);
    EXPECT_EQ(client.worker_process_id(), std::nullopt);
  }
}

// A worker found ended after its rejection is reaped at once, not kept for the next request.
TEST_F(OcrWorkerClientTest, WorkerThatEndedBeforeItsRejectionWasReadIsReapedAtOnce) {
  OcrWorkerClient client(testing::fake_worker(folder.path(), "reject-after-ending"));
  for (int round = 0; round < 2; ++round) {
    auto result = client.request_ocr(image_request("abc"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, OcrClientErrorKind::Rejected);
    EXPECT_EQ(result.error().message, "OCR worker rejected request: OCR recognition failed: scripted failure");
    EXPECT_EQ(client.worker_process_id(), std::nullopt);
    const auto started = starts();
    ASSERT_EQ(started.size(), static_cast<std::size_t>(round + 1)) << "each request had a worker of its own";
    EXPECT_FALSE(testing::process_exists(std::stoi(started.back()))) << "reaped";
  }
}

// The reader over an in-memory stream, for the limits that a child would need 32 MiB for.
TEST(ReadWorkerFramesTest, BodyOfExactlyTheLimitIsReadAndOneMoreIsRefused) {
  std::string body = kSuccess;
  body.resize(33554432, ' ');
  auto bytes = framed(body);
  const auto second = framed(R"({"request_id":2,"backend":"winrt-ocr","regions":[],"joined_text":""})");
  bytes.insert(bytes.end(), second.begin(), second.end());
  const auto too_long = length_prefixed(33554433, "");
  bytes.insert(bytes.end(), too_long.begin(), too_long.end());

  auto channel = make_response_channel();
  MemorySource source(std::move(bytes), 1 << 20);
  read_worker_frames(source, std::move(channel.sender));

  std::vector<ReaderMessage> messages;
  for (;;) {
    auto received = channel.receiver.receive_for(0ns);
    if (!std::holds_alternative<ReaderMessage>(received)) {
      EXPECT_TRUE(std::holds_alternative<ResponseReceiver::Closed>(received));
      break;
    }
    messages.push_back(std::get<ReaderMessage>(std::move(received)));
  }
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(std::get<ocr::OcrWorkerResponse>(messages[0]).request_id, 1u);
  EXPECT_EQ(std::get<ocr::OcrWorkerResponse>(messages[1]).request_id, 2u);
  EXPECT_EQ(std::get<std::string>(messages[2]), "worker response exceeds 33554432 B");
}

TEST(ReadWorkerFramesTest, StreamEndingInsideALengthClosesTheChannelWithoutAMessage) {
  auto channel = make_response_channel();
  MemorySource source({0, 0});
  read_worker_frames(source, std::move(channel.sender));
  EXPECT_TRUE(std::holds_alternative<ResponseReceiver::Closed>(channel.receiver.receive_for(0ns)));
}

// The real worker program over real pipes.
class RealWorkerClientTest : public OcrWorkerClientTest {};

TEST_F(RealWorkerClientTest, RejectedRequestKeepsTheWorkerForTheNextOne) {
  OcrWorkerClient client(testing::kRealWorker);
  OcrRequest failing = image_request("");
  failing.header.simulated_failure = true;
  auto rejected = client.request_ocr(std::move(failing));
  ASSERT_FALSE(rejected.has_value());
  EXPECT_EQ(rejected.error().kind, OcrClientErrorKind::Rejected);
  EXPECT_EQ(rejected.error().message, "OCR worker rejected request: simulated OCR failure");
  const auto pid = client.worker_process_id();
  ASSERT_NE(pid, std::nullopt);

  const auto png = testing::render_text(400, 120, "Hello");
  auto recognised = client.request_ocr(image_request(std::string(png.begin(), png.end()), "image/png"));
  ASSERT_TRUE(recognised.has_value()) << recognised.error().message;
  EXPECT_EQ(recognised->request_id, 2u);
  ASSERT_EQ(recognised->regions.size(), 1u);
  EXPECT_EQ(recognised->regions[0].text, "Hello");
  EXPECT_EQ(client.worker_process_id(), pid);

  // The worker's responses are read by a thread named after it.
  const std::string reader_name = "ocr-rd-" + std::to_string(*pid);
  bool found = false;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    found = found || testing::file_text(task.path() / "comm") == reader_name + "\n";
  }
  EXPECT_TRUE(found) << reader_name;
}

// The worker ends after its fifth failed request in a row; the request after that gets a
// fresh worker instead of failing on the ended one.
TEST_F(RealWorkerClientTest, WorkerEndedByFailuresInARowIsReplacedWithoutCostingAFrame) {
  OcrWorkerClient client(testing::kRealWorker);
  std::optional<pid_t> first;
  for (std::uint32_t failure = 1; failure <= ocr::kMaxConsecutiveFailures; ++failure) {
    OcrRequest failing = image_request("");
    failing.header.simulated_failure = true;
    auto rejected = client.request_ocr(std::move(failing));
    ASSERT_FALSE(rejected.has_value());
    ASSERT_EQ(rejected.error().kind, OcrClientErrorKind::Rejected) << rejected.error().message;
    if (failure == 1) first = client.worker_process_id();
  }
  ASSERT_NE(first, std::nullopt);
  // The worker ends just after its last answer; wait (bounded) until it has, reaped or not.
  const auto deadline = std::chrono::steady_clock::now() + testing::kBoundedWait;
  while (testing::process_running(*first) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_FALSE(testing::process_running(*first));

  const auto png = testing::render_text(400, 120, "Hello");
  auto recognised = client.request_ocr(image_request(std::string(png.begin(), png.end()), "image/png"));
  ASSERT_TRUE(recognised.has_value()) << recognised.error().message;
  ASSERT_EQ(recognised->regions.size(), 1u);
  EXPECT_EQ(recognised->regions[0].text, "Hello");
  const auto second = client.worker_process_id();
  ASSERT_NE(second, std::nullopt);
  EXPECT_NE(*second, *first);
  EXPECT_FALSE(testing::process_exists(*first)) << "the ended worker was reaped";
}

// The worker is a background indexer whose engine runs on one thread: after recognising a page
// it is left with its main thread alone (the engine keeps no pool of threads) once the
// request's watchdog has ended, and it runs below the desktop program's priority.
TEST_F(RealWorkerClientTest, WorkerRecognisesOnOneThreadAtLowPriority) {
  OcrWorkerClient client(testing::kRealWorker);
  const auto page = vantrel::testing::render_text_image(
      1200, 400, {{20, 80, "Quarterly budget review", 40}, {20, 180, "Invoice paid in March", 40},
                  {20, 280, "Meeting notes from the sync", 40}}, "png");
  auto recognised = client.request_ocr(image_request(std::string(page.begin(), page.end()), "image/png"));
  ASSERT_TRUE(recognised.has_value()) << recognised.error().message;
  ASSERT_FALSE(recognised->regions.empty());
  const auto pid = client.worker_process_id();
  ASSERT_NE(pid, std::nullopt);

  const std::filesystem::path tasks = "/proc/" + std::to_string(*pid) + "/task";
  auto thread_count = [&] {
    return std::distance(std::filesystem::directory_iterator(tasks), std::filesystem::directory_iterator());
  };
  const auto deadline = std::chrono::steady_clock::now() + testing::kBoundedWait;
  while (thread_count() > 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(thread_count(), 1);

  // Field 19 of the stat line is the nice value; the command name before it may hold spaces.
  const std::string stat = testing::file_text("/proc/" + std::to_string(*pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 19 && fields >> field; ++i) {
  }
  EXPECT_GE(std::stoi(field), 10) << stat;
}

TEST_F(RealWorkerClientTest, FrameOfExactlyTheLimitIsSent) {
  OcrWorkerClient client(testing::kRealWorker);
  const std::size_t header = header_length(1, "image/webp");
  auto result = client.request_ocr(image_request(std::string(33554432 - 8 - header, '\0')));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, OcrClientErrorKind::Rejected) << result.error().message;
  EXPECT_THAT(result.error().message, StartsWith("OCR worker rejected request: image decode failed: "));
  EXPECT_NE(client.worker_process_id(), std::nullopt);
}

TEST(LocateOcrWorkerTest, WorkerIsARegularFileBesideTheProgramOrInItsParentFolder) {
  struct Layout {
    std::string name;
    std::vector<std::string> files;  // relative to the root; the program is in root/bin
    std::vector<std::string> links;  // links to root/elsewhere/vantrel-ocr-worker
    std::vector<std::string> folders;
    std::optional<std::string> found;
  };
  const std::vector<Layout> layouts = {
      {"beside", {"bin/vantrel-ocr-worker", "vantrel-ocr-worker"}, {}, {}, "bin/vantrel-ocr-worker"},
      {"parent only", {"vantrel-ocr-worker"}, {}, {}, "vantrel-ocr-worker"},
      {"link beside", {"vantrel-ocr-worker"}, {"bin/vantrel-ocr-worker"}, {}, "vantrel-ocr-worker"},
      {"links only", {}, {"bin/vantrel-ocr-worker", "vantrel-ocr-worker"}, {}, std::nullopt},
      {"folder beside", {}, {}, {"bin/vantrel-ocr-worker"}, std::nullopt},
      {"neither", {}, {}, {}, std::nullopt},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    TempFolder root;
    std::filesystem::create_directories(root.path() / "bin");
    std::filesystem::create_directories(root.path() / "elsewhere");
    std::ofstream(root.path() / "elsewhere/vantrel-ocr-worker") << "x";
    for (const auto& f : layout.files) std::ofstream(root.path() / f) << "x";
    for (const auto& l : layout.links) {
      std::filesystem::create_symlink(root.path() / "elsewhere/vantrel-ocr-worker", root.path() / l);
    }
    for (const auto& d : layout.folders) std::filesystem::create_directories(root.path() / d);

    const auto found = locate_ocr_worker(root.path() / "bin/vantrel-desktop", nullptr);
    if (layout.found) {
      EXPECT_EQ(found, root.path() / *layout.found);
    } else {
      EXPECT_EQ(found, std::nullopt);
    }
  }
}

TEST(LocateOcrWorkerTest, MissingWorkerIsLoggedOnceAsPausingOcr) {
  TempFolder root;
  auto logger = FileLogger::open_log_file(root.path(), 1, kDefaultLogBudgetBytes);
  ASSERT_TRUE(logger.has_value());
  EXPECT_EQ(locate_ocr_worker(std::nullopt, logger->get()), std::nullopt);
  const std::string log = testing::file_text((*logger)->current_path());
  const std::string warning =
      "[WARN] [OCR] vantrel-ocr-worker binary not found alongside executable; OCR indexing paused\n";
  ASSERT_THAT(log, HasSubstr(warning));
  EXPECT_EQ(log.find(warning), log.rfind(warning));
}

}  // namespace
}  // namespace vantrel::runtime
