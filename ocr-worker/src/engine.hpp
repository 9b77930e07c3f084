#pragma once
// Recognition of one encoded image: decode, recognise with the system OCR engine (tiling and
// enlarging so no call exceeds the engine's largest dimension), and fall back to the external
// tesseract program when the engine fails. The "winrt" names denote the system-engine path
// (backend "winrt-ocr"), whatever engine stands behind the interface on this platform.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/common/result.hpp"
#include "vantrel/ocr/text_region.hpp"
#include "vantrel/ocr_worker/recognition.hpp"

namespace vantrel::ocr {

class TesseractProgram;

// RGBA pixels, rows top to bottom, 4 bytes per pixel.
struct RgbaView {
  std::span<const std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What the system engine reports: lines of words in reading order, each word's box in pixels
// of the recognised bitmap (top-left origin). An unset member could not be read.
struct EngineWordBox {
  float x = 0, y = 0, width = 0, height = 0;
};
struct EngineWord {
  std::optional<std::string> text;
  std::optional<EngineWordBox> box;
};
struct EngineLine {
  std::optional<std::vector<EngineWord>> words;
};

class OcrEngine {
 public:
  virtual ~OcrEngine() = default;
  // The largest width or height the engine accepts; an error text when it cannot be read.
  virtual Result<std::uint32_t, std::string> max_image_dimension() = 0;
  // Recognises one bitmap. A failure's text begins with the failing step's prefix
  // ("SoftwareBitmap create failed: ", "RecognizeAsync: ", "OcrResult::Lines: ", ...).
  virtual Result<std::vector<EngineLine>, std::string> recognize(const RgbaView& bitmap) = 0;
};

// The engine of the thread that owns the cache: created on first use and kept; a failed
// creation is not kept, so the next request tries again.
class OcrEngineCache {
 public:
  using Factory = std::function<Result<std::unique_ptr<OcrEngine>, std::string>()>;
  explicit OcrEngineCache(Factory factory) : factory_(std::move(factory)) {}

  // The engine, or the backend-unavailable failure "WinRT OcrEngine unavailable: " + cause.
  Result<OcrEngine*, RecognitionFailure> shared_ocr_engine();

 private:
  Factory factory_;
  std::unique_ptr<OcrEngine> engine_;
};

// Scale and tiles for one picture under the engine's largest dimension.
struct TileSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const TileSpan&, const TileSpan&) = default;
};
struct TileColumn {
  TileSpan span;
  double left_cut = 0;
  double right_cut = 0;
  friend bool operator==(const TileColumn&, const TileColumn&) = default;
};
struct TilePlan {
  bool whole_picture = false;  // one call on the picture itself, nothing cut or resampled
  std::uint32_t scale = 1;
  std::vector<TileColumn> columns;
  std::vector<TileSpan> rows;
};

inline constexpr std::uint32_t kFallbackMaxImageDimension = 2600;

// The engine's reported maximum raised to at least 1024; 2600 when it could not be read.
std::uint32_t effective_max_dimension(const Result<std::uint32_t, std::string>& reported);
TilePlan plan_tiles(std::uint32_t width, std::uint32_t height, std::uint32_t max_dimension);

// Decodes `encoded` (PNG, JPEG or WebP by content, within 512 MiB) and recognises it.
Result<Recognition, RecognitionFailure> recognize_image(std::span<const std::uint8_t> encoded,
                                                        OcrEngineCache& engines, const TesseractProgram& fallback);

Result<std::vector<TextRegion>, RecognitionFailure> recognize_with_winrt(OcrEngineCache& engines,
                                                                         const RgbaView& picture);

struct TilePlacement {
  std::uint32_t scale = 1;
  std::uint32_t x_offset = 0;
  std::uint32_t y_offset = 0;
  std::uint32_t image_width = 0;   // of the whole picture
  std::uint32_t image_height = 0;
  double left_cut = 0;
  double right_cut = 0;
};

// Recognises one tile and appends the words whose centre lies between the cuts, mapped back
// to the whole picture and normalised.
Result<void, RecognitionFailure> recognize_winrt_tile(OcrEngine& engine, const RgbaView& tile,
                                                      const TilePlacement& placement,
                                                      std::vector<TextRegion>& regions);

}  // namespace vantrel::ocr
