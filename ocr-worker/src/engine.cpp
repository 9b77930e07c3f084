/*
 * Turns one encoded image into normalised text regions. recognize_image decodes the bytes and
 * hands the pixels to recognize_with_winrt, which takes the engine from the cache, asks plan_tiles
 * for a scale and a grid, and passes the picture or its tiles to recognize_winrt_tile. That
 * function maps word boxes back to picture coordinates and appends them to one shared vector. When
 * the engine path fails, the external program gets the original bytes instead; a decode failure
 * ends the request before either runs.
 */
#include "engine.hpp"

#include <algorithm>

#include "tesseract_program.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/image/image.hpp"
#include "vantrel/ocr/protocol.hpp"

namespace vantrel::ocr {

std::string_view failure_prefix(RecognitionFailureKind kind) {
  switch (kind) {
    case RecognitionFailureKind::Decode: return "image decode failed: ";
    case RecognitionFailureKind::BackendUnavailable: return "OCR backend unavailable: ";
    case RecognitionFailureKind::RecognitionFailed: return "OCR recognition failed: ";
  }
  return "";
}

// The returned pointer is borrowed: the cache keeps ownership, so it holds no longer than the
// cache. Nothing is locked here, so two threads must not call it at once.
Result<OcrEngine*, RecognitionFailure> OcrEngineCache::shared_ocr_engine() {
  if (!engine_) {
    auto created = factory_();
    if (!created) {
      return fail(RecognitionFailure{RecognitionFailureKind::BackendUnavailable,
                                     "WinRT OcrEngine unavailable: " + created.error()});
    }
    engine_ = std::move(*created);
  }
  return engine_.get();
}

std::uint32_t effective_max_dimension(const Result<std::uint32_t, std::string>& reported) {
  if (!reported) return kFallbackMaxImageDimension;
  // This floor keeps the tile limit in plan_tiles at 512 or more even after halving, so the column
  // step there stays well above zero.
  return std::max<std::uint32_t>(*reported, 1024);
}

// Spans and cuts are in source pixels, before any enlargement. For 3000 x 800 and a limit of 2600,
// the doubled height 1600 fits, so the scale is 2 and tiles are 1300 wide: columns 0-1300,
// 1236-2536 and 2472-3000, with cuts at 1268 and 2504, and one row of 800.
TilePlan plan_tiles(std::uint32_t width, std::uint32_t height, std::uint32_t max_dimension) {
  TilePlan plan;
  const std::uint64_t w = width;
  const std::uint64_t h = height;
  plan.scale = (h < 960 && 2 * h <= max_dimension) ? 2 : 1;
  if (plan.scale == 1 && w <= max_dimension && h <= max_dimension) {
    plan.whole_picture = true;
    // The right bound is one past the width because the test against it is strict: a centre
    // exactly on the picture's edge still counts.
    plan.columns.push_back({{0, width}, 0.0, static_cast<double>(w + 1)});
    plan.rows.push_back({0, height});
    return plan;
  }

  const std::uint64_t m = plan.scale == 2 ? max_dimension >> 1 : max_dimension;
  const std::uint64_t tile_width = std::max<std::uint64_t>(256, std::min(m, w));
  const std::uint64_t tile_height = std::max<std::uint64_t>(256, std::min(m, h));
  // A cut lies in the middle of the overlap, 32 pixels from either tile's end, so a word up to 64
  // pixels wide is whole in the tile that owns its centre.
  const std::uint64_t step = w <= tile_width ? tile_width : tile_width - 64;  // columns overlap by 64

  std::vector<TileSpan> spans;
  for (std::uint64_t x = 0;;) {
    spans.push_back({static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(std::min(x + tile_width, w))});
    if (x + tile_width >= w) break;
    x = std::min<std::uint64_t>(x + step, UINT32_MAX);
    if (x >= w) break;
  }
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const double left = i == 0 ? 0.0 : (static_cast<double>(spans[i - 1].end) + spans[i].start) / 2;
    const double right =
        i + 1 == spans.size() ? static_cast<double>(w + 1) : (static_cast<double>(spans[i].end) + spans[i + 1].start) / 2;
    plan.columns.push_back({spans[i], left, right});
  }
  // Rows meet without overlap, so they need no cuts. At scale 2 there is just one, since the
  // height then fits in half the limit.
  for (std::uint64_t y = 0; y < h;) {
    const std::uint64_t end = std::min(y + tile_height, h);
    plan.rows.push_back({static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(end)});
    y = end;
  }
  return plan;
}

Result<Recognition, RecognitionFailure> recognize_image(std::span<const std::uint8_t> encoded,
                                                        OcrEngineCache& engines, const TesseractProgram& fallback) {
  auto decoded = image::decode_image(encoded, image::kDefaultDecodeLimitBytes);
  if (!decoded) return fail(RecognitionFailure{RecognitionFailureKind::Decode, decoded.error().message});
  // Without this check a height of zero would plan no rows and come back as a success with no
  // words.
  if (decoded->width == 0 || decoded->height == 0) {
    return fail(RecognitionFailure{RecognitionFailureKind::Decode, "decoded image has zero dimensions"});
  }
  const RgbaView picture{decoded->pixels, decoded->width, decoded->height};
  auto regions = recognize_with_winrt(engines, picture);
  if (regions) return Recognition{kBackendSystem, std::move(*regions)};

  // The fallback reads the bytes as they came, not the decoded pixels.
  if (auto tsv = fallback.recognize(encoded, picture.width, picture.height)) {
    return Recognition{kBackendTesseract, std::move(*tsv)};
  }
  // The caller sees the engine's failure; the reason the fallback failed is dropped.
  return fail(std::move(regions.error()));
}

// One failing tile fails the whole call and discards the regions gathered so far, so the
// fallback's words are never mixed with the engine's.
Result<std::vector<TextRegion>, RecognitionFailure> recognize_with_winrt(OcrEngineCache& engines,
                                                                         const RgbaView& picture) {
  auto engine = engines.shared_ocr_engine();
  if (!engine) return fail(engine.error());
  const std::uint32_t max_dimension = effective_max_dimension((*engine)->max_image_dimension());
  const TilePlan plan = plan_tiles(picture.width, picture.height, max_dimension);
  std::vector<TextRegion> regions;

  if (plan.whole_picture) {
    const TilePlacement whole{1, 0, 0, picture.width, picture.height, 0.0, static_cast<double>(picture.width) + 1};
    if (auto ok = recognize_winrt_tile(**engine, picture, whole, regions); !ok) return fail(ok.error());
    return regions;
  }

  // The row copies below read through raw pointers, so the buffer must hold four bytes for each
  // pixel of the picture.
  if (picture.pixels.size() < std::uint64_t{picture.width} * picture.height * 4) {
    return fail(RecognitionFailure{RecognitionFailureKind::RecognitionFailed, "invalid RGBA buffer for WinRT OCR"});
  }
  for (const TileSpan& row : plan.rows) {
    for (const TileColumn& column : plan.columns) {
      const std::uint32_t tile_w = column.span.end - column.span.start;
      const std::uint32_t tile_h = row.end - row.start;
      std::vector<std::uint8_t> cut(std::size_t{tile_w} * tile_h * 4);
      for (std::uint32_t y = 0; y < tile_h; ++y) {
        const std::size_t from = (std::size_t{row.start + y} * picture.width + column.span.start) * 4;
        std::copy_n(picture.pixels.data() + from, std::size_t{tile_w} * 4, cut.data() + std::size_t{y} * tile_w * 4);
      }
      if (plan.scale == 2) {
        auto enlarged = image::resize_rgba(cut, tile_w, tile_h, tile_w * 2, tile_h * 2, image::ResizeFilter::Triangle);
        if (!enlarged) return fail(RecognitionFailure{RecognitionFailureKind::RecognitionFailed, enlarged.error().message});
        cut = std::move(enlarged->pixels);
      }
      // The view borrows the storage of `cut`, so it is built only after the resize has replaced
      // that vector.
      const RgbaView tile{cut, tile_w * plan.scale, tile_h * plan.scale};
      const TilePlacement placement{plan.scale,    column.span.start, row.start,          picture.width,
                                    picture.height, column.left_cut,  column.right_cut};
      if (auto ok = recognize_winrt_tile(**engine, tile, placement, regions); !ok) return fail(ok.error());
    }
  }
  return regions;
}

Result<void, RecognitionFailure> recognize_winrt_tile(OcrEngine& engine, const RgbaView& tile,
                                                      const TilePlacement& placement,
                                                      std::vector<TextRegion>& regions) {
  auto lines = engine.recognize(tile);
  if (!lines) return fail(RecognitionFailure{RecognitionFailureKind::RecognitionFailed, std::move(lines.error())});
  const double s = placement.scale;
  for (const EngineLine& line : *lines) {
    // Lines and words that could not be read are skipped; they do not fail the tile.
    if (!line.words) continue;
    for (const EngineWord& word : *line.words) {
      if (!word.text) continue;
      const std::string_view text = trim_white_space(*word.text);
      if (text.empty() || !word.box) continue;
      // Divide first, then add the offset, which is already in source pixels. At scale 2 and
      // offset 1236, a box at 100 with width 40 becomes x 1286, width 20, centre 1296; that lies
      // between the cuts 1268 and 2504, so this column keeps it.
      const double x = word.box->x / s + placement.x_offset;
      const double y = word.box->y / s + placement.y_offset;
      const double w = word.box->width / s;
      const double h = word.box->height / s;
      // The test below is a negated conjunction, so a NaN in the box fails a comparison and drops
      // the word.
      const double centre = x + w / 2;
      // A word in the overlap of two columns belongs to the column on whose side of the cut
      // its centre lies, so it is reported once.
      if (!(w > 0 && h > 0 && placement.left_cut <= centre && centre < placement.right_cut)) continue;
      if (auto region = normalize_region(std::string(text), x, y, w, h, placement.image_width, placement.image_height)) {
        regions.push_back(std::move(*region));
      }
    }
  }
  return {};
}

}  // namespace vantrel::ocr
