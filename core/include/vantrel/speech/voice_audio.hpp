#pragma once
// Voice-note audio files: one encrypted, authenticated file per note ("voice_" + 32 hex
// digits + ".vtaudio" in the data root's "audio" folder). A 32-byte header, a 12-byte
// nonce, then the AES-256-GCM ciphertext and tag of the payload. Each file's key derives
// from the voice master key and the file's own name, and the header and the name are the
// associated data, so a file renamed in any way no longer decrypts.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/common/crypto.hpp"
#include "vantrel/common/result.hpp"

namespace vantrel::speech {

inline constexpr std::size_t kAudioHeaderSize = 32;
inline constexpr std::uint64_t kMaxVoiceFrames = 4'800'000;  // 300 s at 16 kHz
inline constexpr std::uint8_t kCodecPcm16 = 1;                // 16-bit signed little-endian mono PCM
inline constexpr std::uint8_t kCodecAac = 2;                  // AAC-LC packets (read only)

// Why a header is refused.
struct AudioHeaderError {
  enum class Kind {
    BadLength,
    BadMagic,
    UnsupportedVersion,
    UnsupportedCipher,
    UnsupportedCodec,
    InvalidGeometry,
    FrameCountOutOfRange,
    ZeroKeyGeneration,
    NonZeroReserved,
  };
  Kind kind = Kind::BadLength;
  std::uint64_t value = 0;         // the version, cipher, codec or frame count refused
  std::uint8_t channels = 0;       // InvalidGeometry
  std::uint32_t sample_rate = 0;   // InvalidGeometry
  friend bool operator==(const AudioHeaderError&, const AudioHeaderError&) = default;
};

std::string format_audio_header_error(const AudioHeaderError& error);

struct VoiceNoteError {
  enum class Kind { InvalidFilename, InvalidPcm, SizeOutOfBounds, Malformed, AuthenticationFailed, Io };
  Kind kind = Kind::Io;
  std::string detail;        // InvalidPcm, Io
  std::uint64_t size = 0;    // SizeOutOfBounds
  AudioHeaderError header;   // Malformed
  friend bool operator==(const VoiceNoteError&, const VoiceNoteError&) = default;
};

// "invalid voice-note filename", "invalid PCM frame buffer: …", "encrypted file size out of
// safe bounds (N bytes)", "malformed .vtaudio envelope: …", "AES-256-GCM authentication failed
// (wrong key, tampered ciphertext, or renamed file)", "voice-note audio I/O error: …".
std::string format_voice_note_error(const VoiceNoteError& error);

struct AudioHeaderFields {
  std::uint64_t frame_count = 0;
  std::uint32_t key_generation = 0;
  std::uint8_t codec = 0;
  friend bool operator==(const AudioHeaderFields&, const AudioHeaderFields&) = default;
};

struct WrittenVoiceAudio {
  std::string file_name;
  std::uint64_t file_size = 0;
  std::uint64_t frame_count = 0;
  std::uint32_t key_generation = 0;
  std::uint8_t codec = 0;
};

// The caller owns the payload; its buffer is wiped when released.
struct DecryptedVoiceAudio {
  crypto::SecretBuffer payload;
  std::uint64_t frame_count = 0;
  std::uint32_t key_generation = 0;
  std::uint8_t codec = 0;
};

// 9..4096 bytes, ending in ".vtaudio" in any letter case, without '/', '\', ".." or NUL.
Result<void, VoiceNoteError> is_valid_voice_note_filename(std::string_view name);

// The data root's folder of voice-note audio files.
inline constexpr std::string_view kVoiceAudioFolderName = "audio";

// Removes the audio files that deleted notes left behind, as a deletion names them. A name that
// is not a voice-note file name is skipped, as is a file that is already gone. How many were
// removed.
std::size_t remove_voice_audio_files(const std::filesystem::path& folder, std::span<const std::string> names);

// Reads exactly the 32 header bytes.
Result<AudioHeaderFields, AudioHeaderError> parse_audio_header(std::span<const std::uint8_t> bytes);

// The 32 header bytes followed by `trailer` (the file name, to form the associated data).
Result<std::vector<std::uint8_t>, AudioHeaderError> encode_audio_header(std::uint64_t frame_count,
                                                                        std::uint32_t key_generation,
                                                                        std::uint8_t codec,
                                                                        std::span<const std::uint8_t> trailer);

// HKDF-SHA256 of the 32-byte master key with the file name as info.
Result<crypto::SecretBuffer, VoiceNoteError> derive_voice_file_key(std::span<const std::uint8_t> master_key,
                                                                   std::string_view name);

// Recorded audio: 16-bit mono samples at 16 kHz, at most 300 seconds.
Result<WrittenVoiceAudio, VoiceNoteError> write_voice_pcm(const std::filesystem::path& folder, std::string_view name,
                                                          std::span<const std::uint8_t> pcm,
                                                          std::span<const std::uint8_t> master_key,
                                                          std::uint32_t key_generation);

Result<WrittenVoiceAudio, VoiceNoteError> write_voice_audio(const std::filesystem::path& folder, std::string_view name,
                                                            std::uint8_t codec, std::uint64_t frame_count,
                                                            std::span<const std::uint8_t> payload,
                                                            std::span<const std::uint8_t> master_key,
                                                            std::uint32_t key_generation);

// Opens the file without following links and reads it only when what was opened is a
// regular file within the size bounds.
Result<DecryptedVoiceAudio, VoiceNoteError> read_voice_audio(const std::filesystem::path& folder,
                                                             std::string_view name,
                                                             std::span<const std::uint8_t> master_key);

// Replaces `destination` through ".vantrel-tmp-" + a random UUID in its folder: written,
// flushed, renamed over it, folder flushed. A failure leaves the old file or the new one.
Result<void, VoiceNoteError> write_file_atomically(const std::filesystem::path& destination,
                                                   std::span<const std::uint8_t> bytes);

}  // namespace vantrel::speech
