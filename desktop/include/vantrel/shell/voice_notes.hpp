#pragma once
// Recording voice notes and playing them back: where a note's audio goes and under which name,
// the key it is written with, how a finished recording becomes a note, and stored audio as a
// WAV data URI for the UI. The key, the samples, the WAV bytes and the URI's text each live in
// a buffer that is wiped before it is released.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vantrel/common/crypto.hpp"
#include "vantrel/common/result.hpp"
#include "vantrel/records/speech.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/speech/voice_audio.hpp"

namespace vantrel::shell {

inline constexpr std::string_view kNoVoiceAudio = "Note does not contain voice audio";
inline constexpr std::string_view kUnplayableVoiceAudio = "This voice note uses AAC-LC audio, which cannot be played here.";
inline constexpr std::string_view kWavSizeLimit = "Voice note exceeds WAV size limit";
inline constexpr std::string_view kWavDataUriPrefix = "data:audio/wav;base64,";
// Every audio file is written under this generation of the voice-note master key.
inline constexpr std::uint32_t kVoiceKeyGeneration = 1;

// "audio" in the data root.
std::filesystem::path voice_audio_folder(const std::filesystem::path& data_root);
// "voice_" + a fresh random UUID + ".vtaudio": never reused, also when a note's audio is replaced.
std::string new_voice_audio_filename();

std::string voice_note_error_text(const speech::VoiceNoteError& error);

// The 44-byte header of 16 kHz mono 16-bit PCM of `pcm_bytes` bytes, little-endian; the RIFF
// size saturates at 4294967295.
std::array<std::uint8_t, 44> wav_header(std::uint32_t pcm_bytes);
// "data:audio/wav;base64," + the Base64 of the header and the PCM. Other codecs and PCM of
// 4294967296 bytes or more are refused with their texts.
Result<crypto::SecretBuffer, std::string> wav_data_uri_from_audio(const speech::DecryptedVoiceAudio& audio);

// start_voice_recording: refused while locked; needs no archive.
Result<void, std::string> handle_start_voice_recording(DesktopAppState& state);

// stop_voice_recording: refused while locked or without an archive, and then the recording
// goes on. Otherwise the recording is stopped and written encrypted, transcribed (a failure
// leaves no transcription) and stored: `replace_note_id` gets the new audio and its old file
// is removed when that name is a valid one; without it a new note is created, linked in the
// same write to the frame `filename` names unless that is blank. A note to replace that is no
// longer there fails the stop, and its new file goes; any other failed store leaves the new
// audio file without a note.
Result<records::VoiceNoteRecordingResult, std::string> handle_stop_voice_recording(
    DesktopAppState& state, const std::optional<std::string>& filename, std::optional<std::int64_t> replace_note_id);

// read_voice_note_wav_data_uri: the note's audio as a WAV data URI.
Result<crypto::SecretBuffer, std::string> handle_read_voice_note_wav_data_uri(const DesktopAppState& state,
                                                                              std::int64_t note_id);

}  // namespace vantrel::shell
