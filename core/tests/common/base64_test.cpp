// Base64 both ways: RFC 4648's vectors, every tail length through the strict decoder, and the
// decoder's refusals of every text that is not the one canonical form.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vantrel/common/base64.hpp"

namespace vantrel {
namespace {

// Only a view of the text, with no copy made, so the text must outlive the returned span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The last vector reaches the two symbols outside letters and digits: fb ff bf splits into the
// six-bit groups 62, 63, 62, 63, which is "+/+/".
TEST(Base64Encoding, WritesRfc4648VectorsAndRoundTripsEveryTailLength) {
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& [plain, encoded] : vectors) {
    SCOPED_TRACE(encoded);
    EXPECT_EQ(encode_base64(bytes_of(plain)), encoded);
    EXPECT_EQ(base64_encoded_size(plain.size()), encoded.size());
  }
  // Holds the byte values from 255 down to 0, each once, so the longest round trip carries every
  // possible byte.
  std::vector<std::uint8_t> all(256);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(255 - i);
  // Lengths 0 to 256 cover the three possible remainders modulo 3, and so output with no, one and
  // two padding signs.
  for (std::size_t length = 0; length <= all.size(); ++length) {
    const std::span<const std::uint8_t> part(all.data(), length);
    const auto decoded = decode_base64_strict(encode_base64(part));
    ASSERT_TRUE(decoded.has_value()) << length;
    EXPECT_TRUE(std::equal(decoded->begin(), decoded->end(), part.begin(), part.end())) << length;
  }
}

// Five bytes encode to exactly eight characters. The two '*' after them show that neither a
// terminator nor anything else is written past the span.
TEST(Base64Encoding, FillsTheCallersBufferAndNothingBeyondIt) {
  std::vector<std::uint8_t> out(10, '*');
  encode_base64_into(bytes_of("fooba"), std::span(out).first(8));
  EXPECT_EQ(std::string(out.begin(), out.end()), "Zm9vYmE=**");
}

TEST(StrictBase64, DecodesCanonicalTextOnly) {
  struct Case {
    const char* text;
    // Empty means that the decoder must refuse the text.
    std::optional<std::string> bytes;
  };
  // "Zg==" and "Zh==" would both give "f" if spare bits were ignored. The value of 'g' is 32
  // (100000) and that of 'h' is 33 (100001), so only 'g' leaves the four unused bits at zero.
  // "Zm9=" fails likewise on its two spare bits.
  const Case cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYmFy", "foobar"},
      {"+/+/", "\xfb\xff\xbf"},
      {"Zg", std::nullopt},         // padding missing
      {"Zm8", std::nullopt},
      {"Zh==", std::nullopt},       // non-zero trailing bits
      {"Zm9=", std::nullopt},
      {"Z===", std::nullopt},       // too much padding
      {"====", std::nullopt},
      {"Zg=a", std::nullopt},       // data after padding
      {"Zg==Zg==", std::nullopt},   // padding inside
      {"Zm9v\n", std::nullopt},     // white space is the caller's to trim
      {"Zm 9v", std::nullopt},
      {"Zm-_", std::nullopt},       // the URL-safe alphabet
      {"Zm9v\xc3\xa9=", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto decoded = decode_base64_strict(c.text);
    if (c.bytes) {
      ASSERT_TRUE(decoded.has_value()) << decoded.error();
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes);
    } else {
      ASSERT_FALSE(decoded.has_value());
      // A refusal must say something, but the wording is left open.
      EXPECT_FALSE(decoded.error().empty());
    }
  }
}

}  // namespace
}  // namespace vantrel
