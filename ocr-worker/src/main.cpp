// vantrel-ocr-worker: recognises the text of one image per request on standard input and
// output (see protocol.hpp), started by the desktop program.

#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

#include "options.hpp"
#include "serve.hpp"
#include "vantrel/common/process.hpp"
#include "vantrel/ocr/fd_stream.hpp"
#include "vantrel/ocr_worker/recognition.hpp"

namespace {

void write_text(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The worker is a background indexer: the desktop program's capture and window threads go
// first. Lowered before any thread starts, so every thread of the worker (the engine's, the
// watchdogs, the fallback program) inherits it; a nicer value it was started with is kept.
constexpr int kWorkerNiceLevel = 10;

void lower_priority() {
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, 0);
  if (errno == 0 && current >= kWorkerNiceLevel) return;
  (void)::setpriority(PRIO_PROCESS, 0, kWorkerNiceLevel);  // needs no privilege; a failure leaves it as it was
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vantrel::ocr;
  vantrel::ignore_sigpipe_process_wide();  // a closed pipe is then an EPIPE write failure

  const std::vector<std::string_view> args(argv, argv + argc);
  const WorkerOptions options = parse_worker_options(args);
  if (options.contract_info) {
    write_text(STDOUT_FILENO, kContractLine);
    return 0;
  }
  if (!options.stdio_worker) {
    write_text(STDERR_FILENO, kUsageLine);
    return 2;
  }

  lower_priority();
  // Shared with the detached watchdogs, which may outlive this frame by one sleep step.
  auto children = std::make_shared<vantrel::ChildRegistry>();
  const char* path = std::getenv("PATH");
  ImageRecognizer recognizer(path == nullptr ? "" : path, *children);

  ServeHooks hooks;
  hooks.clock = &vantrel::system_clock();
  hooks.recognize_image = [&](std::span<const std::uint8_t> encoded) { return recognizer.recognize(encoded); };
  hooks.start_watchdog = [&options, children](DoneFlag done) {
    std::thread([done = std::move(done), period = options.watchdog_secs, children] {
      run_watchdog(done, period, vantrel::system_clock(), [&children] { children->terminate_all_and_exit(1); });
    }).detach();
  };

  FdSource input(STDIN_FILENO);
  FdSink output(STDOUT_FILENO);
  return run_ocr_worker(input, output, hooks);
}
