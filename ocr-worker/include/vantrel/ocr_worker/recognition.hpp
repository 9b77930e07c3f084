#pragma once
// The worker's text recognition as a library of its own: one encoded image in, its words out
// as normalised regions, through the same engine and fallback the worker serves requests with.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/common/result.hpp"
#include "vantrel/ocr/text_region.hpp"

namespace vantrel {
class ChildRegistry;
}

namespace vantrel::ocr {

enum class RecognitionFailureKind { Decode, BackendUnavailable, RecognitionFailed };

struct RecognitionFailure {
  RecognitionFailureKind kind{};
  std::string message;
  friend bool operator==(const RecognitionFailure&, const RecognitionFailure&) = default;
};

// "image decode failed: ", "OCR backend unavailable: " or "OCR recognition failed: ".
std::string_view failure_prefix(RecognitionFailureKind kind);

struct Recognition {
  std::string_view backend;  // "winrt-ocr" or "tesseract-tsv"
  std::vector<TextRegion> regions;
};

// The worker's recognition: libtesseract in this process for the user's languages, started by
// the first request and kept, and the external tesseract program as the fallback when it
// fails. One request at a time.
class ImageRecognizer {
 public:
  // The fallback program is looked for on `search_path` (PATH's form; empty: no fallback);
  // its runs are registered in `children`, which must outlive the recognizer.
  ImageRecognizer(std::string search_path, ChildRegistry& children);
  ~ImageRecognizer();
  ImageRecognizer(const ImageRecognizer&) = delete;
  ImageRecognizer& operator=(const ImageRecognizer&) = delete;

  // Decodes `encoded` (PNG, JPEG or WebP by content) and recognises it.
  Result<Recognition, RecognitionFailure> recognize(std::span<const std::uint8_t> encoded);
  // Only the fallback program, its boxes normalised to a `width` x `height` picture; the error
  // says why it could not be used.
  Result<std::vector<TextRegion>, std::string> recognize_with_program(std::span<const std::uint8_t> encoded,
                                                                      std::uint32_t width,
                                                                      std::uint32_t height) const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace vantrel::ocr
