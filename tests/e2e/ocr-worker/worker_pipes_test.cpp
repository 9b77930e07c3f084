// The built vantrel-ocr-worker, started as the desktop starts it and spoken to over its pipes.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vantrel/testing/memory_streams.hpp"
#include "vantrel/common/process.hpp"
#include "vantrel/ocr/protocol.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"
#include "vantrel/testing/text_image.hpp"

extern char** environ;

namespace vantrel::ocr {
namespace {
using vantrel::testing::decode_response_frames;


using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr auto kDeadline = 120s;  // a bound on every wait, far above any expected time

// One running worker with its standard input, output and error on pipes.
class Worker {
 public:
  explicit Worker(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    ignore_sigpipe_process_wide();
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      if (!env.contains(entry.substr(0, entry.find('=')))) environment.push_back(entry);
    }
    for (const auto& [k, v] : env) environment.push_back(k + "=" + v);
    auto spawned = ChildProcess::spawn({.program = std::string(VANTREL_PROGRAM_DIR) + "/vantrel-ocr-worker",
                                        .args = args,
                                        .environment = environment,
                                        .errors = ChildStream::Pipe});
    EXPECT_TRUE(spawned.has_value()) << spawned.error().message;
    if (!spawned) return;
    process_.emplace(std::move(spawned->process));
    stdin_ = std::move(spawned->input);
    stdout_ = std::move(spawned->output);
    stderr_ = std::move(spawned->errors);
  }
  ~Worker() { close_stdin(); }

  // Writes all of `bytes`; false once the worker no longer reads.
  bool send(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(stdin_.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  void close_stdin() { stdin_.reset(); }

  // Reads standard output and error to their ends and waits for the exit code (-1 on a signal,
  // -2 when the deadline passed and the worker had to be killed).
  int finish() {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) {
        process_->terminate();
        return -2;
      }
      pollfd fds[2] = {{out_open ? stdout_.get() : -1, POLLIN, 0}, {err_open ? stderr_.get() : -1, POLLIN, 0}};
      if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].revents == 0) continue;
        char buffer[65536];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          (i == 0 ? output : errors).append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          (i == 0 ? out_open : err_open) = false;
        }
      }
    }
    return process_ ? process_->wait() : -1;
  }

  [[nodiscard]] std::vector<OcrWorkerResponse> responses() const {
    return decode_response_frames(Bytes(output.begin(), output.end()));
  }

  std::string output;
  std::string errors;

 private:
  // Declared first, so the worker is killed and reaped after its pipes close.
  std::optional<ChildProcess> process_;
  UniqueFd stdin_;
  UniqueFd stdout_;
  UniqueFd stderr_;
};

const std::vector<std::string> kServe = {"--stdio-worker"};
const std::string kMinimalHeader = R"({"request_id":1,"image_width":0,"image_height":0,"mime_type":"image/png"})";

void put_u32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

Bytes raw_frame(const std::string& header, const Bytes& image) {
  Bytes out;
  put_u32(out, static_cast<std::uint32_t>(header.size()));
  out.insert(out.end(), header.begin(), header.end());
  put_u32(out, static_cast<std::uint32_t>(image.size()));
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

Bytes request(std::uint64_t id, const Bytes& image, bool simulated_failure = false,
              std::optional<std::uint64_t> hang_ms = std::nullopt) {
  return encode_request_frame({id, 0, 0, "image/png", hang_ms, simulated_failure}, image).value();
}

const Bytes kJunk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};

TEST(WorkerProgram, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int code;
  };
  const std::string contract = "vantrel-ocr-worker watchdog=60s host_timeout=90s max_consecutive_failures=5\n";
  const std::string usage = "usage: vantrel-ocr-worker --stdio-worker [--watchdog-secs N] | --contract-info\n";
  const Case cases[] = {
      {{}, "", usage, 2},
      {{"--watchdog-secs", "5"}, "", usage, 2},
      {{"--STDIO-WORKER"}, "", usage, 2},
      {{"--contract-info"}, contract, "", 0},
      {{"--watchdog-secs", "9", "--contract-info"}, contract, "", 0},
      {{"--stdio-worker", "--contract-info"}, contract, "", 0},  // input is left untouched
  };
  for (const Case& c : cases) {
    Worker worker(c.args);
    worker.send(request(1, kJunk));
    EXPECT_EQ(worker.finish(), c.code) << c.args.size();
    EXPECT_EQ(worker.output, c.out);
    EXPECT_EQ(worker.errors, c.err);
  }
}

TEST(WorkerProgram, EndOfInputBeforeAFrameEndsCleanly) {
  for (std::size_t bytes : {0u, 2u}) {
    Worker worker(kServe);
    worker.send(Bytes(bytes, 0));
    worker.close_stdin();
    EXPECT_EQ(worker.finish(), 0) << bytes;
    EXPECT_TRUE(worker.output.empty());
  }
}

TEST(WorkerProgram, FrameLimitsAtTheirExactBoundaries) {
  {  // H = 65536 is read and answered.
    std::string header = kMinimalHeader;
    header.resize(kMaxRequestHeaderBytes, ' ');
    Worker worker(kServe);
    worker.send(raw_frame(header, kJunk));
    worker.close_stdin();
    EXPECT_EQ(worker.finish(), 0);
    EXPECT_EQ(worker.responses().size(), 1u);
  }
  {  // H = 65537 ends the worker before the header is read: the header is never sent.
    Worker worker(kServe);
    Bytes prefix;
    put_u32(prefix, kMaxRequestHeaderBytes + 1);
    worker.send(prefix);
    EXPECT_EQ(worker.finish(), 1);
    EXPECT_TRUE(worker.output.empty());
  }
  const std::size_t at_limit = kMaxRequestFrameBytes - kMinimalHeader.size() - 8;
  {  // H + L + 8 = 32 MiB is read and answered.
    Worker worker(kServe);
    Bytes image(at_limit, 'x');
    worker.send(raw_frame(kMinimalHeader, image));
    worker.close_stdin();
    EXPECT_EQ(worker.finish(), 0);
    const auto responses = worker.responses();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].error.value_or("").rfind("image decode failed: ", 0), 0u);
  }
  {  // One byte more ends the worker before the image is read: the image is never sent.
    Worker worker(kServe);
    Bytes prefix;
    put_u32(prefix, static_cast<std::uint32_t>(kMinimalHeader.size()));
    prefix.insert(prefix.end(), kMinimalHeader.begin(), kMinimalHeader.end());
    put_u32(prefix, static_cast<std::uint32_t>(at_limit + 1));
    worker.send(prefix);
    EXPECT_EQ(worker.finish(), 1);
    EXPECT_TRUE(worker.output.empty());
  }
}

TEST(WorkerProgram, HeadersInBothFormsAndBrokenHeaders) {
  struct Case {
    std::string header;
    bool answered;
  };
  const Case cases[] = {
      {kMinimalHeader, true},
      {R"({"request_id":1,"image_width":0,"image_height":0,"mime_type":"image/png","later":{"x":[1]}})", true},
      {R"([1,0,0,"image/png"])", true},
      {R"([1,0,0,"image/png",null,false])", true},
      {R"({"request_id":1,"image_width":0,"image_height":0})", false},
      {R"({"request_id":1,"image_width":0,"image_height":0,"mime_type":"image/png","mime_type":"image/png"})", false},
      {R"({"request_id":-1,"image_width":0,"image_height":0,"mime_type":"image/png"})", false},
      {R"([1,0,0,"image/png",null,false,0])", false},
  };
  for (const Case& c : cases) {
    Worker worker(kServe);
    worker.send(raw_frame(c.header, kJunk));
    worker.close_stdin();
    EXPECT_EQ(worker.finish(), c.answered ? 0 : 1) << c.header;
    EXPECT_EQ(worker.responses().size(), c.answered ? 1u : 0u) << c.header;
    EXPECT_EQ(worker.output.empty(), !c.answered) << c.header;
  }
}

TEST(WorkerProgram, FiveFailuresInARowEndTheWorkerAfterTheirAnswers) {
  {
    Worker worker(kServe);
    for (std::uint64_t id = 1; id <= 6; ++id) worker.send(request(id, kJunk, true));
    EXPECT_EQ(worker.finish(), 1);
    const auto responses = worker.responses();
    ASSERT_EQ(responses.size(), 5u);
    for (const auto& r : responses) {
      EXPECT_EQ(r.backend, "simulated");
      EXPECT_EQ(r.error, "simulated OCR failure");
      EXPECT_TRUE(r.regions.empty());
      EXPECT_EQ(r.joined_text, "");
    }
  }
  {  // four failures, a success, then four more: the worker stays
    const Bytes blank = testing::render_text_image(64, 64, {});
    Worker worker(kServe);
    std::uint64_t id = 0;
    for (int i = 0; i < 4; ++i) worker.send(request(++id, kJunk, true));
    worker.send(request(++id, blank));
    for (int i = 0; i < 4; ++i) worker.send(request(++id, kJunk));  // decode failures count as well
    worker.close_stdin();
    EXPECT_EQ(worker.finish(), 0);
    const auto responses = worker.responses();
    ASSERT_EQ(responses.size(), 9u);
    EXPECT_EQ(responses[4].backend, "winrt-ocr");
    EXPECT_EQ(responses[4].error, std::nullopt);
    EXPECT_EQ(responses[8].backend, "unavailable");
    EXPECT_EQ(responses[8].error.value_or("").rfind("image decode failed: ", 0), 0u);
  }
}

TEST(WorkerProgram, WatchdogEndsAHungRequestButNotAShortOne) {
  {
    Worker worker({"--stdio-worker", "--watchdog-secs", "0"});  // read as one second
    worker.send(request(1, kJunk, false, 2000));
    EXPECT_EQ(worker.finish(), 1);
    EXPECT_TRUE(worker.output.empty());
  }
  {
    Worker worker({"--stdio-worker", "--watchdog-secs", "1"});
    worker.send(request(1, kJunk, false, 500));
    worker.send(request(2, kJunk, true, 500));  // each request has its own watchdog
    worker.close_stdin();
    EXPECT_EQ(worker.finish(), 0);
    EXPECT_EQ(worker.responses().size(), 2u);
  }
}

TEST(WorkerProgram, RecognisesRenderedTextInProcess) {
  const std::vector<testing::TextLine> lines = {{60, 80, "Quarterly budget review"}, {60, 500, "Invoice paid"}};
  Worker worker(kServe);
  worker.send(request(41, testing::render_text_image(1920, 1080, lines, "webp")));
  worker.send(request(42, testing::render_text_image(1280, 720, lines, "png")));
  worker.close_stdin();
  EXPECT_EQ(worker.finish(), 0);
  const auto responses = worker.responses();
  ASSERT_EQ(responses.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(responses[i].request_id, 41 + i);
    EXPECT_EQ(responses[i].backend, "winrt-ocr");
    EXPECT_EQ(responses[i].error, std::nullopt);
    EXPECT_EQ(responses[i].joined_text, "Quarterly budget review Invoice paid");
    for (const auto& r : responses[i].regions) {
      EXPECT_GE(r.x, 0.0);
      EXPECT_LE(r.x + r.width, 1.000001);
      EXPECT_LE(r.y + r.height, 1.000001);
    }
  }
  // "Invoice" lies at 500 px from the top, so low in bottom-origin terms.
  EXPECT_LT(responses[0].regions[3].y, 1.0 - 480.0 / 1080);
}

class WithoutEngine : public ::testing::Test {
 protected:
  testing::TempFolder temp;
  // The in-process engine cannot load its languages; the fallback finds only what is in `temp`.
  std::map<std::string, std::string> env() const {
    return {{"TESSDATA_PREFIX", (temp.path() / "no-tessdata").string()},
            {"PATH", "bin:" + temp.path().string()},
            {"PIDFILE", (temp.path() / "pid").string()}};
  }
};

TEST_F(WithoutEngine, TheTesseractProgramAnswers) {
  // The real tesseract with its own data, behind a stand-in that restores its environment.
  testing::put_script(temp.path() / "tesseract", "unset TESSDATA_PREFIX\nexec /usr/bin/tesseract \"$@\"\n");
  Worker worker(kServe, env());
  worker.send(request(1, testing::render_text_image(1920, 1080, {{60, 80, "Quarterly budget review"}})));
  worker.close_stdin();
  EXPECT_EQ(worker.finish(), 0);
  const auto responses = worker.responses();
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].backend, "tesseract-tsv");
  EXPECT_EQ(responses[0].joined_text, "Quarterly budget review");
  EXPECT_NEAR(responses[0].regions.at(0).x * 1920, 60, 6);
}

TEST_F(WithoutEngine, NoTesseractEitherReportsTheEngineFailure) {
  Worker worker(kServe, env());
  worker.send(request(1, testing::render_text_image(200, 100, {})));
  worker.close_stdin();
  EXPECT_EQ(worker.finish(), 0);
  const auto responses = worker.responses();
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].backend, "unavailable");
  EXPECT_EQ(responses[0].error.value_or("").rfind("OCR backend unavailable: WinRT OcrEngine unavailable: ", 0), 0u)
      << responses[0].error.value_or("");
}

TEST_F(WithoutEngine, TheWatchdogEndsTheTesseractChildWithTheWorker) {
  // A tesseract that never answers; it must not outlive the worker that the watchdog ends.
  testing::put_script(temp.path() / "tesseract", "echo $$ > \"$PIDFILE.tmp\"\n/bin/mv \"$PIDFILE.tmp\" \"$PIDFILE\"\nexec /bin/sleep 120\n");
  Worker worker({"--stdio-worker", "--watchdog-secs", "1"}, env());
  worker.send(request(1, testing::render_text_image(1920, 1080, {{60, 80, "Quarterly budget review"}})));
  worker.close_stdin();
  EXPECT_EQ(worker.finish(), 1);
  EXPECT_TRUE(worker.output.empty());
  std::ifstream pid_file(temp.path() / "pid");
  pid_t pid = 0;
  ASSERT_TRUE(pid_file >> pid) << "the stand-in tesseract never ran";
  const bool gone = ::kill(pid, 0) != 0 && errno == ESRCH;
  if (!gone) ::kill(pid, SIGKILL);
  EXPECT_TRUE(gone) << "tesseract " << pid << " outlived the worker";
}

}  // namespace
}  // namespace vantrel::ocr
