// Voice-note audio files on a real file system in a temporary folder.

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantrel/common/crypto.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/speech/voice_audio.hpp"
#include "vantrel/testing/file_size_cap.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::speech {
namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using ErrorKind = VoiceNoteError::Kind;
using HeaderKind = AudioHeaderError::Kind;
using testing::file_bytes;
using testing::put_file;

// This is the default name for the fixture helpers. The name goes into both the file key and the
// authenticated data, so a test that uses another name gets another key.
const std::string kName = "voice_0123456789abcdef0123456789abcdef.vtaudio";

// Byte i is seed + i * 31 modulo 256, so pattern(3, 7) gives 7, 38, 69. Equal arguments give equal
// bytes, which lets a test rebuild the expected data instead of keeping it. Two different seeds
// differ at every index.
Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 31);
  return out;
}

// Key derivation accepts exactly 32 bytes; other lengths are refused in
// AMasterKeyOfAnotherLengthIsRefused below.
const Bytes kMasterKey = pattern(32, 7);

// Builds the expected error for a header the parser or encoder rejects. Arguments left out stay
// zero, so a test that names just the kind also expects zero in the value, channels and sample
// rate.
VoiceNoteError header_refused(HeaderKind kind, std::uint64_t value = 0, std::uint8_t channels = 0,
                              std::uint32_t sample_rate = 0) {
  return VoiceNoteError{ErrorKind::Malformed, {}, 0, AudioHeaderError{kind, value, channels, sample_rate}};
}
VoiceNoteError of(ErrorKind kind) { return VoiceNoteError{kind, {}, 0, {}}; }
VoiceNoteError with_detail(ErrorKind kind, std::string detail) { return VoiceNoteError{kind, std::move(detail), 0, {}}; }
// The size is that of the whole encrypted file, not of the payload: an AAC payload of 9,600,001
// bytes is reported as 9,600,061.
VoiceNoteError out_of_bounds(std::uint64_t size) { return VoiceNoteError{ErrorKind::SizeOutOfBounds, {}, size, {}}; }

class VoiceAudioTest : public ::testing::Test {
 protected:
  // Writes with key generation 1. The fixture never creates folder_, so the first successful write
  // has to create it.
  Result<WrittenVoiceAudio, VoiceNoteError> write_pcm(std::span<const std::uint8_t> pcm,
                                                      const std::string& name = kName) {
    return write_voice_pcm(folder_, name, pcm, kMasterKey, 1);
  }
  Result<DecryptedVoiceAudio, VoiceNoteError> read(const std::string& name = kName) {
    return read_voice_audio(folder_, name, kMasterKey);
  }
  // The ASSERT leaves this helper but not the calling test. It is needed because error() may not
  // be called on a result that holds a value.
  void expect_read_error(const VoiceNoteError& expected, const std::string& name = kName) {
    const auto result = read(name);
    ASSERT_FALSE(result) << "read succeeded";
    EXPECT_EQ(result.error(), expected) << format_voice_note_error(result.error());
  }
  // The four-iterator form of std::equal also compares lengths, so a payload that is cut short or
  // has extra bytes at the end fails too.
  void expect_reads(std::span<const std::uint8_t> payload, const std::string& name = kName) {
    const auto result = read(name);
    ASSERT_TRUE(result) << format_voice_note_error(result.error());
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), result->payload.span().begin(), result->payload.span().end()));
  }

  // Must stay declared before folder_, whose initializer calls root_.path(); members are
  // initialized in declaration order.
  const testing::TempFolder root_{"vantrel-voice"};
  const fs::path folder_ = root_.path() / "audio";
};

// ---- keys --------------------------------------------------------------------------------

// HKDF-SHA256 (RFC 5869) written out with Python's hmac, independently of OpenSSL.
std::string python_hkdf(const std::string& master_hex, const std::string& name) {
  // The extract step keys HMAC with the fixed salt, and the expand step hashes the file name
  // followed by the counter byte 1. One SHA-256 block is already 32 bytes, so a single expand
  // round yields the whole key. The doubled backslash leaves the escape for Python to read.
  const std::string script =
      "import hmac, hashlib, sys\n"
      "ikm = bytes.fromhex(sys.argv[1]); info = sys.argv[2].encode()\n"
      "prk = hmac.new(b'net.quorble.spokenmemo.pcmx.derive-7', ikm, hashlib.sha256).digest()\n"
      "print(hmac.new(prk, info + b'\\x01', hashlib.sha256).hexdigest())\n";
  // The script travels in an environment variable so that its own quotes need no shell escaping.
  // The name sits between single quotes, so it must not contain one; the names passed below are
  // letters, digits, underscores and dots.
  const std::string command = "/usr/bin/python3 -c \"$VANTREL_HKDF\" " + master_hex + " '" + name + "'";
  ::setenv("VANTREL_HKDF", script.c_str(), 1);
  // If popen fails, the pointer is null, the deleter is not run and the loop below reads nothing.
  // The empty string returned then fails the comparison in the caller.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  char buffer[256];
  for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(VoiceFileKey, MatchesAnIndependentHkdfAndKeepsTheNamesLetterCase) {
  const Bytes other_master = pattern(32, 200);
  for (const auto& master : {kMasterKey, other_master}) {
    // The second name is the upper-case form of the first, so a derivation that folded case before
    // hashing would disagree with Python here.
    for (const std::string& name : {kName, std::string("voice_0123456789ABCDEF0123456789ABCDEF.VTAUDIO"),
                                   std::string("a.vtaudio")}) {
      SCOPED_TRACE(name);
      const auto key = derive_voice_file_key(master, name);
      ASSERT_TRUE(key);
      EXPECT_EQ(to_hex(key->span()), python_hkdf(to_hex(master), name));
    }
  }
  // Two names that differ just in the case of their suffix are both valid, yet must lead to
  // different keys.
  EXPECT_NE(to_hex(derive_voice_file_key(kMasterKey, "a.vtaudio")->span()),
            to_hex(derive_voice_file_key(kMasterKey, "a.VTAUDIO")->span()));
}

TEST(VoiceFileKey, AMasterKeyOfAnotherLengthIsRefused) {
  // Tries the empty key and the two lengths next to 32. A bad length is reported as an
  // authentication failure, not as a kind of its own.
  for (const std::size_t size : {0, 31, 33}) {
    const auto key = derive_voice_file_key(pattern(size, 1), kName);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), of(ErrorKind::AuthenticationFailed));
  }
}

// ---- names -------------------------------------------------------------------------------

TEST(VoiceNoteFilename, FollowsTheNameRule) {
  // A name needs something before the suffix, and the suffix matches in any letter case.
  // Separators, a double dot and a NUL byte are refused. The length limit counts the suffix: 4088
  // + 8 = 4096 bytes pass and 4097 do not. The NUL case passes its length of 11 explicitly, since
  // otherwise the string would end at the NUL and become just "a".
  const std::pair<std::string, bool> cases[] = {
      {"", false},
      {".vtaudio", false},
      {"a.vtaudio", true},
      {"A.VTAUDIO", true},
      {kName, true},
      {"voice_x.VtAudio", true},
      {"..vtaudio", false},
      {"a..b.vtaudio", false},
      {"a/b.vtaudio", false},
      {"a\\b.vtaudio", false},
      {std::string("a\0b.vtaudio", 11), false},
      {"a.vtaudio.tmp", false},
      {"a.vtaudi", false},
      {std::string(4088, 'x') + ".vtaudio", true},
      {std::string(4089, 'x') + ".vtaudio", false},
  };
  for (const auto& [name, valid] : cases) {
    // Long names are traced by length, so the two edge cases show as 4096 and 4097 bytes instead
    // of filling the log.
    SCOPED_TRACE(name.size() > 40 ? std::to_string(name.size()) + " bytes" : name);
    EXPECT_EQ(is_valid_voice_note_filename(name).has_value(), valid);
    if (!valid) {
      EXPECT_EQ(is_valid_voice_note_filename(name).error(), of(ErrorKind::InvalidFilename));
    }
  }
}

TEST_F(VoiceAudioTest, BadNamesAreRefusedBeforeAnyFileIsTouched) {
  for (const std::string name : {"../escape.vtaudio", "sub/x.vtaudio", "x.wav"}) {
    SCOPED_TRACE(name);
    const auto written = write_pcm(pattern(64, 1), name);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), of(ErrorKind::InvalidFilename));
    // The folder is still missing, which shows that the name is checked before the writer creates
    // directories.
    EXPECT_FALSE(fs::exists(folder_));
    // From folder_, "../escape.vtaudio" would resolve to this path directly under root_.
    EXPECT_FALSE(fs::exists(root_.path() / "escape.vtaudio"));
  }
  // A readable file behind a bad name stays unread.
  ASSERT_TRUE(write_pcm(pattern(64, 1)));
  fs::create_directory(folder_ / "sub");
  // The copy is a complete voice file, so a reader that opened it would fail on the key or on
  // authentication. Getting InvalidFilename instead shows that the name was judged first.
  fs::copy_file(folder_ / kName, folder_ / "sub" / kName);
  expect_read_error(of(ErrorKind::InvalidFilename), "sub/" + kName);
}

// ---- sizes -------------------------------------------------------------------------------

TEST_F(VoiceAudioTest, PcmSizeLimitsHoldAtTheirEdges) {
  struct Case {
    std::size_t pcm_bytes;
    std::optional<std::uint64_t> file_size;  // nothing: refused with `error`
    std::string error;
  };
  // A file is 32 header bytes, 12 nonce bytes, the payload and a 16-byte tag, so 2 bytes of PCM
  // make 62. The upper limit is 300 s * 16000 samples * 2 bytes = 9,600,000. At 9,600,001 the odd
  // length is reported, while 9,600,002 is even and fails on its 4,800,001 frames.
  const Case cases[] = {
      {0, std::nullopt, "invalid PCM frame buffer: PCM buffer must be non-empty and 2-byte aligned"},
      {1, std::nullopt, "invalid PCM frame buffer: PCM buffer must be non-empty and 2-byte aligned"},
      {2, 62, ""},
      {9'600'000, 9'600'060, ""},
      {9'600'001, std::nullopt, "invalid PCM frame buffer: PCM buffer must be non-empty and 2-byte aligned"},
      {9'600'002, std::nullopt, "invalid PCM frame buffer: frame count 4800001 exceeds 300s limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pcm_bytes);
    const Bytes pcm = pattern(c.pcm_bytes, 3);
    const auto written = write_pcm(pcm);
    if (!c.file_size) {
      ASSERT_FALSE(written);
      EXPECT_EQ(format_voice_note_error(written.error()), c.error);
      continue;
    }
    ASSERT_TRUE(written) << format_voice_note_error(written.error());
    EXPECT_EQ(written->file_size, *c.file_size);
    EXPECT_EQ(fs::file_size(folder_ / kName), *c.file_size);
    // A frame is one 16-bit mono sample, so the frame count is half the byte count.
    EXPECT_EQ(written->frame_count, c.pcm_bytes / 2);
    EXPECT_EQ(written->key_generation, 1u);
    EXPECT_EQ(written->codec, kCodecPcm16);
    EXPECT_EQ(written->file_name, kName);
    const auto back = read();
    ASSERT_TRUE(back) << format_voice_note_error(back.error());
    EXPECT_EQ(back->frame_count, c.pcm_bytes / 2);
    EXPECT_EQ(back->codec, kCodecPcm16);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), back->payload.span().begin(), back->payload.span().end()));
  }
}

TEST_F(VoiceAudioTest, FilesOutsideTheSizeBoundsAreRefusedUnread) {
  ASSERT_TRUE(write_pcm(pattern(2, 1)));
  Bytes smallest = file_bytes(folder_ / kName);
  ASSERT_EQ(smallest.size(), 62u);
  struct Case {
    std::size_t size;
    std::uint64_t reported;
  };
  // The valid range runs from 62 to 9,600,060 bytes; 61 and 9,600,061 lie just outside it.
  for (const Case c : {Case{0, 0}, Case{61, 61}, Case{9'600'061, 9'600'061}}) {
    SCOPED_TRACE(c.size);
    Bytes bytes = smallest;
    // Resizing cuts the file or pads it with zeros. The oversized file still starts with a valid
    // header, so a reader that went on to decrypt it would report an authentication failure, not
    // its size.
    bytes.resize(c.size);
    put_file(folder_ / kName, bytes);
    expect_read_error(out_of_bounds(c.reported));
  }
}

TEST_F(VoiceAudioTest, TheGeneralWriterRefusesPayloadsTheReaderWouldRefuse) {
  struct Case {
    const char* name;
    std::uint8_t codec;
    std::uint64_t frame_count;
    std::size_t payload;
    std::uint32_t key_generation;
    VoiceNoteError error;
  };
  // Some cases break two rules and so fix which one is reported. Zero frames with 2 payload bytes
  // is also a length mismatch, but the header error wins; an empty payload wins over the mismatch
  // with its one frame. The "too many frames" case uses codec 2, where payload length is not tied
  // to the frame count.
  const Case cases[] = {
      {"empty payload", 1, 1, 0, 1, with_detail(ErrorKind::InvalidPcm, "empty audio payload")},
      {"no frames", 1, 0, 2, 1, header_refused(HeaderKind::FrameCountOutOfRange, 0)},
      {"too many frames", 2, 4'800'001, 100, 1, header_refused(HeaderKind::FrameCountOutOfRange, 4'800'001)},
      {"key generation 0", 1, 1, 2, 0, header_refused(HeaderKind::ZeroKeyGeneration)},
      {"unknown codec", 3, 1, 2, 1, header_refused(HeaderKind::UnsupportedCodec, 3)},
      {"PCM shorter than its frames", 1, 2, 2, 1,
       with_detail(ErrorKind::InvalidPcm, "PCM payload length does not match frame_count")},
      {"AAC payload past the limit", 2, 10, 9'600'001, 1, out_of_bounds(9'600'061)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto written = write_voice_audio(folder_, kName, c.codec, c.frame_count, pattern(c.payload, 1), kMasterKey,
                                           c.key_generation);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), c.error) << format_voice_note_error(written.error());
    // A refused payload must leave no target file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(folder_ / kName));
  }
}

TEST_F(VoiceAudioTest, AnAacFileOfOddLengthReadsBackUnchanged) {
  // An odd length of 1001 bytes for 48,000 frames would break both PCM rules, alignment and length
  // per frame. AAC is bound by neither.
  const Bytes packets = pattern(1001, 9);
  const auto written = write_voice_audio(folder_, kName, kCodecAac, 48000, packets, kMasterKey, 3);
  ASSERT_TRUE(written) << format_voice_note_error(written.error());
  const auto back = read();
  ASSERT_TRUE(back) << format_voice_note_error(back.error());
  EXPECT_EQ(back->codec, kCodecAac);
  EXPECT_EQ(back->frame_count, 48000u);
  EXPECT_EQ(back->key_generation, 3u);
  EXPECT_TRUE(std::equal(packets.begin(), packets.end(), back->payload.span().begin(), back->payload.span().end()));
}

// A PCM file whose payload disagrees with its header, sealed correctly (no writer makes one).
TEST_F(VoiceAudioTest, PcmOfTheWrongLengthForItsHeaderIsRefusedAfterDecryption) {
  // Six bytes are three PCM frames, while the header built on the next line claims two.
  const Bytes payload = pattern(6, 1);
  // The authenticated data is the 32-byte header followed by the file name. The name has to match
  // the one the reader is given, or the test would stop at authentication and never reach the
  // length check.
  const auto aad = encode_audio_header(2, 1, kCodecPcm16, crypto::as_bytes(kName));
  ASSERT_TRUE(aad);
  const auto key = derive_voice_file_key(kMasterKey, kName);
  // Just the header part is stored. The name is authenticated but not written, since the reader
  // knows it from the call.
  Bytes file(aad->begin(), aad->begin() + kAudioHeaderSize);
  const Bytes nonce = pattern(12, 5);
  file.insert(file.end(), nonce.begin(), nonce.end());
  Bytes sealed(payload.size());
  // Sealing keeps the length, so sealed has the payload's size and the tag comes back separately.
  // The finished file is 32 + 12 + 6 + 16 = 66 bytes, which is within the size bounds.
  const auto tag = crypto::aes_256_gcm_seal(key->span(), nonce, *aad, payload, sealed);
  ASSERT_TRUE(tag);
  file.insert(file.end(), sealed.begin(), sealed.end());
  file.insert(file.end(), tag->begin(), tag->end());
  // No writer has run in this test, so the folder has to be made by hand.
  fs::create_directories(folder_);
  put_file(folder_ / kName, file);
  // This text differs from the writer's own mismatch message, which shows that decryption
  // succeeded and the later check refused the file.
  expect_read_error(with_detail(ErrorKind::InvalidPcm, "decrypted PCM length does not match header frame_count"));
}

// ---- authentication ----------------------------------------------------------------------

TEST_F(VoiceAudioTest, AFileDecryptsOnlyUnderItsOwnNameAndKey) {
  const Bytes pcm = pattern(320, 4);
  ASSERT_TRUE(write_pcm(pcm));
  // These names change the case of the suffix, the case of some digits and one digit. Each passes
  // the name rule, so the failure can come only from the key or the authenticated data.
  for (const std::string& other : {std::string("voice_0123456789abcdef0123456789abcdef.VTAUDIO"),
                                  std::string("voice_0123456789ABCDEF0123456789abcdef.vtaudio"),
                                  std::string("voice_1123456789abcdef0123456789abcdef.vtaudio")}) {
    SCOPED_TRACE(other);
    ASSERT_TRUE(is_valid_voice_note_filename(other));
    fs::rename(folder_ / kName, folder_ / other);
    expect_read_error(of(ErrorKind::AuthenticationFailed), other);
    // Renaming back lets the next round find the file, and lets expect_reads below show that the
    // content was intact all along.
    fs::rename(folder_ / other, folder_ / kName);
  }
  expect_reads(pcm);
  // Seed 8 instead of 7 gives a key of the right length with different bytes, so the length check
  // does not hide the decryption failure.
  const auto wrong_key = read_voice_audio(folder_, kName, pattern(32, 8));
  ASSERT_FALSE(wrong_key);
  EXPECT_EQ(wrong_key.error(), of(ErrorKind::AuthenticationFailed));

  Bytes bytes = file_bytes(folder_ / kName);
  // These are the first and last nonce bytes, the first ciphertext byte and the last tag byte. For
  // 320 bytes of PCM the file has 380 bytes, so the last offset is 379.
  for (const std::size_t offset : {std::size_t{32}, std::size_t{43}, std::size_t{44}, bytes.size() - 1}) {
    SCOPED_TRACE(offset);
    Bytes changed = bytes;
    changed[offset] ^= 0x01;
    put_file(folder_ / kName, changed);
    expect_read_error(of(ErrorKind::AuthenticationFailed));
  }
}

TEST_F(VoiceAudioTest, EachHeaderMutationMapsToItsError) {
  // One frame, key generation 1: frame count byte 16 is 1, key generation byte 24 is 1,
  // sample rate 16000 = 0x3e80 in bytes 12 and 13.
  ASSERT_TRUE(write_pcm(pattern(2, 1)));
  const Bytes original = file_bytes(folder_ / kName);
  struct Case {
    std::size_t offset;
    std::uint8_t value;
    VoiceNoteError error;
  };
  // Expected where the changed header is still legal: parsing passes, but the header is part of
  // the authenticated data, so the tag no longer matches.
  const VoiceNoteError auth = of(ErrorKind::AuthenticationFailed);
  // Numbers are little-endian, so byte 18 counts in units of 65,536. Setting it to 0x4a gives
  // 4,849,665 frames, above the limit of 4,800,000, and the header is refused. Setting it to 0x49
  // gives 4,784,129, which is in range and is caught by the tag instead. A frame count of 2 for a
  // 2-byte payload also ends in an authentication failure, because the PCM length is compared
  // after decryption.
  const Case cases[] = {
      {0, 'v', header_refused(HeaderKind::BadMagic)},
      {7, 0, header_refused(HeaderKind::BadMagic)},
      {8, 0, header_refused(HeaderKind::UnsupportedVersion, 0)},
      {8, 2, header_refused(HeaderKind::UnsupportedVersion, 2)},
      {9, 2, header_refused(HeaderKind::UnsupportedCipher, 2)},
      {10, 0, header_refused(HeaderKind::UnsupportedCodec, 0)},
      {10, 3, header_refused(HeaderKind::UnsupportedCodec, 3)},
      {10, 2, auth},
      {11, 2, header_refused(HeaderKind::InvalidGeometry, 0, 2, 16000)},
      {11, 0, header_refused(HeaderKind::InvalidGeometry, 0, 0, 16000)},
      {12, 0x81, header_refused(HeaderKind::InvalidGeometry, 0, 1, 16001)},
      {15, 1, header_refused(HeaderKind::InvalidGeometry, 0, 1, 16000 + (1u << 24))},
      {16, 0, header_refused(HeaderKind::FrameCountOutOfRange, 0)},
      {16, 2, auth},
      {18, 0x4a, header_refused(HeaderKind::FrameCountOutOfRange, 0x4a0001)},
      {18, 0x49, auth},
      {23, 1, header_refused(HeaderKind::FrameCountOutOfRange, (1ull << 56) + 1)},
      {24, 0, header_refused(HeaderKind::ZeroKeyGeneration)},
      {24, 2, auth},
      {27, 0x80, auth},
      {28, 1, header_refused(HeaderKind::NonZeroReserved)},
      {31, 0x80, header_refused(HeaderKind::NonZeroReserved)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "byte " << c.offset << " = " << int(c.value));
    // Each case starts again from the untouched file, so changes never add up.
    Bytes changed = original;
    changed[c.offset] = c.value;
    put_file(folder_ / kName, changed);
    expect_read_error(c.error);
  }
  // No single flipped bit anywhere in the header goes unnoticed.
  for (std::size_t offset = 0; offset < kAudioHeaderSize; ++offset) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes changed = original;
      changed[offset] ^= static_cast<std::uint8_t>(1 << bit);
      put_file(folder_ / kName, changed);
      const auto result = read();
      ASSERT_FALSE(result) << "byte " << offset << " bit " << bit;
      // Which kind appears depends on whether the flipped value is still legal. In byte 16,
      // flipping bit 0 turns one frame into zero, which is malformed; flipping bit 1 makes it
      // three, which fails authentication.
      EXPECT_TRUE(result.error().kind == ErrorKind::Malformed || result.error().kind == ErrorKind::AuthenticationFailed);
    }
  }
}

TEST(AudioHeader, ParsesWhatItEncodesAndRefusesOtherLengths) {
  // Uses the largest allowed frame count and a key generation near the top of 32 bits, so a field
  // that was cut or shifted would not survive the round trip.
  const auto header = encode_audio_header(4'800'000, 0xfffffffe, kCodecAac, crypto::as_bytes("tail"));
  ASSERT_TRUE(header);
  ASSERT_EQ(header->size(), kAudioHeaderSize + 4);
  EXPECT_EQ(std::string(header->end() - 4, header->end()), "tail");
  // The parser takes exactly the header, so the tail has to be split off first.
  const auto fields = parse_audio_header(std::span(*header).first(kAudioHeaderSize));
  ASSERT_TRUE(fields);
  EXPECT_EQ(*fields, (AudioHeaderFields{4'800'000, 0xfffffffe, kCodecAac}));
  // These buffers are all zeros and would also fail on the magic bytes, so BadLength shows that
  // the length is checked first.
  for (const std::size_t size : {0, 31, 33}) {
    EXPECT_EQ(parse_audio_header(Bytes(size)).error(), (AudioHeaderError{HeaderKind::BadLength, 0, 0, 0}));
  }
}

// ---- what is opened ------------------------------------------------------------------------

TEST_F(VoiceAudioTest, LinksDirectoriesAndFifosAreRefusedWithoutWaiting) {
  ASSERT_TRUE(write_pcm(pattern(64, 1)));
  const std::string refused = "refusing non-regular or symlink voice audio file";
  const std::string link = "voice_link.vtaudio";
  // The link points to an existing voice file, so the refusal is about the link itself and not a
  // missing target.
  fs::create_symlink(folder_ / kName, folder_ / link);
  expect_read_error(with_detail(ErrorKind::Io, refused), link);
  const std::string dangling = "voice_dangling.vtaudio";
  fs::create_symlink(folder_ / "nowhere.vtaudio", folder_ / dangling);
  // A dangling link gets the same refusal as a working one, not "No such file or directory", so
  // the link is not followed to look for its target.
  expect_read_error(with_detail(ErrorKind::Io, refused), dangling);
  const std::string folder = "voice_folder.vtaudio";
  fs::create_directory(folder_ / folder);
  expect_read_error(with_detail(ErrorKind::Io, refused), folder);
  const std::string fifo = "voice_fifo.vtaudio";
  // Opening a FIFO for reading normally blocks until a writer appears. None ever does here, so a
  // reader that waited would hang the test.
  ASSERT_EQ(::mkfifo((folder_ / fifo).c_str(), 0600), 0);
  expect_read_error(with_detail(ErrorKind::Io, refused), fifo);
  expect_read_error(with_detail(ErrorKind::Io, "No such file or directory"), "voice_absent.vtaudio");
}

// ---- atomic replacement -------------------------------------------------------------------

TEST_F(VoiceAudioTest, AFailedWriteLeavesTheOldFileWhole) {
  const Bytes old_pcm = pattern(1000, 1);
  ASSERT_TRUE(write_pcm(old_pcm));
  const Bytes old_file = file_bytes(folder_ / kName);
  {
    // The old file has 1,060 bytes and fits under the cap, while the new one would need 100,060
    // and fails partway. The inner block ends the cap's lifetime before the checks that follow.
    const testing::FileSizeCap cap(4096);
    const auto written = write_pcm(pattern(100000, 2));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, ErrorKind::Io);
  }
  EXPECT_EQ(file_bytes(folder_ / kName), old_file);
  expect_reads(old_pcm);
  // The old file must be the only entry left, so the failed write has to remove its temporary file
  // as well.
  for (const auto& entry : fs::directory_iterator(folder_)) EXPECT_EQ(entry.path().filename(), kName);
}

TEST_F(VoiceAudioTest, WritesGoThroughANamedTemporaryFileRenamedIntoPlace) {
  // The folder must exist before it can be watched, and having the target in place makes the
  // second write a real replacement.
  ASSERT_TRUE(write_pcm(pattern(10, 1)));
  // With IN_NONBLOCK, read returns -1 once the queue is empty, which ends the loop below. A
  // blocking descriptor would wait there forever.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, folder_.c_str(), IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY), 0);
  ASSERT_TRUE(write_pcm(pattern(4000, 2)));

  std::vector<std::pair<std::uint32_t, std::string>> events;
  // The records are read in place through a cast pointer, so the buffer needs the alignment of
  // inotify_event.
  alignas(inotify_event) char buffer[8192];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* p = buffer; p < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      events.emplace_back(event->mask, event->len ? event->name : "");
      // Records vary in size: len counts the name with its padding, so it has to be added to reach
      // the next one.
      p += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  ASSERT_FALSE(events.empty());
  const std::string temp = events.front().second;
  EXPECT_EQ(events.front().first, static_cast<std::uint32_t>(IN_CREATE));
  EXPECT_TRUE(temp.starts_with(".vantrel-tmp-")) << temp;
  // The prefix has 13 characters, and 36 more follow it.
  EXPECT_EQ(temp.size(), 13u + 36u);
  for (const auto& [mask, name] : events) {
    if (mask & (IN_CREATE | IN_MODIFY)) {
      EXPECT_EQ(name, temp) << "the target was written in place";
    }
  }
  // A rename inside a watched folder yields a moved-from and then a moved-to event. As the last
  // two events, they show that nothing touches the folder after the new file is in place.
  EXPECT_EQ(events[events.size() - 2], std::make_pair(static_cast<std::uint32_t>(IN_MOVED_FROM), temp));
  EXPECT_EQ(events.back(), std::make_pair(static_cast<std::uint32_t>(IN_MOVED_TO), kName));
  expect_reads(pattern(4000, 2));
}

TEST(VoiceAtomicWrite, ADestinationWithoutAFolderIsRefused) {
  // A bare file name has an empty parent path, so there is no folder to hold the temporary file.
  const auto written = write_file_atomically("x.vtaudio", pattern(4, 1));
  ASSERT_FALSE(written);
  EXPECT_EQ(format_voice_note_error(written.error()), "voice-note audio I/O error: destination missing parent");
}

TEST_F(VoiceAudioTest, OrphanedFilesAreRemovedByNameAndNothingElseIsTouched) {
  ASSERT_TRUE(write_pcm(pattern(400, 1)));
  const std::string other = "voice_ffffffffffffffffffffffffffffffff.vtaudio";
  ASSERT_TRUE(write_pcm(pattern(400, 2), other));
  put_file(root_.path() / "escape.vtaudio", pattern(10, 3));
  put_file(folder_ / "notes.txt", pattern(10, 4));
  // One name exists, one is absent, one leaves the folder and one lacks the suffix. The result
  // counts files really removed, so it is 1, and the absent file causes no error.
  const std::vector<std::string> names{kName, "voice_00000000000000000000000000000000.vtaudio",  // already gone
                                       "../escape.vtaudio", "notes.txt"};
  EXPECT_EQ(remove_voice_audio_files(folder_, names), 1u);
  EXPECT_FALSE(fs::exists(folder_ / kName));
  EXPECT_TRUE(fs::exists(folder_ / other));
  EXPECT_TRUE(fs::exists(root_.path() / "escape.vtaudio")) << "a name that leaves the folder is skipped";
  EXPECT_TRUE(fs::exists(folder_ / "notes.txt")) << "only voice-note file names are removed";
}

// ---- texts ---------------------------------------------------------------------------------

TEST(VoiceNoteErrors, DisplayTheirTexts) {
  // The value, the size and the geometry show up only in the texts of kinds that use them. Header
  // errors share the "malformed .vtaudio envelope" prefix, whichever header rule failed.
  const std::pair<VoiceNoteError, std::string> cases[] = {
      {of(ErrorKind::InvalidFilename), "invalid voice-note filename"},
      {with_detail(ErrorKind::InvalidPcm, "empty audio payload"), "invalid PCM frame buffer: empty audio payload"},
      {out_of_bounds(61), "encrypted file size out of safe bounds (61 bytes)"},
      {of(ErrorKind::AuthenticationFailed),
       "AES-256-GCM authentication failed (wrong key, tampered ciphertext, or renamed file)"},
      {with_detail(ErrorKind::Io, "disk full"), "voice-note audio I/O error: disk full"},
      {header_refused(HeaderKind::BadLength), "malformed .vtaudio envelope: header length must be 32 bytes"},
      {header_refused(HeaderKind::BadMagic), "malformed .vtaudio envelope: invalid VTLAUDIO magic bytes"},
      {header_refused(HeaderKind::UnsupportedVersion, 2), "malformed .vtaudio envelope: unsupported format version 2"},
      {header_refused(HeaderKind::UnsupportedCipher, 0),
       "malformed .vtaudio envelope: unsupported cipher algorithm 0"},
      {header_refused(HeaderKind::UnsupportedCodec, 3), "malformed .vtaudio envelope: unsupported audio codec 3"},
      {header_refused(HeaderKind::InvalidGeometry, 0, 2, 44100),
       "malformed .vtaudio envelope: invalid audio geometry (channels=2, sample_rate=44100)"},
      {header_refused(HeaderKind::FrameCountOutOfRange, 0),
       "malformed .vtaudio envelope: frame count 0 out of valid range 1..=4800000"},
      {header_refused(HeaderKind::ZeroKeyGeneration), "malformed .vtaudio envelope: key generation must be non-zero"},
      {header_refused(HeaderKind::NonZeroReserved), "malformed .vtaudio envelope: reserved header bytes must be zero"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(format_voice_note_error(error), text);
}

}  // namespace
}  // namespace vantrel::speech
