// The key file, the text form of metadata floats, the canonical value encoding and the
// error messages.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "metadata.hpp"
#include "vantrel/backup/format.hpp"
#include "vantrel/backup/manifest.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::backup {
namespace {

// Sixty-four lower-case hex digits. The cases below lengthen, shorten or damage this one value, so
// a refusal can be traced to a single change.
const std::string kHex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

TEST(BackupKeyFile, IsReadAsItsSixtyFourCharactersInLowerCase) {
  const ::vantrel::testing::TempFolder temp("vantrel-backup-key");
  std::string upper = kHex;
  // The cast to unsigned char matters because toupper is undefined for negative values other than
  // EOF, which a plain char can hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string content;
    bool valid;
  };
  // White space is dropped at both ends but not inside: a space after digit 32 makes the key
  // invalid although all 64 digits are there. The length must be exact, so 63 and 65 digits both
  // fail.
  const std::vector<Case> cases = {
      {kHex, true},
      {kHex + "\n", true},
      {kHex + "\r\n", true},
      {"  " + kHex + " \t", true},
      {"\xe2\x80\x83" + kHex + "\xc2\xa0", true},  // Unicode white space around it
      {upper, true},
      {kHex.substr(1), false},
      {kHex + "0", false},
      {kHex.substr(0, 63) + "g", false},
      {"0x" + kHex, false},
      {kHex.substr(0, 32) + " " + kHex.substr(32), false},
      {kHex.substr(0, 63) + "\xff", false},  // not UTF-8
      {"", false},
  };
  for (const Case& c : cases) {
    const auto path = temp.path() / "k.vantrelkey";
    ::vantrel::testing::put_text(path, c.content);
    auto key = read_backup_key_file(path);
    // This has to stop the test on a mismatch, since the branches below read either the value or
    // the error of the result.
    ASSERT_EQ(key.has_value(), c.valid) << c.content;
    if (c.valid) {
      // The upper-case and padded inputs are compared with the same lower-case text, so reading
      // both trims and folds case.
      EXPECT_EQ(key->view(), kHex);
    } else {
      EXPECT_EQ(describe_backup_error(key.error()), "invalid .vantrelkey file format");
    }
  }
  // A file that can't be found gives the same error kind as a malformed one, not an I/O error.
  EXPECT_EQ(read_backup_key_file(temp.path() / "missing.vantrelkey").error().kind, BackupErrorKind::InvalidKeyFile);
}

TEST(BackupMetadataFloat, IsShortestPlainDecimalThatReadsBack) {
  // Whole numbers keep a ".0", and no exponent is written however large or small the value: 1e-7
  // becomes "0.0000001" and 1e22 is spelled out in 23 digits.
  const std::vector<std::pair<double, std::string>> cases = {
      {1700000000.0, "1700000000.0"},
      {1700000000.25, "1700000000.25"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {1e-7, "0.0000001"},
      {1e22, "10000000000000000000000.0"},
      {1765000012.3456788, "1765000012.3456788"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(format_metadata_float(value), text);
    double back = 0.0;
    ASSERT_EQ(parse_metadata_float(text, back), FloatReading::Finite) << text;
    // The comparison is exact, without a tolerance, because a value that shifts by one bit would
    // also change its canonical encoding.
    EXPECT_EQ(back, value) << text;
  }
  // Every double survives the round trip, the extremes included.
  for (double v : {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                   -std::numeric_limits<double>::min(), std::nextafter(1700000000.0, 2e9)}) {
    double back = 0.0;
    ASSERT_EQ(parse_metadata_float(format_metadata_float(v), back), FloatReading::Finite);
    // The nextafter value lies just 2^-22 above 1700000000.0, about 0.00000024, so a formatter
    // that stopped at six decimals would lose it.
    EXPECT_EQ(back, v);
  }
}

TEST(BackupMetadataFloat, ReadsFiniteNonFiniteAndInvalidTexts) {
  // Overflow and underflow differ: "1e999" is NonFinite, while "1e-999" still counts as Finite. A
  // single leading plus and a missing digit on one side of the point are accepted; surrounding
  // spaces, doubled signs, an empty exponent and hex are Invalid.
  const std::vector<std::pair<std::string, FloatReading>> cases = {
      {"1e999", FloatReading::NonFinite}, {"-1e999", FloatReading::NonFinite}, {"inf", FloatReading::NonFinite},
      {"-Infinity", FloatReading::NonFinite}, {"NaN", FloatReading::NonFinite},
      {"1e-999", FloatReading::Finite},   {"+1.5", FloatReading::Finite},     {"1.", FloatReading::Finite},
      {".5", FloatReading::Finite},       {"2E3", FloatReading::Finite},
      {"abc", FloatReading::Invalid},     {"", FloatReading::Invalid},        {" 1", FloatReading::Invalid},
      {"1 ", FloatReading::Invalid},      {"+-1", FloatReading::Invalid},     {"++1", FloatReading::Invalid},
      {"1e", FloatReading::Invalid},      {"0x10", FloatReading::Invalid},
  };
  for (const auto& [text, reading] : cases) {
    double v = 0.0;
    EXPECT_EQ(parse_metadata_float(text, v), reading) << text;
  }
}

TEST(BackupMetadataIntegers, AcceptOnlyDigitsWithTheirSigns) {
  EXPECT_EQ(parse_metadata_count("+4"), 4u);
  EXPECT_EQ(parse_metadata_count("18446744073709551615"), 18446744073709551615ull);
  // 18446744073709551616 is 2^64, one above the largest count accepted just before, so overflow is
  // refused rather than wrapped.
  for (const char* bad : {"", "+", "-1", " 4", "4 ", "++4", "18446744073709551616", "4.0", "0x4"}) {
    EXPECT_FALSE(parse_metadata_count(bad)) << bad;
  }
  // The magnitude 9223372036854775808 fits in 64 signed bits only with the minus sign; the same
  // digits without it are in the refused list below.
  EXPECT_EQ(parse_metadata_signed("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(parse_metadata_signed("+13"), 13);
  EXPECT_EQ(parse_metadata_signed("-7"), -7);
  for (const char* bad : {"-", "+-1", "--1", "9223372036854775808", "13.0", ""}) {
    EXPECT_FALSE(parse_metadata_signed(bad)) << bad;
  }
  // A negative generation is written with its sign and reads back.
  EXPECT_EQ(parse_metadata_signed(std::to_string(std::int64_t{-42})), -42);
}

TEST(BackupManifestValue, EncodesTagLengthAndPayload) {
  const auto hex_of = [](const ManifestValue& v) {
    std::vector<std::uint8_t> out;
    encode_manifest_value(v, out);
    return to_hex(out);
  };
  using C = ManifestValue::Class;
  EXPECT_EQ(hex_of({C::Null, 0, 0.0, {}}), "000000000000000000");
  // One tag byte, an eight-byte big-endian length, then the payload: 01, a length of 8, and 7 in
  // eight bytes. Negative integers use two's complement, so -1 is eight ff bytes.
  EXPECT_EQ(hex_of({C::Integer, 7, 0.0, {}}), "0100000000000000080000000000000007");
  EXPECT_EQ(hex_of({C::Integer, -1, 0.0, {}}), "010000000000000008ffffffffffffffff");
  EXPECT_EQ(hex_of({C::Real, 0, 1.5, {}}), "0200000000000000083ff8000000000000");
  // The real 7.0 carries tag 02 and its IEEE 754 bits, so it can't encode like the integer 7 with
  // tag 01.
  EXPECT_EQ(hex_of({C::Real, 0, 7.0, {}}), "020000000000000008401c000000000000");
  EXPECT_EQ(hex_of({C::Text, 0, 0.0, "abc"}), "030000000000000003616263");
  // An empty blob has length zero and no payload, which leaves the tag as its one difference from
  // Null.
  EXPECT_EQ(hex_of({C::Blob, 0, 0.0, {}}), "04" + std::string(16, '0'));
}

TEST(BackupError, MessagesCarryTheirContext) {
  // Wrapped errors keep every prefix. For the SQLite case the text "SQLite error: boom" first
  // gains "archive SQLite error: " and then "archive error: ".
  const std::vector<std::pair<BackupError, std::string>> cases = {
      {BackupError::no_segments_in_range(), "no timeline segments matched the requested backup range"},
      {BackupError::invalid_key_file(), "invalid .vantrelkey file format"},
      {BackupError::wrong_key(), "unable to decrypt backup with provided key"},
      {BackupError::incompatible("missing backup_id"), "incompatible backup schema or metadata: missing backup_id"},
      {BackupError::integrity("x"), "backup integrity or manifest verification failed: x"},
      {BackupError::from_archive(archive::ArchiveError::closed()), "archive error: archive is closed or suspended"},
      {BackupError::from_archive(archive::ArchiveError::sqlite("SQLite error: boom")),
       "archive error: archive SQLite error: SQLite error: boom"},
      {BackupError::sqlite("boom"), "SQLite error: boom"},
      {BackupError::io("gone"), "I/O error: gone"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(describe_backup_error(error), text);
}

}  // namespace
}  // namespace vantrel::backup
