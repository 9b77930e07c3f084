#include "vantrel/shell/voice_notes.hpp"

#include <cstring>
#include <system_error>

#include "vantrel/archive/notes.hpp"
#include "vantrel/common/base64.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/common/uuid.hpp"
#include "vantrel/shell/app_lock.hpp"
#include "vantrel/shell/archive_opening.hpp"
#include "vantrel/shell/command_guard.hpp"
#include "vantrel/speech/speech_engine.hpp"
#include "vantrel/speech/voice_recorder.hpp"

namespace vantrel::shell {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMaxWavPcmBytes = 4294967295;
constexpr std::uint32_t kWavSampleRate = 16000;

void put_u32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void put_u16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

// The transcription of a finished recording; a failure is none, never the command's error.
std::optional<std::string> transcribe(const DesktopAppState& state, const speech::WipedSamples& samples,
                                      std::uint64_t now) {
  const std::shared_ptr<speech::SpeechEngine> engine = state.speech_engine.get();
  if (!engine) return std::nullopt;
  auto text = engine->transcribe_pcm(samples.view(), now);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The old audio file of a replaced note goes, when it is another file with a name that may be
// joined to the audio folder; a failure leaves it.
void remove_replaced_audio(const fs::path& folder, const std::optional<std::string>& previous,
                           std::string_view current) {
  if (!previous || *previous == current || !speech::is_valid_voice_note_filename(*previous)) return;
  std::error_code ignored;
  fs::remove(folder / *previous, ignored);
}

}  // namespace

fs::path voice_audio_folder(const fs::path& data_root) { return data_root / "audio"; }

std::string new_voice_audio_filename() { return "voice_" + uuid_v4() + ".vtaudio"; }

std::string voice_note_error_text(const speech::VoiceNoteError& error) {
  return speech::format_voice_note_error(error);
}

std::array<std::uint8_t, 44> wav_header(std::uint32_t pcm_bytes) {
  std::array<std::uint8_t, 44> header{};
  std::uint8_t* h = header.data();
  std::memcpy(h, "RIFF", 4);
  const std::uint64_t riff_size = std::uint64_t{pcm_bytes} + 36;
  put_u32(h + 4, static_cast<std::uint32_t>(std::min(riff_size, kMaxWavPcmBytes)));
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  put_u32(h + 16, 16);
  put_u16(h + 20, 1);  // PCM
  put_u16(h + 22, 1);  // mono
  put_u32(h + 24, kWavSampleRate);
  put_u32(h + 28, kWavSampleRate * 2);
  put_u16(h + 32, 2);
  put_u16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put_u32(h + 40, pcm_bytes);
  return header;
}

Result<crypto::SecretBuffer, std::string> wav_data_uri_from_audio(const speech::DecryptedVoiceAudio& audio) {
  if (audio.codec != speech::kCodecPcm16) return fail(std::string(kUnplayableVoiceAudio));
  const std::span<const std::uint8_t> pcm = audio.payload.span();
  if (pcm.size() > kMaxWavPcmBytes) return fail(std::string(kWavSizeLimit));

  crypto::SecretBuffer wav(44 + pcm.size());
  const auto header = wav_header(static_cast<std::uint32_t>(pcm.size()));
  std::memcpy(wav.data(), header.data(), header.size());
  if (!pcm.empty()) std::memcpy(wav.data() + header.size(), pcm.data(), pcm.size());

  crypto::SecretBuffer uri(kWavDataUriPrefix.size() + base64_encoded_size(wav.size()));
  std::memcpy(uri.data(), kWavDataUriPrefix.data(), kWavDataUriPrefix.size());
  encode_base64_into(wav.span(), uri.span().subspan(kWavDataUriPrefix.size()));
  return uri;
}

Result<void, std::string> handle_start_voice_recording(DesktopAppState& state) {
  if (auto unlocked = refuse_while_app_locked(state); !unlocked) return fail(std::move(unlocked.error()));
  if (auto started = state.voice_recorder->start_voice_capture(); !started) {
    return fail(speech::format_voice_capture_error(started.error()));
  }
  return {};
}

Result<records::VoiceNoteRecordingResult, std::string> handle_stop_voice_recording(
    DesktopAppState& state, const std::optional<std::string>& filename, std::optional<std::int64_t> replace_note_id) {
  auto store = archive_for_command(state);
  if (!store) return fail(std::move(store.error()));
  const fs::path folder = voice_audio_folder(state.data_root.get());
  auto key = load_voice_note_master_key(*state.secret_store);
  if (!key) return fail(std::move(key.error()));
  const std::string audio_filename = new_voice_audio_filename();

  auto captured = state.voice_recorder->stop_voice_capture(folder, audio_filename, key->span(), kVoiceKeyGeneration);
  key->wipe();
  if (!captured) return fail(speech::format_voice_capture_error(captured.error()));

  const double now = state.clock.unix_seconds();
  const std::optional<std::string> transcription =
      transcribe(state, captured->samples, static_cast<std::uint64_t>(now));
  captured->samples.clear_and_wipe();

  records::VoiceNoteRecordingResult result{
      .audio_filename = audio_filename, .duration_secs = captured->duration_secs, .transcription = transcription};
  if (replace_note_id) {
    auto previous =
        archive::replace_note_voice_audio(*store, *replace_note_id, audio_filename, transcription, kVoiceKeyGeneration);
    if (!previous) {
      // The note went while it was recorded: no note will ever name the new file.
      if (previous.error() == archive::ArchiveError::invalid_input(std::string(archive::kNoteNotFound))) {
        speech::remove_voice_audio_files(folder, std::span(&audio_filename, 1));
      }
      return fail(previous.error().display());
    }
    remove_replaced_audio(folder, *previous, audio_filename);
    result.note_id = *replace_note_id;
    return result;
  }
  archive::NewNote note;
  note.audio_filename = audio_filename;
  note.transcription = transcription;
  note.created_at = now;
  note.audio_key_generation = kVoiceKeyGeneration;
  // Linked in the note's own write: a deletion or retention batch between a create and a later
  // link would purge the note as unlinked, and its audio with it.
  if (filename && !trim_white_space(*filename).empty()) note.segment_filename = *filename;
  auto created = archive::create_note(*store, note);
  if (!created) {
    // The note's write was rolled back: nothing will ever name the encrypted audio.
    speech::remove_voice_audio_files(folder, std::span(&audio_filename, 1));
    return fail(created.error().display());
  }
  result.note_id = *created;
  return result;
}

Result<crypto::SecretBuffer, std::string> handle_read_voice_note_wav_data_uri(const DesktopAppState& state,
                                                                              std::int64_t note_id) {
  auto store = archive_for_command(state);
  if (!store) return fail(std::move(store.error()));
  auto audio_filename = archive::get_note_audio_filename(*store, note_id);
  if (!audio_filename) return fail(audio_filename.error().display());
  if (!*audio_filename) return fail(std::string(kNoVoiceAudio));
  const fs::path folder = voice_audio_folder(state.data_root.get());
  auto key = load_voice_note_master_key(*state.secret_store);
  if (!key) return fail(std::move(key.error()));
  auto audio = speech::read_voice_audio(folder, **audio_filename, key->span());
  key->wipe();
  if (!audio) return fail(voice_note_error_text(audio.error()));
  return wav_data_uri_from_audio(*audio);
}

}  // namespace vantrel::shell
