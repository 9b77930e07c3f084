#include "vantrel/ocr/text_region.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "vantrel/common/text.hpp"

namespace vantrel::ocr {
namespace {

constexpr std::array<std::string_view, 5> kRegionFields = {"text", "x", "y", "width", "height"};

}  // namespace

RegionCheck validate_region_text(const TextRegion& r) {
  // Invalid UTF-8 would make a stored array unreadable by the strict JSON reader.
  if (r.text.size() > kMaxRegionTextBytes || r.text.find('\0') != std::string::npos || !is_valid_utf8(r.text)) {
    return RegionCheck::TextFault;
  }
  for (double v : {r.x, r.y, r.width, r.height}) {
    if (!std::isfinite(v) || v < 0.0) return RegionCheck::CoordinateFault;
  }
  if (r.x + r.width > kRegionExtentTolerance || r.y + r.height > kRegionExtentTolerance) {
    return RegionCheck::CoordinateFault;
  }
  return RegionCheck::Accepted;
}

void write_text_region(json::Writer& writer, const TextRegion& region) {
  writer.begin_object();
  writer.key("text").value(region.text);
  writer.key("x").value(region.x);
  writer.key("y").value(region.y);
  writer.key("width").value(region.width);
  writer.key("height").value(region.height);
  writer.end_object();
}

Result<TextRegion, MessageError> read_text_region(const json::Value& value) {
  auto slots = json::record_fields(value, kRegionFields, kRegionFields.size());
  if (!slots) return fail(MessageError{slots.error().message});
  for (std::size_t i = 0; i < kRegionFields.size(); ++i) {
    if ((*slots)[i] == nullptr) return fail(MessageError{fmt::format("missing field `{}`", kRegionFields[i])});
  }
  TextRegion region;
  auto text = json::read_string(*(*slots)[0], kRegionFields[0]);
  if (!text) return fail(MessageError{text.error().message});
  region.text = std::move(*text);
  double* numbers[] = {&region.x, &region.y, &region.width, &region.height};
  for (std::size_t i = 0; i < 4; ++i) {
    auto number = json::read_double(*(*slots)[i + 1], kRegionFields[i + 1]);
    if (!number) return fail(MessageError{number.error().message});
    *numbers[i] = *number;
  }
  return region;
}

std::string write_text_region_json(const std::vector<TextRegion>& regions) {
  json::Writer writer;
  writer.begin_array();
  for (const TextRegion& region : regions) write_text_region(writer, region);
  writer.end_array();
  return writer.take();
}

std::optional<std::vector<TextRegion>> read_text_region_json(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<TextRegion> regions;
  regions.reserve(parsed->items().size());
  for (const json::Value& item : parsed->items()) {
    auto region = read_text_region(item);
    if (!region) return std::nullopt;
    regions.push_back(std::move(*region));
  }
  return regions;
}

}  // namespace vantrel::ocr
