#include "vantrel/archive/text_regions.hpp"

#include <cmath>

#include "vantrel/common/json.hpp"
#include "vantrel/common/text.hpp"

namespace vantrel::archive {

RegionCheck validate_region_text(const TextRegion& r) {
  // Invalid UTF-8 would make the stored array unreadable by the strict JSON reader.
  if (r.text.size() > ocr::kMaxRegionTextBytes || r.text.find('\0') != std::string::npos || !is_valid_utf8(r.text)) {
    return RegionCheck::TextFault;
  }
  for (double v : {r.x, r.y, r.width, r.height}) {
    if (!std::isfinite(v) || v < 0.0) return RegionCheck::CoordinateFault;
  }
  if (r.x + r.width > ocr::kRegionExtentTolerance || r.y + r.height > ocr::kRegionExtentTolerance) {
    return RegionCheck::CoordinateFault;
  }
  return RegionCheck::Accepted;
}

void write_text_region_json(std::string& out, const std::vector<TextRegion>& regions) {
  json::Writer writer;
  writer.begin_array();
  for (const TextRegion& r : regions) {
    writer.begin_object()
        .key("text").value(r.text)
        .key("x").value(r.x)
        .key("y").value(r.y)
        .key("width").value(r.width)
        .key("height").value(r.height)
        .end_object();
  }
  writer.end_array();
  out += writer.text();
}

std::optional<std::vector<TextRegion>> read_text_region_json(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<TextRegion> regions;
  regions.reserve(parsed->items().size());
  for (const json::Value& item : parsed->items()) {
    if (!item.is_object()) return std::nullopt;
    TextRegion r;
    auto t = json::required_member(item, "text");
    if (!t || !(*t)->is_string()) return std::nullopt;
    r.text = (*t)->as_string();
    double* fields[] = {&r.x, &r.y, &r.width, &r.height};
    const char* names[] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
      const json::Value* v = item.find(names[i]);
      if (v == nullptr || !v->is_number()) return std::nullopt;
      *fields[i] = v->as_double();
    }
    regions.push_back(std::move(r));
  }
  return regions;
}

}  // namespace vantrel::archive
