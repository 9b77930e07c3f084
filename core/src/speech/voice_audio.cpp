/*
 * Stores voice notes as encrypted files and reads them back. A file is a 32-byte header, a 12-byte
 * nonce, the AES-256-GCM ciphertext and a 16-byte tag. The key is derived from a master key and
 * the file name, and the header plus the name are authenticated with the data, so a renamed file
 * no longer opens. Writing seals everything in memory before the disk is touched; reading checks
 * name, size and header before it decrypts. The header encoder and parser must stay in step,
 * because the reader rebuilds the authenticated bytes from the parsed fields.
 */
#include "vantrel/speech/voice_audio.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "vantrel/common/files.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/common/uuid.hpp"

namespace vantrel::speech {
namespace fs = std::filesystem;
namespace {

// Header layout by byte offset: magic 0, version 8, cipher 9, codec 10, channels 11, sample rate
// 12, frame count 16, key generation 24, reserved 28. The numbers are little-endian.
constexpr std::array<std::uint8_t, 8> kMagic = {'V', 'T', 'L', 'A', 'U', 'D', 'I', 'O'};
constexpr std::uint8_t kFormatVersion = 1;
constexpr std::uint8_t kCipherAes256Gcm = 1;
constexpr std::uint8_t kChannels = 1;
constexpr std::uint32_t kSampleRate = 16000;
constexpr std::string_view kExtension = ".vtaudio";
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kPayloadOffset = kAudioHeaderSize + crypto::kGcmNonceSize;  // 44
constexpr std::uint64_t kMinSealed = 2 + kTagSize;                                // one frame
// Sized for PCM at two bytes per frame, but applied to every codec, so compressed audio has to fit
// the same bound.
constexpr std::uint64_t kMaxSealed = 2 * kMaxVoiceFrames + kTagSize;
constexpr std::uint64_t kMinFileSize = kPayloadOffset + kMinSealed;  // 62
constexpr std::uint64_t kMaxFileSize = kPayloadOffset + kMaxSealed;  // 9,600,060
constexpr std::uint64_t kMaxPcmBytes = 2 * kMaxVoiceFrames;
// The per-file key derivation's salt; changing it makes every stored note unreadable.
constexpr std::string_view kFileKeySalt = "net.quorble.spokenmemo.pcmx.derive-7";

VoiceNoteError error_of(VoiceNoteError::Kind kind) { return VoiceNoteError{kind, {}, 0, {}}; }
VoiceNoteError invalid_pcm(std::string detail) {
  return VoiceNoteError{VoiceNoteError::Kind::InvalidPcm, std::move(detail), 0, {}};
}
VoiceNoteError io_error(std::string detail) { return VoiceNoteError{VoiceNoteError::Kind::Io, std::move(detail), 0, {}}; }
VoiceNoteError size_out_of_bounds(std::uint64_t size) {
  return VoiceNoteError{VoiceNoteError::Kind::SizeOutOfBounds, {}, size, {}};
}
VoiceNoteError malformed(AudioHeaderError header) {
  return VoiceNoteError{VoiceNoteError::Kind::Malformed, {}, 0, header};
}

// `value` is the offending number for the kinds whose message prints one. Geometry errors need two
// numbers and are built directly in parse_audio_header.
AudioHeaderError header_error(AudioHeaderError::Kind kind, std::uint64_t value = 0) {
  return AudioHeaderError{kind, value, 0, 0};
}

// The caller must make sure that offset + sizeof(T) lies within `bytes`. The bytes 80 3E 00 00
// read as a uint32 give 0x3E80, which is 16000.
template <class T>
T read_le(std::span<const std::uint8_t> bytes, std::size_t offset) {
  T value = 0;
  // The cast comes before the shift because a byte promotes to int, too narrow for the upper half
  // of a 64-bit value.
  for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(bytes[offset + i]) << (8 * i);
  return value;
}

template <class T>
void put_le(std::vector<std::uint8_t>& out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::span<const std::uint8_t> name_bytes(std::string_view name) { return crypto::as_bytes(name); }

// Reads the file behind `fd` to its end, but never more than one byte past the size it had
// when opened: enough to see that it changed.
}  // namespace

std::string format_audio_header_error(const AudioHeaderError& error) {
  using Kind = AudioHeaderError::Kind;
  switch (error.kind) {
    case Kind::BadLength:
      return "header length must be 32 bytes";
    case Kind::BadMagic:
      return "invalid VTLAUDIO magic bytes";
    case Kind::UnsupportedVersion:
      return fmt::format("unsupported format version {}", error.value);
    case Kind::UnsupportedCipher:
      return fmt::format("unsupported cipher algorithm {}", error.value);
    case Kind::UnsupportedCodec:
      return fmt::format("unsupported audio codec {}", error.value);
    case Kind::InvalidGeometry:
      return fmt::format("invalid audio geometry (channels={}, sample_rate={})", error.channels, error.sample_rate);
    case Kind::FrameCountOutOfRange:
      // The upper limit is spelled out in the text and has to follow kMaxVoiceFrames if that
      // changes.
      return fmt::format("frame count {} out of valid range 1..=4800000", error.value);
    case Kind::ZeroKeyGeneration:
      return "key generation must be non-zero";
    case Kind::NonZeroReserved:
      break;
  }
  return "reserved header bytes must be zero";
}

std::string format_voice_note_error(const VoiceNoteError& error) {
  using Kind = VoiceNoteError::Kind;
  switch (error.kind) {
    case Kind::InvalidFilename:
      return "invalid voice-note filename";
    case Kind::InvalidPcm:
      return "invalid PCM frame buffer: " + error.detail;
    case Kind::SizeOutOfBounds:
      return fmt::format("encrypted file size out of safe bounds ({} bytes)", error.size);
    case Kind::Malformed:
      return "malformed .vtaudio envelope: " + format_audio_header_error(error.header);
    case Kind::AuthenticationFailed:
      return "AES-256-GCM authentication failed (wrong key, tampered ciphertext, or renamed file)";
    case Kind::Io:
      break;
  }
  return "voice-note audio I/O error: " + error.detail;
}

// Requires at least one character before the extension, so "a.vtaudio" passes and ".vtaudio" does
// not. Separators, NUL and any ".." are refused, even inside a name such as "a..b.vtaudio",
// because callers append the name to a folder path.
Result<void, VoiceNoteError> is_valid_voice_note_filename(std::string_view name) {
  const bool valid = name.size() >= kExtension.size() + 1 && name.size() <= 4096 &&
                     ends_with_ignoring_ascii_case(name, kExtension) && name.find('/') == std::string_view::npos &&
                     name.find('\\') == std::string_view::npos && name.find("..") == std::string_view::npos &&
                     name.find('\0') == std::string_view::npos;
  if (!valid) return fail(error_of(VoiceNoteError::Kind::InvalidFilename));
  return {};
}

// Invalid names are skipped rather than reported. Files that are already gone or cannot be removed
// are not counted, so the result may be lower than the number of names.
std::size_t remove_voice_audio_files(const std::filesystem::path& folder, std::span<const std::string> names) {
  std::size_t removed = 0;
  for (const std::string& name : names) {
    if (!is_valid_voice_note_filename(name)) continue;
    std::error_code ec;
    if (fs::remove(folder / name, ec)) ++removed;
  }
  return removed;
}

Result<AudioHeaderFields, AudioHeaderError> parse_audio_header(std::span<const std::uint8_t> bytes) {
  using Kind = AudioHeaderError::Kind;
  // Comes first, because every fixed offset below relies on exactly 32 bytes.
  if (bytes.size() != kAudioHeaderSize) return fail(header_error(Kind::BadLength));
  if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) return fail(header_error(Kind::BadMagic));
  if (bytes[8] != kFormatVersion) return fail(header_error(Kind::UnsupportedVersion, bytes[8]));
  if (bytes[9] != kCipherAes256Gcm) return fail(header_error(Kind::UnsupportedCipher, bytes[9]));
  const std::uint8_t codec = bytes[10];
  // Both codecs are accepted here; whether the payload length fits the codec is checked by the
  // callers that have the payload.
  if (codec != kCodecPcm16 && codec != kCodecAac) return fail(header_error(Kind::UnsupportedCodec, codec));
  const std::uint8_t channels = bytes[11];
  const auto sample_rate = read_le<std::uint32_t>(bytes, 12);
  if (channels != kChannels || sample_rate != kSampleRate) {
    return fail(AudioHeaderError{Kind::InvalidGeometry, 0, channels, sample_rate});
  }
  const auto frame_count = read_le<std::uint64_t>(bytes, 16);
  if (frame_count == 0 || frame_count > kMaxVoiceFrames) return fail(header_error(Kind::FrameCountOutOfRange, frame_count));
  const auto key_generation = read_le<std::uint32_t>(bytes, 24);
  if (key_generation == 0) return fail(header_error(Kind::ZeroKeyGeneration));
  // Reserved bytes must be zero, since they are not returned and encode_audio_header writes zeros
  // there. Any other value would be lost when the reader rebuilds the header.
  if (read_le<std::uint32_t>(bytes, 28) != 0) return fail(header_error(Kind::NonZeroReserved));
  return AudioHeaderFields{frame_count, key_generation, codec};
}

// Builds the header followed by `trailer`. With the file name as trailer the result is the
// additional authenticated data, and its first 32 bytes are the header as stored. The codec is not
// checked here, so write_voice_audio does that itself.
Result<std::vector<std::uint8_t>, AudioHeaderError> encode_audio_header(std::uint64_t frame_count,
                                                                        std::uint32_t key_generation,
                                                                        std::uint8_t codec,
                                                                        std::span<const std::uint8_t> trailer) {
  using Kind = AudioHeaderError::Kind;
  if (frame_count == 0 || frame_count > kMaxVoiceFrames) return fail(header_error(Kind::FrameCountOutOfRange, frame_count));
  if (key_generation == 0) return fail(header_error(Kind::ZeroKeyGeneration));
  std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
  out.reserve(kAudioHeaderSize + trailer.size());
  // The order of these appends sets the offsets that parse_audio_header reads; a field moved or
  // resized here must be changed there too.
  out.push_back(kFormatVersion);
  out.push_back(kCipherAes256Gcm);
  out.push_back(codec);
  out.push_back(kChannels);
  put_le(out, kSampleRate);
  put_le(out, frame_count);
  put_le(out, key_generation);
  put_le(out, std::uint32_t{0});
  out.insert(out.end(), trailer.begin(), trailer.end());
  return out;
}

// HKDF-SHA256 with the name as context gives each file name its own key, and the same inputs give
// the same key again. The name's exact bytes count: "A.vtaudio" and "a.vtaudio" both pass the name
// check but lead to different keys. A master key of the wrong length is reported as an
// authentication failure.
Result<crypto::SecretBuffer, VoiceNoteError> derive_voice_file_key(std::span<const std::uint8_t> master_key,
                                                                   std::string_view name) {
  if (master_key.size() != 32) return fail(error_of(VoiceNoteError::Kind::AuthenticationFailed));
  crypto::SecretBuffer key(32);
  if (!crypto::hkdf_sha256(master_key, crypto::as_bytes(kFileKeySalt), name_bytes(name), key.span())) {
    return fail(error_of(VoiceNoteError::Kind::AuthenticationFailed));
  }
  return key;
}

Result<WrittenVoiceAudio, VoiceNoteError> write_voice_pcm(const fs::path& folder, std::string_view name,
                                                          std::span<const std::uint8_t> pcm,
                                                          std::span<const std::uint8_t> master_key,
                                                          std::uint32_t key_generation) {
  if (auto valid = is_valid_voice_note_filename(name); !valid) return fail(valid.error());
  // One mono 16-bit frame takes two bytes, so an odd length would end in half a frame.
  if (pcm.empty() || pcm.size() % 2 != 0) return fail(invalid_pcm("PCM buffer must be non-empty and 2-byte aligned"));
  // The limit is 9,600,000 bytes, or 4,800,000 frames, which at 16,000 per second is 300 seconds.
  // Checked here, an overlong buffer is reported as bad PCM and not as a malformed header.
  if (pcm.size() > kMaxPcmBytes) return fail(invalid_pcm(fmt::format("frame count {} exceeds 300s limit", pcm.size() / 2)));
  return write_voice_audio(folder, name, kCodecPcm16, pcm.size() / 2, pcm, master_key, key_generation);
}

Result<WrittenVoiceAudio, VoiceNoteError> write_voice_audio(const fs::path& folder, std::string_view name,
                                                            std::uint8_t codec, std::uint64_t frame_count,
                                                            std::span<const std::uint8_t> payload,
                                                            std::span<const std::uint8_t> master_key,
                                                            std::uint32_t key_generation) {
  if (auto valid = is_valid_voice_note_filename(name); !valid) return fail(valid.error());
  if (payload.empty()) return fail(invalid_pcm("empty audio payload"));
  // The name goes into the authenticated data but not into the file, so a reader has to supply the
  // same name.
  auto aad = encode_audio_header(frame_count, key_generation, codec, name_bytes(name));
  if (!aad) return fail(malformed(aad.error()));
  // A file the reader would refuse could never be played back: its codec must be one the
  // reader knows, and PCM must hold exactly the frames the header counts.
  if (codec != kCodecPcm16 && codec != kCodecAac) {
    return fail(malformed(header_error(AudioHeaderError::Kind::UnsupportedCodec, codec)));
  }
  if (codec == kCodecPcm16 && payload.size() != 2 * frame_count) {
    return fail(invalid_pcm("PCM payload length does not match frame_count"));
  }
  auto key = derive_voice_file_key(master_key, name);
  if (!key) return fail(key.error());
  // A fresh random nonce for each write: rewriting a note under the same name uses the same key,
  // and GCM loses its protection when a key and nonce pair repeats.
  std::array<std::uint8_t, crypto::kGcmNonceSize> nonce{};
  if (!crypto::random_bytes(nonce)) return fail(error_of(VoiceNoteError::Kind::AuthenticationFailed));
  const std::uint64_t sealed_size = payload.size() + kTagSize;
  // Uses the reader's bounds. A one-byte payload seals to 17 bytes, below the minimum of 18, and
  // is refused. The error gives the size of the whole file, here 61, as the reader would.
  if (sealed_size < kMinSealed || sealed_size > kMaxSealed) return fail(size_out_of_bounds(sealed_size + kPayloadOffset));

  // Takes only the header from the front of the authenticated data and leaves the name behind it
  // out.
  std::vector<std::uint8_t> file(aad->begin(), aad->begin() + kAudioHeaderSize);
  file.insert(file.end(), nonce.begin(), nonce.end());
  file.resize(kPayloadOffset + payload.size() + kTagSize);
  const std::span<std::uint8_t> out(file);
  // Encrypts straight into the space reserved between the nonce and the tag.
  auto tag = crypto::aes_256_gcm_seal(key->span(), nonce, *aad, payload, out.subspan(kPayloadOffset, payload.size()));
  if (!tag) return fail(error_of(VoiceNoteError::Kind::AuthenticationFailed));
  std::copy(tag->begin(), tag->end(), out.last(kTagSize).begin());

  std::error_code ec;
  // A folder that already exists is not an error.
  fs::create_directories(folder, ec);
  if (ec) return fail(io_error(ec.message()));
  if (auto written = write_file_atomically(folder / std::string(name), file); !written) return fail(written.error());
  return WrittenVoiceAudio{std::string(name), file.size(), frame_count, key_generation, codec};
}

Result<DecryptedVoiceAudio, VoiceNoteError> read_voice_audio(const fs::path& folder, std::string_view name,
                                                             std::span<const std::uint8_t> master_key) {
  if (auto valid = is_valid_voice_note_filename(name); !valid) return fail(valid.error());
  const fs::path path = folder / std::string(name);
  // One open that refuses links and never waits on a FIFO; what it opened is checked after.
  std::uint64_t size = 0;
  // The callback can only return a FileError, so this flag tells a refused size from a real I/O
  // failure once the stream ends.
  bool size_refused = false;
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 65536> block{};
  auto read = stream_regular_file(
      path, block,
      [&](std::uint64_t opened_size) -> Result<void, FileError> {
        size = opened_size;
        // The lower bound also guarantees that the header, nonce and tag can be cut out of the
        // buffer further down.
        size_refused = size < kMinFileSize || size > kMaxFileSize;
        if (size_refused) return fail(FileError{"size out of bounds"});
        bytes.reserve(static_cast<std::size_t>(size) + 1);
        return {};
      },
      [&](std::span<const std::uint8_t> got) -> Result<void, FileError> {
        // Leaves room for the opened size plus one byte. With a size of 1000 and 990 bytes held, a
        // block of 64 adds 11, and the total of 1001 shows that the file grew.
        const std::size_t room = static_cast<std::size_t>(size) + 1 - bytes.size();
        bytes.insert(bytes.end(), got.begin(), got.begin() + static_cast<std::ptrdiff_t>(std::min(room, got.size())));
        // One byte past the size tells that the file grew; reading on would gain nothing.
        if (bytes.size() > size) return fail(FileError{"grew while read"});
        return {};
      });
  if (size_refused) return fail(size_out_of_bounds(size));
  // Must come before the general error branch, because growth also ends the stream with an error.
  // The second half catches a file that shrank: the read succeeded but brought fewer bytes than
  // announced.
  if (bytes.size() > size || (read && bytes.size() != size)) return fail(size_out_of_bounds(bytes.size()));
  if (!read) {
    const FileError& error = read.error();
    // ELOOP is what the system reports for a link when links are not followed. The other case is
    // recognised by the end of the message, so this check depends on that wording in the file
    // helpers.
    if (error.os_error == ELOOP || error.message.ends_with("not a regular file")) {
      return fail(io_error("refusing non-regular or symlink voice audio file"));
    }
    return fail(io_error(error.os_error != 0 ? std::strerror(error.os_error) : error.message));
  }

  const std::span<const std::uint8_t> file(bytes);
  auto header = parse_audio_header(file.first(kAudioHeaderSize));
  if (!header) return fail(malformed(header.error()));
  // Rebuilt from the parsed fields and the name the caller asked for. The parser accepts a single
  // value for every header byte it does not return, so the result equals the stored header.
  auto aad = encode_audio_header(header->frame_count, header->key_generation, header->codec, name_bytes(name));
  if (!aad) return fail(malformed(aad.error()));
  auto key = derive_voice_file_key(master_key, name);
  if (!key) return fail(key.error());
  const auto nonce = file.subspan(kAudioHeaderSize, crypto::kGcmNonceSize);
  // The ciphertext is what remains between the nonce and the tag. A file of 62 bytes leaves 62 -
  // 44 - 16 = 2, one PCM frame.
  const auto sealed = file.subspan(kPayloadOffset, file.size() - kPayloadOffset - kTagSize);
  crypto::SecretBuffer payload(sealed.size());
  // A wrong key, a changed byte in the header or data, and a different name all fail here and
  // cannot be told apart.
  if (!crypto::aes_256_gcm_open(key->span(), nonce, *aad, sealed, file.last(kTagSize), payload.span())) {
    return fail(error_of(VoiceNoteError::Kind::AuthenticationFailed));
  }
  // Applies to PCM only, as the length of compressed audio does not follow from the frame count.
  if (header->codec == kCodecPcm16 && payload.size() != 2 * header->frame_count) {
    return fail(invalid_pcm("decrypted PCM length does not match header frame_count"));
  }
  return DecryptedVoiceAudio{std::move(payload), header->frame_count, header->key_generation, header->codec};
}

// A bare file name has no parent path and is refused, because the temporary file needs a folder to
// go in.
Result<void, VoiceNoteError> write_file_atomically(const fs::path& destination, std::span<const std::uint8_t> bytes) {
  if (!destination.has_parent_path()) return fail(io_error("destination missing parent"));
  // Placed beside the destination, hence on the same file system, as a rename cannot cross from
  // one to another. The random part keeps two writers from sharing a temporary file.
  const fs::path temp = destination.parent_path() / (".vantrel-tmp-" + uuid_v4());
  if (auto written = vantrel::write_file_atomically_via(temp, destination, bytes); !written) {
    return fail(io_error(written.error().message));
  }
  return {};
}

}  // namespace vantrel::speech
