#pragma once
// The system OCR engine on this platform: libtesseract in the worker's own process, page
// segmentation 3, a fixed largest image dimension of 2600, languages from the user's locale
// with English always included.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine.hpp"

namespace vantrel::ocr {

inline constexpr std::uint32_t kTesseractMaxImageDimension = 2600;

// The locale variables that name the user's languages, as the C library reads them.
struct LocaleEnvironment {
  std::string_view language;  // LANGUAGE: a colon-separated preference list
  std::string_view lc_all;
  std::string_view lc_messages;
  std::string_view lang;
};
LocaleEnvironment process_locale_environment();

// The tesseract language codes for the user's languages, in preference order, ending with
// "eng" (always included once). Languages tesseract has no code for are left out.
std::vector<std::string> ocr_languages(const LocaleEnvironment& environment);

// Starts libtesseract with those of `languages` that have trained data installed ("eng"
// at least); the error says why it could not start.
Result<std::unique_ptr<OcrEngine>, std::string> create_tesseract_engine(std::span<const std::string> languages);

}  // namespace vantrel::ocr
