#include "vantrel/ocr/protocol.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "vantrel/common/text.hpp"

namespace vantrel::ocr {
namespace {

constexpr std::array<std::string_view, 6> kHeaderFields = {
    "request_id", "image_width", "image_height", "mime_type", "simulated_hang_ms", "simulated_failure"};
constexpr std::size_t kRequiredHeaderFields = 4;

constexpr std::array<std::string_view, 5> kResponseFields = {"request_id", "backend", "regions", "joined_text",
                                                             "error"};
constexpr std::size_t kRequiredResponseFields = 4;

ProtocolError from_json(const json::JsonError& e) { return ProtocolError{e.message}; }

Result<const json::Value*, ProtocolError> required(const std::vector<const json::Value*>& slots,
                                                   std::size_t index, std::string_view name) {
  if (slots[index] == nullptr) return fail(ProtocolError{fmt::format("missing field `{}`", name)});
  return slots[index];
}

void append_u32_be(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

Result<void, ProtocolError> read_exactly(ByteSource& input, std::span<std::uint8_t> buffer, std::string_view what) {
  auto got = read_full(input, buffer);
  if (!got) return fail(got.error().with_context(fmt::format("reading {}: ", what)));
  if (*got != buffer.size()) {
    return fail(ProtocolError{fmt::format("input ended inside the {} ({} of {} bytes)", what, *got, buffer.size())});
  }
  return {};
}

}  // namespace

Result<OcrRequestHeader, ProtocolError> parse_request_header(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return fail(from_json(value.error()));
  auto slots = json::record_fields(*value, kHeaderFields, kRequiredHeaderFields);
  if (!slots) return fail(from_json(slots.error()));

  OcrRequestHeader header;
  auto id = required(*slots, 0, kHeaderFields[0]);
  if (!id) return fail(id.error());
  auto request_id = json::read_u64(**id, kHeaderFields[0]);
  if (!request_id) return fail(from_json(request_id.error()));
  header.request_id = *request_id;

  for (std::size_t index : {1u, 2u}) {
    auto slot = required(*slots, index, kHeaderFields[index]);
    if (!slot) return fail(slot.error());
    auto dimension = json::read_u64(**slot, kHeaderFields[index], std::numeric_limits<std::uint32_t>::max());
    if (!dimension) return fail(from_json(dimension.error()));
    (index == 1 ? header.image_width : header.image_height) = static_cast<std::uint32_t>(*dimension);
  }

  auto mime = required(*slots, 3, kHeaderFields[3]);
  if (!mime) return fail(mime.error());
  auto mime_type = json::read_string(**mime, kHeaderFields[3]);
  if (!mime_type) return fail(from_json(mime_type.error()));
  header.mime_type = std::move(*mime_type);

  if (const json::Value* hang = (*slots)[4]; hang != nullptr && !hang->is_null()) {
    auto ms = json::read_u64(*hang, kHeaderFields[4]);
    if (!ms) return fail(from_json(ms.error()));
    header.simulated_hang_ms = *ms;
  }
  if (const json::Value* failure = (*slots)[5]; failure != nullptr) {
    auto flag = json::read_bool(*failure, kHeaderFields[5]);
    if (!flag) return fail(from_json(flag.error()));
    header.simulated_failure = *flag;
  }
  return header;
}

std::string encode_request_header(const OcrRequestHeader& header) {
  json::Writer w;
  w.begin_object();
  w.key("request_id").value(header.request_id);
  w.key("image_width").value(std::uint64_t{header.image_width});
  w.key("image_height").value(std::uint64_t{header.image_height});
  w.key("mime_type").value(header.mime_type);
  w.key("simulated_hang_ms");
  if (header.simulated_hang_ms) {
    w.value(*header.simulated_hang_ms);
  } else {
    w.null();
  }
  w.key("simulated_failure").value(header.simulated_failure);
  w.end_object();
  return w.take();
}

Result<std::vector<std::uint8_t>, ProtocolError> encode_request_frame(const OcrRequestHeader& header,
                                                                      std::span<const std::uint8_t> image) {
  const std::string text = encode_request_header(header);
  const std::uint64_t total = std::uint64_t{text.size()} + image.size() + 8;
  if (text.size() > kMaxRequestHeaderBytes || total > kMaxRequestFrameBytes) {
    return fail(ProtocolError{fmt::format("IPC payload size {} exceeds maximum {} bytes", total, kMaxRequestFrameBytes)});
  }
  std::vector<std::uint8_t> frame;
  frame.reserve(total);
  append_u32_be(frame, static_cast<std::uint32_t>(text.size()));
  frame.insert(frame.end(), text.begin(), text.end());
  append_u32_be(frame, static_cast<std::uint32_t>(image.size()));
  frame.insert(frame.end(), image.begin(), image.end());
  return frame;
}

Result<std::string, ProtocolError> encode_worker_response(const OcrWorkerResponse& response) {
  auto check = [](std::string_view text, std::string_view what) -> Result<void, ProtocolError> {
    if (!is_valid_utf8(text)) return fail(ProtocolError{fmt::format("{} is not valid UTF-8", what)});
    return {};
  };
  if (auto ok = check(response.backend, "backend"); !ok) return fail(ok.error());
  if (auto ok = check(response.joined_text, "joined text"); !ok) return fail(ok.error());
  if (response.error) {
    if (auto ok = check(*response.error, "error"); !ok) return fail(ok.error());
  }

  json::Writer w;
  w.begin_object();
  w.key("request_id").value(response.request_id);
  w.key("backend").value(response.backend);
  w.key("regions").begin_array();
  for (const TextRegion& region : response.regions) {
    if (auto ok = check(region.text, "region text"); !ok) return fail(ok.error());
    write_text_region(w, region);
  }
  w.end_array();
  w.key("joined_text").value(response.joined_text);
  w.key("error");
  if (response.error) {
    w.value(*response.error);
  } else {
    w.null();
  }
  w.end_object();
  return w.take();
}

Result<OcrWorkerResponse, ProtocolError> decode_worker_response(std::string_view body) {
  auto value = json::parse_strict(body);
  if (!value) return fail(from_json(value.error()));
  auto slots = json::record_fields(*value, kResponseFields, kRequiredResponseFields);
  if (!slots) return fail(from_json(slots.error()));

  OcrWorkerResponse response;
  auto id = required(*slots, 0, kResponseFields[0]);
  if (!id) return fail(id.error());
  auto request_id = json::read_u64(**id, kResponseFields[0]);
  if (!request_id) return fail(from_json(request_id.error()));
  response.request_id = *request_id;

  auto backend_slot = required(*slots, 1, kResponseFields[1]);
  if (!backend_slot) return fail(backend_slot.error());
  auto backend = json::read_string(**backend_slot, kResponseFields[1]);
  if (!backend) return fail(from_json(backend.error()));
  response.backend = std::move(*backend);

  auto regions = required(*slots, 2, kResponseFields[2]);
  if (!regions) return fail(regions.error());
  if (!(*regions)->is_array()) return fail(ProtocolError{"`regions`: expected an array"});
  for (const json::Value& item : (*regions)->items()) {
    auto region = read_text_region(item);
    if (!region) return fail(ProtocolError{region.error().message}.with_context("`regions`: "));
    response.regions.push_back(std::move(*region));
  }

  auto joined_slot = required(*slots, 3, kResponseFields[3]);
  if (!joined_slot) return fail(joined_slot.error());
  auto joined = json::read_string(**joined_slot, kResponseFields[3]);
  if (!joined) return fail(from_json(joined.error()));
  response.joined_text = std::move(*joined);

  if (const json::Value* error = (*slots)[4]; error != nullptr && !error->is_null()) {
    auto text = json::read_string(*error, kResponseFields[4]);
    if (!text) return fail(from_json(text.error()));
    response.error = std::move(*text);
  }
  return response;
}

OcrWorkerResponse build_ocr_response(std::uint64_t request_id, std::string_view backend,
                                     std::vector<TextRegion> regions) {
  OcrWorkerResponse response;
  response.request_id = request_id;
  response.backend = std::string(backend);
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (i > 0) response.joined_text += ' ';
    response.joined_text += regions[i].text;
  }
  response.regions = std::move(regions);
  return response;
}

OcrWorkerResponse build_failed_response(std::uint64_t request_id, std::string_view backend, std::string error) {
  OcrWorkerResponse response;
  response.request_id = request_id;
  response.backend = std::string(backend);
  response.error = std::move(error);
  return response;
}

std::optional<TextRegion> normalize_region(std::string text, double x, double y, double width, double height,
                                           std::uint32_t image_width, std::uint32_t image_height) {
  if (image_width == 0 || image_height == 0) return std::nullopt;
  if (width < 0 || height < 0) return std::nullopt;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) return std::nullopt;

  const double w = image_width;
  const double h = image_height;
  const double nx = std::min(1.0, std::max(0.0, x / w));
  const double ny = std::min(1.0, std::max(0.0, y / h));
  const double nw = std::min(std::max(0.0, 1.0 - nx), std::max(0.0, width / w));
  const double nh = std::min(std::max(0.0, 1.0 - ny), std::max(0.0, height / h));
  const double yb = std::min(1.0, std::max(0.0, 1.0 - ny - nh));

  // The text, and as a final guard the box, by the check every stored region meets.
  TextRegion region{std::move(text), nx, yb, nw, nh};
  if (validate_region_text(region) != RegionCheck::Accepted) return std::nullopt;
  return region;
}

std::uint32_t read_u32_be(const std::array<std::uint8_t, 4>& b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
}

Result<std::size_t, ProtocolError> read_full(ByteSource& input, std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    auto got = input.read_some(buffer.subspan(done));
    if (!got) return fail(got.error());
    if (*got == 0) break;
    done += *got;
  }
  return done;
}

Result<std::optional<OcrRequestFrame>, ProtocolError> read_request_frame(ByteSource& input) {
  std::array<std::uint8_t, 4> length{};
  auto got = read_full(input, length);
  if (!got) return fail(got.error().with_context("reading the header length: "));
  if (*got < length.size()) return std::optional<OcrRequestFrame>{};

  const std::uint32_t header_length = read_u32_be(length);
  if (header_length > kMaxRequestHeaderBytes) {
    return fail(ProtocolError{
        fmt::format("request header of {} bytes exceeds {} bytes", header_length, kMaxRequestHeaderBytes)});
  }
  std::vector<std::uint8_t> header_bytes(header_length);
  if (auto ok = read_exactly(input, header_bytes, "request header"); !ok) return fail(ok.error());
  auto header = parse_request_header(
      std::string_view(reinterpret_cast<const char*>(header_bytes.data()), header_bytes.size()));
  if (!header) return fail(header.error().with_context("invalid request header: "));

  if (auto ok = read_exactly(input, length, "image length"); !ok) return fail(ok.error());
  const std::uint32_t image_length = read_u32_be(length);
  const std::uint64_t total = std::uint64_t{header_length} + image_length + 8;
  if (total > kMaxRequestFrameBytes) {
    return fail(ProtocolError{fmt::format("request frame of {} bytes exceeds {} bytes", total, kMaxRequestFrameBytes)});
  }
  OcrRequestFrame frame{std::move(*header), std::vector<std::uint8_t>(image_length)};
  if (auto ok = read_exactly(input, frame.image, "image"); !ok) return fail(ok.error());
  return std::optional<OcrRequestFrame>(std::move(frame));
}

Result<void, ProtocolError> write_response_frame(ByteSink& output, const OcrWorkerResponse& response) {
  auto body = encode_worker_response(response);
  if (!body) return fail(body.error().with_context("encoding the response: "));
  if (body->size() > kMaxResponseBodyBytes) {
    return fail(ProtocolError{fmt::format("response body of {} bytes exceeds {} bytes", body->size(), kMaxResponseBodyBytes)});
  }
  std::vector<std::uint8_t> frame;
  frame.reserve(body->size() + 4);
  append_u32_be(frame, static_cast<std::uint32_t>(body->size()));
  frame.insert(frame.end(), body->begin(), body->end());
  if (auto ok = output.write_all(frame); !ok) return fail(ok.error().with_context("writing the response: "));
  if (auto ok = output.flush(); !ok) return fail(ok.error().with_context("flushing the response: "));
  return {};
}

std::vector<std::string> worker_environment(const char* const* parent) {
  const std::string_view name = kWorkerThreadLimit.substr(0, kWorkerThreadLimit.find('=') + 1);
  std::vector<std::string> environment;
  for (; parent != nullptr && *parent != nullptr; ++parent) {
    if (!std::string_view(*parent).starts_with(name)) environment.emplace_back(*parent);
  }
  environment.emplace_back(kWorkerThreadLimit);
  return environment;
}

}  // namespace vantrel::ocr
