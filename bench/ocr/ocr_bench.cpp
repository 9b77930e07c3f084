// Prints the median time per request for a 1920x1080 page of text, recognised in the worker's
// own process (decode and libtesseract, engine kept between requests) and by the tesseract
// program (started per request, image on its standard input). Then the worker program itself,
// beside this one, over its pipes: wall time and the worker's CPU seconds per request, started
// as the desktop program starts it (engine on one thread) and with the engine's own default
// thread count, and whether both read the same text. A path that fails or finds no word gets
// no figure, and the program exits 1.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vantrel/bench/timing.hpp"
#include "vantrel/common/process.hpp"
#include "vantrel/ocr/fd_stream.hpp"
#include "vantrel/ocr/protocol.hpp"
#include "vantrel/ocr_worker/recognition.hpp"
#include "vantrel/testing/text_image.hpp"

namespace {

using namespace vantrel;
using namespace vantrel::ocr;

constexpr int kRuns = 5;

// A dense desktop-like page: 34 lines in two columns of varied sentences.
std::vector<std::uint8_t> text_page() {
  const char* sentences[] = {
      "Quarterly budget review for the platform team",  "Invoice 4471 paid on the third of March",
      "Meeting notes from the design sync with Anna",   "Build failed on the release branch again",
      "Search results for timeline export settings",    "Reply to the customer about the delayed order",
      "Draft of the onboarding guide for new hires",    "Flight details and hotel booking confirmation",
  };
  std::vector<testing::TextLine> lines;
  for (int i = 0; i < 34; ++i) {
    lines.push_back({40, 40 + i * 30, sentences[i % 8], 20});
    lines.push_back({1000, 40 + i * 30, sentences[(i + 3) % 8], 20});
  }
  return testing::render_text_image(1920, 1080, lines, "webp");
}

// A run counts only when it recognised words; an engine that answers nothing has not read the page.
bool counted(std::size_t words, std::size_t& seen, const char* what, const std::string& failure) {
  if (words == 0) {
    std::fprintf(stderr, "%s: %s\n", what, failure.empty() ? "no word recognised" : failure.c_str());
    return false;
  }
  seen = words;
  return true;
}

// CPU seconds (user and system) the process has used so far; nothing once it cannot be read.
std::optional<double> process_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stod(field);  // utime, stime
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct WorkerFigures {
  double median_ms = 0;
  double median_cpu_s = 0;
  std::string text;  // of the last answer
  std::size_t words = 0;
};

// The worker program started with `environment`, one untimed request to start its engine, then
// kRuns timed ones; nothing when an exchange fails or finds no word.
std::optional<WorkerFigures> measure_worker(const std::filesystem::path& worker, std::span<const std::string> environment,
                                            const std::vector<std::uint8_t>& page, const char* what) {
  const std::string args[] = {"--stdio-worker"};
  auto spawned = ChildProcess::spawn({.program = worker, .args = args, .environment = environment});
  if (!spawned) {
    std::fprintf(stderr, "%s: %s\n", what, spawned.error().message.c_str());
    return std::nullopt;
  }
  ocr::FdSource output(spawned->output.get());
  auto exchange = [&](std::uint64_t id) -> std::optional<ocr::OcrWorkerResponse> {
    ocr::OcrRequestHeader header;
    header.request_id = id;
    header.mime_type = "image/webp";
    auto frame = ocr::encode_request_frame(header, page);
    if (!frame || !write_all(spawned->input.get(), *frame)) return std::nullopt;
    std::array<std::uint8_t, 4> length{};
    if (auto n = ocr::read_full(output, length); !n || *n != length.size()) return std::nullopt;
    std::string body(ocr::read_u32_be(length), '\0');
    auto bytes = std::as_writable_bytes(std::span(body));
    if (auto n = ocr::read_full(output, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
        !n || *n != body.size()) {
      return std::nullopt;
    }
    auto response = ocr::decode_worker_response(body);
    if (!response || response->error || response->regions.empty()) return std::nullopt;
    return std::move(*response);
  };
  if (!exchange(1)) {
    std::fprintf(stderr, "%s: the first request failed or found no word\n", what);
    return std::nullopt;
  }
  WorkerFigures figures;
  std::vector<double> wall, cpu;
  for (int run = 0; run < kRuns; ++run) {
    const auto before = process_cpu_seconds(spawned->process.pid());
    const auto start = bench::Timer::now();
    auto response = exchange(static_cast<std::uint64_t>(run) + 2);
    wall.push_back(bench::ms_since(start));
    const auto after = process_cpu_seconds(spawned->process.pid());
    if (!response || !before || !after) {
      std::fprintf(stderr, "%s: a request failed or found no word\n", what);
      return std::nullopt;
    }
    cpu.push_back(*after - *before);
    figures.text = response->joined_text;
    figures.words = response->regions.size();
  }
  figures.median_ms = bench::median(wall);
  figures.median_cpu_s = bench::median(cpu);
  return figures;
}

}  // namespace

extern char** environ;

int main() {
  ignore_sigpipe_process_wide();
  const std::vector<std::uint8_t> page = text_page();
  if (page.empty()) {
    std::fprintf(stderr, "could not render the page (is ImageMagick's convert installed?)\n");
    return 1;
  }
  ChildRegistry children;
  const char* path = std::getenv("PATH");
  ImageRecognizer in_process("", children);  // no fallback: only the in-process engine is timed
  const ImageRecognizer program(path == nullptr ? "" : path, children);

  std::size_t in_process_words = 0;
  std::size_t program_words = 0;
  // The first request starts the engine, as a worker's first request does; it is not timed.
  const auto first = in_process.recognize(page);
  std::optional<double> in_process_ms;
  if (first) {
    in_process_ms = bench::checked_median_ms(kRuns, [&] {
      auto result = in_process.recognize(page);
      return counted(result ? result->regions.size() : 0, in_process_words, "in-process recognition",
                     result ? std::string() : result.error().message);
    });
  } else {
    std::fprintf(stderr, "in-process recognition failed: %s\n", first.error().message.c_str());
  }
  const std::optional<double> program_ms = bench::checked_median_ms(kRuns, [&] {
    auto result = program.recognize_with_program(page, 1920, 1080);
    return counted(result ? result->size() : 0, program_words, "tesseract program", result ? std::string() : result.error());
  });

  // The worker as the desktop program starts it, and with the engine's default thread count.
  const auto worker = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vantrel-ocr-worker";
  const std::vector<std::string> one_thread = ocr::worker_environment(environ);
  std::vector<std::string> default_threads;
  for (const std::string& variable : one_thread) {
    if (variable != ocr::kWorkerThreadLimit) default_threads.push_back(variable);
  }
  const auto as_started = measure_worker(worker, one_thread, page, "worker");
  const auto unlimited = measure_worker(worker, default_threads, page, "worker with default engine threads");

  std::printf("setup: a 1920x1080 WebP page of 68 text lines, median of %d requests after one that starts the "
              "engine; %u hardware threads, shared machine, load average ",
              kRuns, std::thread::hardware_concurrency());
  std::ifstream load("/proc/loadavg");
  std::string load_average;
  load >> load_average;
  std::printf("%s\n", load_average.c_str());
  bool all = bench::print_figure("ocr_inprocess_1080p_ms", in_process_ms, "ms");
  all = bench::print_figure("ocr_tesseract_program_1080p_ms", program_ms, "ms") && all;
  if (in_process_ms) std::printf("ocr_inprocess_words_1080p: %zu words\n", in_process_words);
  if (program_ms) std::printf("ocr_tesseract_program_words_1080p: %zu words\n", program_words);
  if (in_process_ms && program_ms) std::printf("ocr_inprocess_speedup: %.2f x\n", *program_ms / *in_process_ms);
  auto optional_of = [](const std::optional<WorkerFigures>& f, double WorkerFigures::*field) {
    return f ? std::optional<double>(*f.*field) : std::nullopt;
  };
  all = bench::print_figure("ocr_worker_1080p_ms", optional_of(as_started, &WorkerFigures::median_ms), "ms") && all;
  all = bench::print_figure("ocr_worker_1080p_cpu_s", optional_of(as_started, &WorkerFigures::median_cpu_s), "s", 3) &&
        all;
  all = bench::print_figure("ocr_worker_default_threads_1080p_ms", optional_of(unlimited, &WorkerFigures::median_ms),
                            "ms") &&
        all;
  all = bench::print_figure("ocr_worker_default_threads_1080p_cpu_s",
                            optional_of(unlimited, &WorkerFigures::median_cpu_s), "s", 3) &&
        all;
  if (as_started && unlimited) {
    std::printf("ocr_worker_words_1080p: %zu words (default threads: %zu)\n", as_started->words, unlimited->words);
    std::printf("ocr_worker_same_text: %s\n", as_started->text == unlimited->text ? "yes" : "no");
  }
  return all ? 0 : 1;
}
