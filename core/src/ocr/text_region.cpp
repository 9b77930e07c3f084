#include "vantrel/ocr/text_region.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "vantrel/common/text.hpp"

namespace vantrel::ocr {
namespace {

constexpr std::array<std::string_view, 5> kRegionFields = {"text", "x", "y", "width", "height"};

// A reader for arrays as this program writes them, which search reads for hundreds of hits at
// a time: objects of the five fields, simple escapes, plain numbers. It answers nothing for
// whatever it does not cover (another form, a \u escape, an unusual number, any fault), and the
// general reader then decides, so both give the same result for every input.
class PlainRegionReader {
 public:
  explicit PlainRegionReader(std::string_view text) : text_(text) {}

  std::optional<std::vector<TextRegion>> read() {
    std::vector<TextRegion> regions;
    if (!take('[')) return std::nullopt;
    if (take(']')) return finish(std::move(regions));
    do {
      auto region = object();
      if (!region) return std::nullopt;
      regions.push_back(std::move(*region));
    } while (take(','));
    if (!take(']')) return std::nullopt;
    return finish(std::move(regions));
  }

 private:
  std::optional<std::vector<TextRegion>> finish(std::vector<TextRegion> regions) {
    skip_space();
    if (pos_ != text_.size()) return std::nullopt;
    return regions;
  }

  std::optional<TextRegion> object() {
    if (!take('{')) return std::nullopt;
    TextRegion region;
    double* numbers[] = {&region.x, &region.y, &region.width, &region.height};
    unsigned seen = 0;
    for (std::size_t field = 0; field < kRegionFields.size(); ++field) {
      if (field > 0 && !take(',')) return std::nullopt;
      auto key = string();
      if (!key) return std::nullopt;
      std::size_t slot = 0;
      while (slot < kRegionFields.size() && kRegionFields[slot] != *key) ++slot;
      if (slot == kRegionFields.size() || (seen & (1U << slot)) != 0 || !take(':')) return std::nullopt;
      seen |= 1U << slot;
      if (slot == 0) {
        auto value = string();
        if (!value) return std::nullopt;
        region.text = std::move(*value);
      } else {
        auto value = number();
        if (!value) return std::nullopt;
        *numbers[slot - 1] = *value;
      }
    }
    if (!take('}')) return std::nullopt;
    return region;
  }

  std::optional<std::string> string() {
    if (!take('"')) return std::nullopt;
    std::string out;
    for (;;) {
      const std::size_t run = pos_;
      while (pos_ < text_.size() && text_[pos_] != '"' && text_[pos_] != '\\' &&
             static_cast<unsigned char>(text_[pos_]) >= 0x20) {
        ++pos_;
      }
      out.append(text_.substr(run, pos_ - run));
      if (pos_ >= text_.size() || static_cast<unsigned char>(text_[pos_]) < 0x20) return std::nullopt;
      if (text_[pos_++] == '"') break;
      if (pos_ >= text_.size()) return std::nullopt;
      switch (text_[pos_++]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default: return std::nullopt;
      }
    }
    if (!is_valid_utf8(out)) return std::nullopt;
    return out;
  }

  // A number in JSON's grammar. Integers convert as the general reader converts them (through
  // a 64-bit integer, so "-0" is zero); others by correctly rounded parsing, as strtod does.
  std::optional<double> number() {
    skip_space();
    const std::size_t start = pos_;
    take_char('-');
    if (!take_char('0') && !digits()) return std::nullopt;
    bool integer = true;
    if (take_char('.')) {
      integer = false;
      if (!digits()) return std::nullopt;
    }
    if (take_char('e') || take_char('E')) {
      integer = false;
      if (!take_char('+')) take_char('-');
      if (!digits()) return std::nullopt;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    if (integer) {
      if (*first == '-') {
        std::int64_t value = 0;
        if (auto [end, ec] = std::from_chars(first, last, value); ec != std::errc{} || end != last) return std::nullopt;
        return static_cast<double>(value);
      }
      std::uint64_t value = 0;
      if (auto [end, ec] = std::from_chars(first, last, value); ec != std::errc{} || end != last) return std::nullopt;
      return static_cast<double>(value);
    }
    double value = 0.0;
    if (auto [end, ec] = std::from_chars(first, last, value); ec != std::errc{} || end != last) return std::nullopt;
    return value;
  }

  bool digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }
  bool take_char(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  void skip_space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool take(char c) {
    skip_space();
    return take_char(c);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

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
  if (auto plain = PlainRegionReader(text).read()) return plain;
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
