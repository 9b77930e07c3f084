/*
 * Ties one lazily created in-process engine and one external program together, so that an image
 * goes through the engine with the program as fallback, or straight to the program.
 */
#include <utility>

#include "engine.hpp"
#include "tesseract_engine.hpp"
#include "tesseract_program.hpp"
#include "vantrel/ocr_worker/recognition.hpp"

namespace vantrel::ocr {

struct ImageRecognizer::Parts {
  // `children` is kept by pointer in `fallback`, so it must outlive this object. The locale is
  // read when the cache creates an engine, not here.
  Parts(std::string search_path, ChildRegistry& children)
      : fallback(std::move(search_path), children),
        engines([] { return create_tesseract_engine(ocr_languages(process_locale_environment())); }) {}
  TesseractProgram fallback;
  OcrEngineCache engines;
};

ImageRecognizer::ImageRecognizer(std::string search_path, ChildRegistry& children)
    : parts_(std::make_unique<Parts>(std::move(search_path), children)) {}

// Defined here because unique_ptr needs the complete Parts to delete it.
ImageRecognizer::~ImageRecognizer() = default;

Result<Recognition, RecognitionFailure> ImageRecognizer::recognize(std::span<const std::uint8_t> encoded) {
  return recognize_image(encoded, parts_->engines, parts_->fallback);
}

Result<std::vector<TextRegion>, std::string> ImageRecognizer::recognize_with_program(
    std::span<const std::uint8_t> encoded, std::uint32_t width, std::uint32_t height) const {
  return parts_->fallback.recognize(encoded, width, height);
}

}  // namespace vantrel::ocr
