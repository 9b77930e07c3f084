// Prints the median time per request for a 1920x1080 page of text, recognised in the worker's
// own process (decode and libtesseract, engine kept between requests) and by the tesseract
// program (started per request, image on its standard input).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "engine.hpp"
#include "tesseract_engine.hpp"
#include "tesseract_program.hpp"
#include "vantrel/bench/timing.hpp"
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
  const TesseractProgram program(path == nullptr ? "" : path, children);
  const TesseractProgram no_fallback("", children);
  OcrEngineCache engines([] { return create_tesseract_engine(ocr_languages(process_locale_environment())); });

  std::size_t in_process_words = 0;
  std::size_t program_words = 0;
  auto first = recognize_image(page, engines, no_fallback);  // starts the engine, as a worker's first request does
  if (!first) {
    std::fprintf(stderr, "in-process recognition failed: %s\n", first.error().message.c_str());
    return 1;
  }
  const double in_process = vantrel::bench::median_ms(kRuns, [&] {
    auto result = recognize_image(page, engines, no_fallback);
    in_process_words = result ? result->regions.size() : 0;
  });
  const double external = vantrel::bench::median_ms(kRuns, [&] {
    auto result = program.recognize(page, 1920, 1080);
    program_words = result ? result->size() : 0;
  });

  std::printf("ocr_inprocess_1080p_ms: %.1f ms\n", in_process);
  std::printf("ocr_tesseract_program_1080p_ms: %.1f ms\n", external);
  std::printf("ocr_inprocess_words_1080p: %zu words\n", in_process_words);
  std::printf("ocr_tesseract_program_words_1080p: %zu words\n", program_words);
  std::printf("ocr_inprocess_speedup: %.2f x\n", external / in_process);
  return 0;
}
