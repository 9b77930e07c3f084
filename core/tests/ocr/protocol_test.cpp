/*
 * Checks the messages exchanged with the OCR worker: JSON headers and responses, the binary frames
 * around them, the mapping of pixel boxes to regions, and the worker's environment. A request
 * frame is a big-endian header length, the header, an image length and the image; a response frame
 * is one length and a JSON body. Hand-built frames test the readers with lengths and contents that
 * the encoders would refuse or never produce, while round trips check that both sides agree.
 * In-memory sources and sinks record how much was read or written, so tests can also check when a
 * limit takes effect.
 */
#include "vantrel/ocr/protocol.hpp"

#include "vantrel/testing/memory_streams.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vantrel::ocr {
namespace {

using vantrel::testing::MemorySource;
using vantrel::testing::FailingSource;
using vantrel::testing::MemorySink;

// Writes the most significant byte first, so 1 becomes 0, 0, 0, 1.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The announced image length and the number of image bytes present are separate arguments, so a
// test can announce more than it supplies. The header length is always the true one.
std::vector<std::uint8_t> raw_frame(std::string_view header, std::uint32_t image_length, std::size_t image_bytes) {
  std::vector<std::uint8_t> out;
  put_u32(out, static_cast<std::uint32_t>(header.size()));
  out.insert(out.end(), header.begin(), header.end());
  put_u32(out, image_length);
  out.resize(out.size() + image_bytes, 0xAB);
  return out;
}

// Leaves out simulated_hang_ms and simulated_failure, which are optional on reading and default to
// no value and false.
constexpr std::string_view kMinimalHeader =
    R"({"request_id":1,"image_width":0,"image_height":0,"mime_type":"image/png"})";

// A valid header of exactly `size` bytes: the minimal one padded with trailing spaces.
std::string header_of_size(std::size_t size) {
  // Spaces after the closing brace are valid JSON whitespace, so padding changes the length but
  // not the content. A size below that of the minimal header would cut it and make it invalid.
  std::string text(kMinimalHeader);
  text.resize(size, ' ');
  return text;
}

TEST(RequestHeader, ReadsBothFormsWithDefaults) {
  struct Case {
    std::string_view text;
    OcrRequestHeader expected;
  };
  // An object may have its keys in any order, and an unknown key is skipped with its nested value.
  // The array form goes by position, and its last two elements may be missing. For the hang time
  // null equals absence. The largest 64-bit and 32-bit values must come through unchanged, which a
  // detour through double would not manage.
  const Case cases[] = {
      {kMinimalHeader, {1, 0, 0, "image/png", std::nullopt, false}},
      {R"({"mime_type":"image/webp","image_height":7,"extra":[1,{"a":2}],"image_width":4294967295,)"
       R"("request_id":18446744073709551615,"simulated_failure":true,"simulated_hang_ms":500})",
       {18446744073709551615u, 4294967295u, 7, "image/webp", 500, true}},
      {R"({"request_id":3,"image_width":1,"image_height":2,"mime_type":"image/jpeg","simulated_hang_ms":null})",
       {3, 1, 2, "image/jpeg", std::nullopt, false}},
      {R"([9,1,2,"image/png"])", {9, 1, 2, "image/png", std::nullopt, false}},
      {R"([9,1,2,"image/png",null])", {9, 1, 2, "image/png", std::nullopt, false}},
      {R"([9,1,2,"image/png",2000,true])", {9, 1, 2, "image/png", 2000, true}},
      {" \t\r\n[9,1,2,\"image/png\"] \n", {9, 1, 2, "image/png", std::nullopt, false}},
  };
  for (const Case& c : cases) {
    auto header = parse_request_header(c.text);
    ASSERT_TRUE(header.has_value()) << c.text << ": " << header.error().message;
    EXPECT_EQ(*header, c.expected) << c.text;
  }
}

TEST(RequestHeader, RefusesWrongShapesKindsAndRanges) {
  // Integers must be written as integers, so 1.0 and 1e2 are refused although their values are
  // whole. Null is accepted for the hang time but not for simulated_failure. The numbers
  // 18446744073709551616 and 4294967296 are each one past the range of their field and must not
  // wrap to 0.
  const std::string_view cases[] = {
      R"({"request_id":1,"image_width":0,"image_height":0})",                                    // no mime_type
      R"({"request_id":1,"request_id":2,"image_width":0,"image_height":0,"mime_type":"a"})",     // duplicate
      R"({"request_id":1.0,"image_width":0,"image_height":0,"mime_type":"a"})",                  // fraction
      R"({"request_id":1e2,"image_width":0,"image_height":0,"mime_type":"a"})",                  // exponent
      R"({"request_id":-1,"image_width":0,"image_height":0,"mime_type":"a"})",                   // negative
      R"({"request_id":18446744073709551616,"image_width":0,"image_height":0,"mime_type":"a"})", // > 64 bits
      R"({"request_id":1,"image_width":4294967296,"image_height":0,"mime_type":"a"})",           // > 32 bits
      R"({"request_id":1,"image_width":0,"image_height":0,"mime_type":7})",
      R"({"request_id":1,"image_width":0,"image_height":0,"mime_type":"a","simulated_failure":null})",
      R"({"request_id":1,"image_width":0,"image_height":0,"mime_type":"a","simulated_failure":1})",
      R"({"request_id":1,"image_width":0,"image_height":0,"mime_type":"a","simulated_hang_ms":1.5})",
      R"({"request_id":1,"image_width":0,"image_height":0,"mime_type":"a"} x)",                  // trailing
      R"({"request_id":1,"image_width":0,"image_height":0,"mime_type":"a"}{})",
      R"([1,2,3])",                                                                              // too few
      R"([1,2,3,"a",null,false,0])",                                                             // too many
      R"("text")",
      "",
      "{\"request_id\":1,\"image_width\":0,\"image_height\":0,\"mime_type\":\"\xff\"}",          // bad UTF-8
  };
  for (std::string_view text : cases) {
    EXPECT_FALSE(parse_request_header(text).has_value()) << text;
  }
}

TEST(RequestHeader, WriterUsesFieldOrderAndReadsBack) {
  const OcrRequestHeader plain{42, 0, 0, "image/webp", std::nullopt, false};
  // The comparison is with the exact text, so the order of the keys is fixed, and optional fields
  // are written out as null and false instead of being left out.
  EXPECT_EQ(encode_request_header(plain),
            R"({"request_id":42,"image_width":0,"image_height":0,"mime_type":"image/webp",)"
            R"("simulated_hang_ms":null,"simulated_failure":false})");
  const OcrRequestHeader hooks{7, 1920, 1080, "image/\"x\"", 2000, true};
  EXPECT_EQ(encode_request_header(hooks),
            R"({"request_id":7,"image_width":1920,"image_height":1080,"mime_type":"image/\"x\"",)"
            R"("simulated_hang_ms":2000,"simulated_failure":true})");
  // The second header has a quote inside its MIME type, so escaping and unescaping have to match
  // as well.
  for (const auto& h : {plain, hooks}) EXPECT_EQ(parse_request_header(encode_request_header(h)).value(), h);
}

TEST(RequestFrame, EncoderRefusesFramesPastTheLimitNamingTheTotal) {
  const OcrRequestHeader header{1, 0, 0, "image/png", std::nullopt, false};
  const std::size_t h = encode_request_header(header).size();
  // The limit covers the whole frame: the header of h bytes, the image and two length words of 4
  // bytes each. This image therefore fills the frame to exactly 33554432 bytes.
  std::vector<std::uint8_t> image(kMaxRequestFrameBytes - h - 8);
  auto at_limit = encode_request_frame(header, image);
  ASSERT_TRUE(at_limit.has_value());
  EXPECT_EQ(at_limit->size(), kMaxRequestFrameBytes);

  // One more byte is enough for a refusal, and the message gives the size of the whole frame, not
  // that of the image.
  image.push_back(0);
  auto over = encode_request_frame(header, image);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message, "IPC payload size 33554433 exceeds maximum 33554432 bytes");
}

TEST(RequestFrame, EndOfInputBeforeAFrameIsACleanEnd) {
  for (std::size_t length : {0u, 1u, 2u, 3u}) {
    MemorySource input(std::vector<std::uint8_t>(length, 0));
    // The result has two layers: the outer one tells whether reading failed, the inner one whether
    // there was a frame. Input that ends within the first four bytes, even after one to three of
    // them, is a success without a frame.
    auto frame = read_request_frame(input);
    ASSERT_TRUE(frame.has_value()) << length;
    EXPECT_FALSE(frame->has_value()) << length;
  }
}

TEST(RequestFrame, ReadsWhatTheDesktopWritesAndThenEnds) {
  const OcrRequestHeader header{5, 10, 20, "image/jpeg", 1, false};
  const std::vector<std::uint8_t> image = {1, 2, 3, 4, 5};
  auto bytes = encode_request_frame(header, image).value();
  bytes.insert(bytes.end(), bytes.begin(), bytes.end());  // two frames back to back
  MemorySource input(bytes, 3);
  for (int i = 0; i < 2; ++i) {
    auto frame = read_request_frame(input);
    ASSERT_TRUE(frame.has_value() && frame->has_value());
    EXPECT_EQ((*frame)->header, header);
    EXPECT_EQ((*frame)->image, image);
  }
  // After the last complete frame the source is exhausted, which must give the clean end and not
  // an error.
  auto end = read_request_frame(input);
  ASSERT_TRUE(end.has_value());
  EXPECT_FALSE(end->has_value());
}

TEST(RequestFrame, HeaderLengthLimitIsCheckedBeforeTheHeaderIsRead) {
  MemorySource at_limit(raw_frame(header_of_size(kMaxRequestHeaderBytes), 0, 0), 4096);
  auto accepted = read_request_frame(at_limit);
  ASSERT_TRUE(accepted.has_value()) << accepted.error().message;
  ASSERT_TRUE(accepted->has_value());

  // The header is one byte too long, and all of it is present in the source. That only 4 bytes are
  // consumed shows that the refusal rests on the length word alone, before space for the header is
  // needed.
  MemorySource over(raw_frame(header_of_size(kMaxRequestHeaderBytes + 1), 0, 0), 4096);
  EXPECT_FALSE(read_request_frame(over).has_value());
  EXPECT_EQ(over.consumed(), 4u);
}

TEST(RequestFrame, FrameLimitIsCheckedBeforeTheImageIsRead) {
  const std::string header(kMinimalHeader);
  // The 8 stands for the two length words, which count towards the frame limit here just as they
  // do in the encoder.
  const auto image_at_limit = static_cast<std::uint32_t>(kMaxRequestFrameBytes - header.size() - 8);
  MemorySource at_limit(raw_frame(header, image_at_limit, image_at_limit), 1 << 20);
  auto accepted = read_request_frame(at_limit);
  ASSERT_TRUE(accepted.has_value()) << accepted.error().message;
  ASSERT_TRUE(accepted->has_value());
  EXPECT_EQ((*accepted)->image.size(), image_at_limit);

  // The frame announces one byte too many but holds only 16 image bytes. Since a short image would
  // fail too, the consumed count is what proves the point: both length words and the header were
  // read, and none of the image.
  MemorySource over(raw_frame(header, image_at_limit + 1, 16), 1 << 20);
  EXPECT_FALSE(read_request_frame(over).has_value());
  EXPECT_EQ(over.consumed(), 8 + header.size());

  // A length so large that H + L + 8 would wrap in 32 bits is refused too.
  MemorySource wraps(raw_frame(header, 0xFFFFFFFFu, 16), 1 << 20);
  EXPECT_FALSE(read_request_frame(wraps).has_value());
}

TEST(RequestFrame, BrokenFramesAreErrors) {
  const std::string header(kMinimalHeader);
  // Removes bytes from the end of a frame; drop must not exceed its size, or the subtraction would
  // wrap.
  auto cut = [](std::vector<std::uint8_t> bytes, std::size_t drop) {
    bytes.resize(bytes.size() - drop);
    return bytes;
  };
  // Once the header length is complete, an early end is an error and no longer a clean end. In the
  // first case the cut takes the 4 bytes of the image length and 10 bytes of the header. A header
  // length of 0 is an error as well, since empty text is not JSON.
  const std::vector<std::vector<std::uint8_t>> cases = {
      cut(raw_frame(header, 0, 0), 4 + 10),             // ends inside the header
      cut(raw_frame(header, 0, 0), 2),                  // ends inside the image length
      cut(raw_frame(header, 10, 10), 1),                // ends inside the image
      raw_frame(R"({"request_id":1})", 0, 0),           // header lacks fields
      raw_frame("", 0, 0),                              // empty header
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    MemorySource input(cases[i]);
    EXPECT_FALSE(read_request_frame(input).has_value()) << "case " << i;
  }
  // A source that fails must not look like one that has ended, or a broken pipe would pass for an
  // orderly shutdown.
  FailingSource failing;
  EXPECT_FALSE(read_request_frame(failing).has_value());
}

TEST(ResponseWriter, KeysInOrderNumbersInShortestFormStringsEscaped) {
  // The joined text is the region texts with one space between them, in the order given. The
  // inputs cover a quote, a backslash, control characters with and without a short escape, and a
  // non-ASCII letter.
  OcrWorkerResponse response = build_ocr_response(
      18446744073709551615u, kBackendSystem,
      {{"a\"b\\c", 0.0, 0.25, 1.0, 0.1}, {"\b\f\n\r\t\x01\x1f é", 1e-7, 0.5, 0.333, 2.0 / 3.0}});
  EXPECT_EQ(response.joined_text, "a\"b\\c \b\f\n\r\t\x01\x1f é");
  const std::string expected =
      R"({"request_id":18446744073709551615,"backend":"winrt-ocr","regions":[)"
      R"({"text":"a\"b\\c","x":0.0,"y":0.25,"width":1.0,"height":0.1},)"
      R"({"text":"\b\f\n\r\t\u0001\u001f é","x":1e-7,"y":0.5,"width":0.333,"height":0.6666666666666666}],)"
      R"("joined_text":"a\"b\\c \b\f\n\r\t\u0001\u001f é","error":null})";
  EXPECT_EQ(encode_worker_response(response).value(), expected);

  // A failed response has the same keys as a successful one, with no regions and an empty joined
  // text, so a reader needs no second format.
  const OcrWorkerResponse failed = build_failed_response(3, kBackendSimulated, "simulated OCR failure");
  EXPECT_EQ(encode_worker_response(failed).value(),
            R"({"request_id":3,"backend":"simulated","regions":[],"joined_text":"","error":"simulated OCR failure"})");
}

TEST(ResponseWriter, RefusesTextThatIsNotUtf8) {
  // The byte 0xC3 opens a two-byte UTF-8 sequence, and nothing follows it. The writer has to
  // return an error, because the reader could not accept such a body.
  OcrWorkerResponse response = build_ocr_response(1, kBackendSystem, {{"ok\xc3", 0, 0, 0.1, 0.1}});
  EXPECT_FALSE(encode_worker_response(response).has_value());
}

TEST(ResponseFrame, WritesOneLengthPrefixedFrameAndFlushes) {
  MemorySink sink;
  const OcrWorkerResponse response = build_ocr_response(9, kBackendTesseract, {{"word", 0.5, 0.5, 0.25, 0.25}});
  ASSERT_TRUE(write_response_frame(sink, response).has_value());
  // Length and body go out in a single write, and the flush hands the response on at once, so a
  // waiting reader is not left with half a frame in a buffer.
  EXPECT_EQ(sink.writes, 1);
  EXPECT_EQ(sink.flushes, 1);
  ASSERT_GE(sink.bytes.size(), 4u);
  // Each byte that is shifted is widened to size_t first; as a plain int, a first byte of 0x80 or
  // more would not fit after the shift by 24.
  const std::size_t length = (std::size_t{sink.bytes[0]} << 24) | (std::size_t{sink.bytes[1]} << 16) |
                             (std::size_t{sink.bytes[2]} << 8) | sink.bytes[3];
  // The prefix counts the body only, not its own 4 bytes.
  ASSERT_EQ(length, sink.bytes.size() - 4);
  const std::string body(sink.bytes.begin() + 4, sink.bytes.end());
  EXPECT_EQ(decode_worker_response(body).value(), response);
}

TEST(ResponseFrame, OversizedOrUnwritableResponsesFail) {
  MemorySink sink;
  OcrWorkerResponse huge = build_ocr_response(1, kBackendSystem, {});
  // The text alone is as long as the whole body may be, so the keys and quotes around it push the
  // body over the limit. The check has to come before the first write: half a frame would leave
  // the reader out of step.
  huge.joined_text.assign(kMaxResponseBodyBytes, 'x');
  EXPECT_FALSE(write_response_frame(sink, huge).has_value());
  EXPECT_EQ(sink.writes, 0);

  MemorySink broken;
  broken.fail_writes = true;
  EXPECT_FALSE(write_response_frame(broken, build_ocr_response(1, kBackendSystem, {})).has_value());
}

TEST(ResponseReader, AcceptsWhatTheWorkerMayWrite) {
  struct Case {
    std::string_view body;
    OcrWorkerResponse expected;
  };
  // A final newline is allowed, keys may come in any order, and a missing error means the same as
  // null. Whole numbers are accepted as coordinates. In the array form the regions are arrays too:
  // text, x, y, width, height.
  const Case cases[] = {
      {R"({"request_id":1,"backend":"winrt-ocr","regions":[],"joined_text":""})" "\n",
       {1, "winrt-ocr", {}, "", std::nullopt}},
      {R"({"error":null,"joined_text":"a","regions":[{"height":1,"width":0.5,"y":0,"x":0,"text":"a"}],)"
       R"("backend":"tesseract-tsv","request_id":2})",
       {2, "tesseract-tsv", {{"a", 0, 0, 0.5, 1}}, "a", std::nullopt}},
      {R"([3,"unavailable",[],"","OCR backend unavailable: x"])",
       {3, "unavailable", {}, "", "OCR backend unavailable: x"}},
      {R"([4,"winrt-ocr",[["w",0.1,0.2,0.3,0.4]],"w"])", {4, "winrt-ocr", {{"w", 0.1, 0.2, 0.3, 0.4}}, "w", std::nullopt}},
  };
  for (const Case& c : cases) {
    auto response = decode_worker_response(c.body);
    ASSERT_TRUE(response.has_value()) << c.body << ": " << response.error().message;
    EXPECT_EQ(*response, c.expected) << c.body;
  }
}

TEST(ResponseReader, RefusesIncompleteOrTrailingBodies) {
  // Of the response fields only error may be missing. A region without its height, an object in
  // place of the region list and a number as the error each make the whole body invalid.
  const std::string_view cases[] = {
      R"({"request_id":1,"backend":"winrt-ocr","regions":[]})",                              // no joined_text
      R"({"request_id":1,"backend":"winrt-ocr","regions":[],"joined_text":""}x)",
      R"({"request_id":1,"backend":"winrt-ocr","regions":[{"text":"a","x":0,"y":0,"width":1}],"joined_text":""})",
      R"({"request_id":1,"backend":"winrt-ocr","regions":{},"joined_text":""})",
      R"({"request_id":1,"backend":"winrt-ocr","regions":[],"joined_text":"","error":5})",
  };
  for (std::string_view body : cases) EXPECT_FALSE(decode_worker_response(body).has_value()) << body;
}

TEST(NormalizeRegion, MapsPixelBoxesToBottomLeftFractions) {
  struct Case {
    double x, y, w, h;
    std::uint32_t image_w, image_h;
    TextRegion expected;
  };
  // Pixel boxes are measured from the top, regions from the bottom: y is 1 minus the bottom edge
  // over the image height. The first box ends at row 10 of 100, so y = 1 - 0.1 = 0.9. A negative
  // start moves to 0 and keeps the size, so x = -20 with width 50 gives 0 and 0.5. The far edge is
  // cut instead: x = 80 with width 50 leaves 0.2.
  const Case cases[] = {
      {0, 0, 10, 10, 100, 100, {"t", 0.0, 0.9, 0.1, 0.1}},       // top-left corner
      {-20, 40, 50, 10, 100, 100, {"t", 0.0, 0.5, 0.5, 0.1}},    // starts left of the image: keeps its width
      {80, 0, 50, 100, 100, 100, {"t", 0.8, 0.0, 0.2, 1.0}},     // reaches past the right edge: cut
      {0, 90, 10, 30, 100, 100, {"t", 0.0, 0.0, 0.1, 0.1}},      // reaches past the bottom: cut
      {150, -10, 10, 10, 100, 100, {"t", 1.0, 0.9, 0.0, 0.1}},   // right of the image: no width left
      {0, 0, 0, 0, 1, 1, {"t", 0.0, 1.0, 0.0, 0.0}},
      {0, 0, 1920, 1080, 1920, 1080, {"t", 0.0, 0.0, 1.0, 1.0}},
  };
  for (const Case& c : cases) {
    auto region = normalize_region("t", c.x, c.y, c.w, c.h, c.image_w, c.image_h);
    ASSERT_TRUE(region.has_value()) << c.x << "," << c.y << "," << c.w << "," << c.h;
    EXPECT_EQ(region->text, c.expected.text);
    EXPECT_DOUBLE_EQ(region->x, c.expected.x);
    EXPECT_DOUBLE_EQ(region->y, c.expected.y);
    EXPECT_DOUBLE_EQ(region->width, c.expected.width);
    EXPECT_DOUBLE_EQ(region->height, c.expected.height);
    // Position and size are rounded separately, so their sum is held against a tolerance and not
    // against exactly 1.
    EXPECT_LE(region->x + region->width, kRegionExtentTolerance);
    EXPECT_LE(region->y + region->height, kRegionExtentTolerance);
  }
}

TEST(NormalizeRegion, RejectsBadBoxesAndTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string text;
    double x, y, w, h;
    std::uint32_t image_w, image_h;
  };
  // Refused are an image side of 0, which would be a divisor, negative sizes, infinite or
  // undefined numbers, and text that is too long or holds a zero byte. Negative positions are not
  // refused, since they are moved to the edge. The explicit length 3 keeps the text "a\0b" from
  // ending at its zero byte.
  const Case cases[] = {
      {"t", 0, 0, 1, 1, 0, 10},   {"t", 0, 0, 1, 1, 10, 0},     {"t", 0, 0, -1, 1, 10, 10},
      {"t", 0, 0, 1, -1, 10, 10}, {"t", inf, 0, 1, 1, 10, 10},  {"t", 0, -inf, 1, 1, 10, 10},
      {"t", 0, 0, nan, 1, 10, 10}, {"t", 0, 0, 1, inf, 10, 10},
      {std::string(kMaxRegionTextBytes + 1, 'a'), 0, 0, 1, 1, 10, 10},
      {std::string("a\0b", 3), 0, 0, 1, 1, 10, 10},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(normalize_region(c.text, c.x, c.y, c.w, c.h, c.image_w, c.image_h).has_value())
        << c.text.size() << " " << c.x << "," << c.y << "," << c.w << "," << c.h << " in " << c.image_w << "x"
        << c.image_h;
  }
  // The text limit is inclusive: a text of exactly that many bytes is kept whole.
  const std::string longest(kMaxRegionTextBytes, 'a');
  EXPECT_EQ(normalize_region(longest, 0, 0, 1, 1, 10, 10)->text, longest);
}

TEST(WorkerEnvironment, KeepsTheParentsVariablesAndLimitsTheEngineToOneThread) {
  // The list ends with a null pointer, like environ. OMP_THREAD_LIMITS differs from the replaced
  // variable by one letter, so it survives only if the whole name up to the equals sign is
  // compared. The parent's limit of 8 is dropped and the new one appended, so the name does not
  // appear twice with different values.
  const char* parent[] = {"PATH=/usr/bin", "OMP_THREAD_LIMIT=8", "LANG=de_DE.UTF-8", "OMP_THREAD_LIMITS=x", nullptr};
  EXPECT_EQ(worker_environment(parent),
            (std::vector<std::string>{"PATH=/usr/bin", "LANG=de_DE.UTF-8", "OMP_THREAD_LIMITS=x", "OMP_THREAD_LIMIT=1"}));
  // The limit is set even if the parent has no variables at all.
  const char* empty[] = {nullptr};
  EXPECT_EQ(worker_environment(empty), (std::vector<std::string>{"OMP_THREAD_LIMIT=1"}));
}

}  // namespace
}  // namespace vantrel::ocr
