// Prints the median time per request for a 1920x1080 page of text, recognised in the worker's
// own process (decode and libtesseract, engine kept between requests) and by the tesseract
// program (started per request, image on its standard input). A path that fails or finds no
// word gets no figure, and the program exits 1.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "vantrel/bench/timing.hpp"
#include "vantrel/common/process.hpp"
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

}  // namespace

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

  bool all = bench::print_figure("ocr_inprocess_1080p_ms", in_process_ms, "ms");
  all = bench::print_figure("ocr_tesseract_program_1080p_ms", program_ms, "ms") && all;
  if (in_process_ms) std::printf("ocr_inprocess_words_1080p: %zu words\n", in_process_words);
  if (program_ms) std::printf("ocr_tesseract_program_words_1080p: %zu words\n", program_words);
  if (in_process_ms && program_ms) std::printf("ocr_inprocess_speedup: %.2f x\n", *program_ms / *in_process_ms);
  return all ? 0 : 1;
}
