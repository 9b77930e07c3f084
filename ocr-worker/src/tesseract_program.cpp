/*
 * Finds the external tesseract on the search path, runs it on the encoded image and turns its TSV
 * output into regions. Failures to find, run or finish the program become an error text, while an
 * unusable row is dropped and the others are kept. The helpers return views into the text they are
 * given, so that text must outlive their results.
 */
#include "tesseract_program.hpp"

#include <unistd.h>

#include <array>
#include <charconv>
#include <system_error>

#include <fmt/format.h>

#include "child_process.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/ocr/protocol.hpp"

namespace vantrel::ocr {
namespace {

// A whole field as a floating-point number, accepting one leading "+".
std::optional<double> parse_number(std::string_view field) {
  field = trim_white_space(field);
  // from_chars does not accept a "+", so one is removed: "+50" reads as 50. "+-5" and "++5" keep
  // theirs and are refused.
  if (field.size() > 1 && field.front() == '+' && field[1] != '-' && field[1] != '+') field.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The end check refuses trailing characters, so "10px" is not read as 10.
  if (ec != std::errc() || end != field.data() + field.size() || field.empty()) return std::nullopt;
  return value;
}

// Keeps empty parts and returns at least one: "a::b" gives "a", "" and "b", and an empty text
// gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

std::optional<std::filesystem::path> find_on_search_path(std::string_view name, std::string_view search_path) {
  for (std::string_view entry : split(search_path, ':')) {
    if (entry.empty() || entry.front() != '/') continue;
    std::filesystem::path candidate = std::filesystem::path(entry) / name;
    std::error_code ec;
    // A folder can pass the access check too, so the file type is tested first. The error_code
    // form makes an unreadable entry count as no match instead of throwing.
    if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::vector<TextRegion> parse_tesseract_tsv(std::string_view text, std::uint32_t image_width,
                                            std::uint32_t image_height) {
  std::vector<TextRegion> regions;
  std::vector<std::string_view> lines = split(text, '\n');
  for (std::size_t i = 1; i < lines.size(); ++i) {  // the first line is the header row
    std::string_view line = lines[i];
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> fields = split(line, '\t');
    // Fields after the twelfth are ignored. The empty line after a final newline has one field and
    // ends here.
    if (fields.size() < 12) continue;
    const std::string_view word = trim_white_space(fields[11]);
    if (word.empty()) continue;
    const auto confidence = parse_number(fields[10]);
    if (!confidence || *confidence < 0) continue;  // rows that are not words carry -1
    const auto left = parse_number(fields[6]);
    const auto top = parse_number(fields[7]);
    const auto width = parse_number(fields[8]);
    const auto height = parse_number(fields[9]);
    // Written as a negation so that a NaN size, which from_chars can produce, is refused as well.
    if (!left || !top || !width || !height || !(*width > 0 && *height > 0)) continue;
    if (auto region = normalize_region(std::string(word), *left, *top, *width, *height, image_width, image_height)) {
      regions.push_back(std::move(*region));
    }
  }
  return regions;
}

Result<std::vector<TextRegion>, std::string> TesseractProgram::recognize(std::span<const std::uint8_t> encoded,
                                                                         std::uint32_t image_width,
                                                                         std::uint32_t image_height) const {
  // Looked up on each call, so a program installed while the worker runs is found.
  const auto program = find_on_search_path("tesseract", search_path_);
  if (!program) return fail(std::string("tesseract not found on the search path"));
  static const std::array<std::string, 5> kArguments = {"stdin", "stdout", "--psm", "3", "tsv"};
  auto run = run_child(*children_, *program, kArguments, encoded);
  if (!run) return fail(run.error().message);
  // Output of a run that ended badly is discarded, even if it holds readable rows.
  if (run->exit_status != 0) return fail(fmt::format("tesseract ended with status {}", run->exit_status));
  // The bytes are made valid UTF-8 before parsing, so a bad byte in one word does not cost the
  // whole result.
  return parse_tesseract_tsv(replace_invalid_utf8(run->output), image_width, image_height);
}

}  // namespace vantrel::ocr
