#pragma once
// The fallback: the external `tesseract` program, given the encoded image on its standard
// input and read back as TSV from its standard output.

#include <cstdint>
#include <filesystem>
#include <optional>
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

// The first absolute entry of `search_path` (colon-separated) holding an executable regular
// file called `name`. Relative and empty entries are skipped, so the working folder never
// supplies the program.
std::optional<std::filesystem::path> find_on_search_path(std::string_view name, std::string_view search_path);

// Word rows of tesseract's TSV (after the header row): fields 6 to 9 are the pixel box, 10 the
// confidence and 11 the text. Rows that are not words or cannot be read are skipped.
std::vector<TextRegion> parse_tesseract_tsv(std::string_view text, std::uint32_t image_width,
                                            std::uint32_t image_height);

class TesseractProgram {
 public:
  // `search_path` is the value of PATH; children are registered in `children`.
  TesseractProgram(std::string search_path, ChildRegistry& children)
      : search_path_(std::move(search_path)), children_(&children) {}

  // Runs "tesseract stdin stdout --psm 3 tsv" on `encoded`; the boxes are normalised to the
  // decoded picture's size. The error says why the path failed (never shown to the desktop).
  Result<std::vector<TextRegion>, std::string> recognize(std::span<const std::uint8_t> encoded,
                                                         std::uint32_t image_width, std::uint32_t image_height) const;

 private:
  std::string search_path_;
  ChildRegistry* children_;
};

}  // namespace vantrel::ocr
