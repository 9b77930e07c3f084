// Voice notes from the scripted microphone to a real archive and back as a WAV data URI: the
// guards that keep a recording going, the note and its frame link written together, replaced
// audio and its old file, playback texts, and the WAV as Python's wave module reads it.
#include "vantrel/shell/voice_notes.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "command_fixture.hpp"
#include "vantrel/archive/notes.hpp"
#include "vantrel/common/base64.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/common/process.hpp"
#include "vantrel/shell/archive_opening.hpp"
#include "vantrel/speech/speech_engine.hpp"
#include "vantrel/testing/eventually.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/scripted_audio_source.hpp"

namespace vantrel::shell {
namespace {

namespace fs = std::filesystem;
using vantrel::testing::ScriptedAudioSource;

constexpr std::size_t kBlockValues = 1600;  // 0.1 s of 16 kHz mono

// One second of 16 kHz mono: a square wave, or silence.
ScriptedAudioSource::Script one_second(float amplitude) {
  std::vector<float> block(kBlockValues);
  // The sign changes every 20 samples, so one period is 40 samples, or 400 Hz at 16 kHz. An
  // amplitude of 0 gives silence through the same path.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = (i / 20) % 2 == 0 ? amplitude : -amplitude;
  ScriptedAudioSource::Script script;
  script.config = speech::AudioInputConfig{1, 16000, speech::SampleFormat::F32};
  script.block = vantrel::testing::block_bytes(block);
  script.values_per_block = block.size();
  // Ten blocks of 1600 values make the 16000 samples that record_one_second waits for.
  script.blocks = 10;
  return script;
}

std::vector<std::uint8_t> decoded_uri(const crypto::SecretBuffer& uri) {
  const std::string_view text = uri.view();
  // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. The
  // function therefore goes on after a mismatch and must cope with any text.
  EXPECT_EQ(text.substr(0, kWavDataUriPrefix.size()), kWavDataUriPrefix);
  // The min keeps substr from throwing when the text is shorter than the prefix; the rest is then
  // empty.
  auto bytes = decode_base64_strict(text.substr(std::min(text.size(), kWavDataUriPrefix.size())));
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or(std::vector<std::uint8_t>{});
}

// Reads four bytes with the lowest first; the caller must make sure that offset + 3 is inside the
// vector. The top byte is widened to unsigned before its shift, since as a plain int a value of
// 128 or more would run into the sign bit.
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// What Python's wave module reads from the file: channels, sample width, rate, frames and the
// SHA-256 of the frames.
std::string read_by_python_wave(const fs::path& wav) {
  // With -c the script is the first argument and the path after it becomes sys.argv[1], so the
  // path needs no quoting inside the script.
  const std::vector<std::string> args{"-c",
                                      "import hashlib, sys, wave\n"
                                      "w = wave.open(sys.argv[1], 'rb')\n"
                                      "frames = w.readframes(w.getnframes())\n"
                                      "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), "
                                      "hashlib.sha256(frames).hexdigest())\n",
                                      wav.string()};
  auto child = ChildProcess::spawn({.program = "/usr/bin/python3", .args = args, .input = ChildStream::Null});
  // The failure is returned as text, so the caller's comparison fails and prints the reason.
  if (!child) return "python3 did not start: " + child.error().message;
  std::string out;
  std::uint8_t buffer[512];
  // Drains the output until it ends or a read fails, and only then waits for the child; a child
  // blocked on a full pipe would never exit.
  for (;;) {
    auto n = read_some(child->output.get(), buffer);
    if (!n || *n == 0) break;
    out.append(reinterpret_cast<const char*>(buffer), *n);
  }
  child->process.wait();
  return out;
}

class VoiceNotes : public testing::ArchiveCommandTest {
 protected:
  // The services share the fixture's microphone, so a derived fixture has to replace microphone_
  // before this runs.
  void configure(ShellServices& services) override { services.audio_input = microphone_; }

  fs::path audio_folder() const { return voice_audio_folder(data_root()); }

  // Starts a recording and waits until its second of audio is in.
  void record_one_second() {
    ASSERT_TRUE(handle_start_voice_recording(*state_).has_value());
    // The start returns while audio is still arriving. A stop before all 16000 samples are in
    // would save a shorter note, and the checks for a duration of 1.0 s and a WAV of 32044 bytes
    // would fail.
    ASSERT_TRUE(vantrel::testing::eventually([&] { return state_->voice_recorder->recorded_samples() >= 16000; },
                                             std::chrono::seconds(30)));
  }

  // Looks through at most 1000 notes and returns nothing for an id that is not among them. Tests
  // that dereference the result directly rely on the note having just been saved.
  std::optional<archive::NoteSummary> note(std::int64_t id) {
    const auto notes = archive::list_notes(store(), 1000);
    EXPECT_TRUE(notes.has_value());
    for (const auto& n : notes.value_or(std::vector<archive::NoteSummary>{})) {
      if (n.id == id) return n;
    }
    return std::nullopt;
  }
  // A set, so listings taken before and after a step compare equal whatever order the folder
  // returns them in. The folder must exist, because the iterator throws otherwise.
  std::set<std::string> audio_files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(audio_folder())) names.insert(entry.path().filename().string());
    return names;
  }
  std::size_t note_count() {
    // A listing that fails counts as zero notes.
    return archive::list_notes(store(), 1000).value_or(std::vector<archive::NoteSummary>{}).size();
  }

  // A note whose audio is `pcm` as the recorder would have written it.
  std::int64_t stored_voice_note(std::span<const std::uint8_t> pcm, std::uint8_t codec = speech::kCodecPcm16) {
    // Works in the order a note needs: load the key, write the encrypted file under a new name,
    // then create the note that points to it. The sample count is the byte count halved, since a
    // PCM16 sample takes two bytes. Returns -1 when the note cannot be created.
    auto key = load_voice_note_master_key(*secrets_);
    EXPECT_TRUE(key.has_value());
    const std::string name = new_voice_audio_filename();
    const auto written =
        speech::write_voice_audio(audio_folder(), name, codec, pcm.size() / 2, pcm, key->span(), kVoiceKeyGeneration);
    EXPECT_TRUE(written.has_value());
    archive::NewNote note;
    note.audio_filename = name;
    note.created_at = 1'750'000'000.0;
    note.audio_key_generation = 1;
    return archive::create_note(store(), note).value_or(-1);
  }

  std::shared_ptr<ScriptedAudioSource> microphone_ = std::make_shared<ScriptedAudioSource>(one_second(0.3f));
};

// One recording runs through three refused stops (locked, no archive, key store unavailable) and
// is checked after each. The same recording is then saved, so a refusal costs the user no audio.
TEST_F(VoiceNotes, AStopRefusedWhileLockedOrWithoutAnArchiveLeavesTheRecordingGoingAndALaterStopSavesIt) {
  record_one_second();
  lock();
  EXPECT_EQ(handle_stop_voice_recording(*state_, std::nullopt, std::nullopt).error(), "App Lock is active");
  EXPECT_TRUE(state_->voice_recorder->is_recording());
  unlock();
  // Holds on to the open store, so that the same archive can be put back for the stop that should
  // succeed.
  const auto open = state_->archive.get();
  close_archive();
  EXPECT_EQ(handle_stop_voice_recording(*state_, std::nullopt, std::nullopt).error(), "Archive is not open");
  EXPECT_TRUE(state_->voice_recorder->is_recording());
  state_->archive.set(open);
  secrets_->script_read(kVoiceKeyService, kVoiceKeyAccount, platform::SecretLookup::Kind::Unavailable,
                        "locked keyring");
  const auto no_key = handle_stop_voice_recording(*state_, std::nullopt, std::nullopt);
  ASSERT_FALSE(no_key.has_value());
  // Only the beginning is compared; what follows the bracket is left open.
  EXPECT_EQ(no_key.error().rfind("voice master key lookup failed closed (", 0), 0u) << no_key.error();
  EXPECT_TRUE(state_->voice_recorder->is_recording());
  // Missing is not the same as Unavailable: with a keyring that answers but holds no key the next
  // stop succeeds, while one that cannot be asked refuses it.
  secrets_->script_read(kVoiceKeyService, kVoiceKeyAccount, platform::SecretLookup::Kind::Missing);

  const auto saved = handle_stop_voice_recording(*state_, std::nullopt, std::nullopt);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_FALSE(state_->voice_recorder->is_recording());
  // The name is "voice_" and a version 4 UUID in lower case: the third group starts with 4 and the
  // fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      saved->audio_filename,
      std::regex("voice_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.vtaudio")))
      << saved->audio_filename;
  EXPECT_TRUE(fs::is_regular_file(audio_folder() / saved->audio_filename));
  EXPECT_DOUBLE_EQ(saved->duration_secs, 1.0);
  EXPECT_EQ(saved->transcription, std::nullopt) << "no speech model is installed";
  const auto stored = note(saved->note_id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->hasAudio);
  EXPECT_EQ(stored->filename, "") << "no frame named: no link";
  EXPECT_DOUBLE_EQ(stored->createdAt, clock_.unix_seconds());

  // The successful stop has used up the recording, so a second one finds nothing to save.
  EXPECT_EQ(handle_stop_voice_recording(*state_, std::nullopt, std::nullopt).error(),
            "no active voice recording to stop");
}

TEST_F(VoiceNotes, StartingIsRefusedWhileLockedAndWhileARecordingRuns) {
  lock();
  EXPECT_EQ(handle_start_voice_recording(*state_).error(), "App Lock is active");
  EXPECT_FALSE(state_->voice_recorder->is_recording());
  unlock();
  close_archive();
  // Started with the archive closed; only the stop needs it, as the refusal in the test above
  // shows.
  ASSERT_TRUE(handle_start_voice_recording(*state_).has_value()) << "a recording needs no archive";
  EXPECT_EQ(handle_start_voice_recording(*state_).error(), "a voice recording is already in progress");
  // Ends the running recording without saving it, as there is no open archive to save it to.
  state_->voice_recorder->discard_voice_capture();
}

class SilentVoiceNotes : public VoiceNotes {
 protected:
  // Runs after the member's initializer, which set the audible script, and before SetUp, so the
  // silent source is in place when the test starts.
  SilentVoiceNotes() { microphone_ = std::make_shared<ScriptedAudioSource>(one_second(0.0f)); }
};

TEST_F(SilentVoiceNotes, ASilentRecordingIsSavedWithTheEnginesSilenceText) {
  record_one_second();
  const auto saved = handle_stop_voice_recording(*state_, std::nullopt, std::nullopt);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  // The text is there without a speech model, so it comes from the silence itself. The audible
  // recording in the first test has no transcription under the same conditions.
  EXPECT_EQ(saved->transcription, std::optional<std::string>(speech::kSilenceText));
  EXPECT_EQ(note(saved->note_id)->transcription, std::optional<std::string>(speech::kSilenceText));
}

TEST_F(VoiceNotes, ANoteStoppedOnAFrameIsCreatedWithItsLinkInOneWrite) {
  store_frame("frame-a.webp");
  record_one_second();
  const auto linked = handle_stop_voice_recording(*state_, std::string("frame-a.webp"), std::nullopt);
  ASSERT_TRUE(linked.has_value()) << linked.error();
  EXPECT_EQ(note(linked->note_id)->filename, "frame-a.webp");

  // While the archive refuses every link, a note that was meant to have one is not created at
  // all: it never exists unlinked, where a deletion or retention batch would purge it.
  bool refusing = false;
  // A TEMP trigger belongs to the connection that creates it, so it has to be made on the write
  // connection, the one that will insert the link. The outcome goes out through `refusing`,
  // because the callback's own result carries no value.
  ASSERT_TRUE(archive::run_on_write_connection(store(), [&](archive::Connection& c) -> archive::ArchiveResult<void> {
                refusing = c.execute_batch(
                                "CREATE TEMP TRIGGER refuse_links BEFORE INSERT ON main.segment_notes "
                                "BEGIN SELECT RAISE(ABORT, 'link refused'); END;")
                               .has_value();
                return {};
              }).has_value());
  ASSERT_TRUE(refusing);
  // Taken after the first, linked note was saved, so any difference later can only come from the
  // refused stop.
  const std::size_t before = note_count();
  const auto files_before = audio_files();
  record_one_second();
  const auto refused = handle_stop_voice_recording(*state_, std::string("frame-a.webp"), std::nullopt);
  ASSERT_FALSE(refused.has_value());
  // Searched for and not compared whole, since the archive may put its own words around the
  // trigger's message.
  EXPECT_NE(refused.error().find("link refused"), std::string::npos) << refused.error();
  EXPECT_EQ(note_count(), before);
  EXPECT_EQ(audio_files(), files_before) << "no encrypted audio is left that no note names";

  // The trigger is still in force here, so these stops could not succeed if they tried to insert a
  // link: a blank name counts as no frame at all, not as a frame with an empty name.
  for (const std::string blank : {"", "   ", "\t\n"}) {
    record_one_second();
    const auto unlinked = handle_stop_voice_recording(*state_, blank, std::nullopt);
    ASSERT_TRUE(unlinked.has_value()) << unlinked.error();
    EXPECT_EQ(note(unlinked->note_id)->filename, "");
  }
}

TEST_F(VoiceNotes, AReplacedNoteKeepsItsIdGetsANewFileAndItsOldFileGoesOnlyWhenItsNameIsValid) {
  record_one_second();
  const auto first = handle_stop_voice_recording(*state_, std::nullopt, std::nullopt);
  ASSERT_TRUE(first.has_value()) << first.error();

  record_one_second();
  // Given both a frame and a note to replace, the stop follows the note. No frame of this name was
  // stored, and the stop succeeds all the same.
  const auto second = handle_stop_voice_recording(*state_, std::string("ignored-frame.webp"), first->note_id);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(second->note_id, first->note_id);
  EXPECT_NE(second->audio_filename, first->audio_filename);
  EXPECT_FALSE(fs::exists(audio_folder() / first->audio_filename));
  EXPECT_TRUE(fs::exists(audio_folder() / second->audio_filename));
  EXPECT_EQ(note(first->note_id)->filename, "") << "a replacement is not linked to a frame";

  // A stored name that may not be joined to the audio folder is never removed.
  const std::string odd = "kept-notes.txt";
  vantrel::testing::put_text(audio_folder() / odd, "not ours to remove");
  // Makes the note point at the text file, so the next replacement sees it as the old audio. Its
  // name does not have the form of a recording's name, and that must protect the file.
  ASSERT_TRUE(archive::replace_note_voice_audio(store(), first->note_id, odd, std::nullopt, 1).has_value());
  record_one_second();
  const auto third = handle_stop_voice_recording(*state_, std::nullopt, first->note_id);
  ASSERT_TRUE(third.has_value()) << third.error();
  EXPECT_TRUE(fs::exists(audio_folder() / odd));
  EXPECT_TRUE(fs::exists(audio_folder() / third->audio_filename));

  // A note deleted while it was re-recorded is not replaced: the stop fails, keeps every note
  // and file it had, and leaves no file that no note names.
  ASSERT_TRUE(archive::delete_note(store(), first->note_id).has_value());
  // Counted after the deletion, so whatever the deletion itself removed is not charged to the
  // failed stop.
  const std::size_t notes_before = note_count();
  const auto files_before = audio_files();
  record_one_second();
  // The id is no longer in the archive. The stop must not fall back to creating a new note, which
  // the unchanged count below would reveal.
  const auto gone = handle_stop_voice_recording(*state_, std::nullopt, first->note_id);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), "invalid query or input: note not found");
  EXPECT_EQ(note_count(), notes_before);
  EXPECT_EQ(audio_files(), files_before);
}

TEST_F(VoiceNotes, OneSecondPlaysAsA32044ByteWavThatPythonsWaveReads) {
  std::vector<std::uint8_t> pcm(32000);
  // The values step by 31 modulo 256 and repeat only after 256 bytes, so swapped, dropped or
  // shifted bytes change the comparison and the hash.
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>(i * 31 + 7);
  const std::int64_t id = stored_voice_note(pcm);

  const auto uri = handle_read_voice_note_wav_data_uri(*state_, id);
  ASSERT_TRUE(uri.has_value()) << uri.error();
  const std::vector<std::uint8_t> wav = decoded_uri(*uri);
  // 16000 samples of two bytes are 32000, and the header adds 44. The size at offset 4 leaves out
  // the first 8 bytes, hence 32036, and the one at offset 40 counts the audio alone.
  ASSERT_EQ(wav.size(), 32044u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(u32_at(wav, 4), 32036u);
  EXPECT_EQ(u32_at(wav, 40), 32000u);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), wav.begin() + 44));

  const fs::path file = home_.path() / "note.wav";
  vantrel::testing::put_file(file, wav);
  // One channel, two bytes per sample, 16000 samples a second and 32000 / 2 = 16000 frames,
  // followed by the hash of the same PCM that went in.
  EXPECT_EQ(read_by_python_wave(file), "1 2 16000 16000 " + to_hex(crypto::sha256(pcm)) + "\n");
}

TEST_F(VoiceNotes, ARecordedNotePlaysBackItsSecond) {
  record_one_second();
  const auto saved = handle_stop_voice_recording(*state_, std::nullopt, std::nullopt);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  const auto uri = handle_read_voice_note_wav_data_uri(*state_, saved->note_id);
  ASSERT_TRUE(uri.has_value()) << uri.error();
  // Only the size is checked, 16000 × 2 + 44: the microphone delivers floats that are stored as
  // 16-bit values, so the bytes are not those of the script.
  EXPECT_EQ(decoded_uri(*uri).size(), 32044u);
}

TEST_F(VoiceNotes, PlaybackAnswersItsTextsForNotesWithoutPlayableAudio) {
  archive::NewNote typed;
  typed.text = "typed";
  typed.created_at = 1'750'000'000.0;
  const auto text_note = archive::create_note(store(), typed);
  ASSERT_TRUE(text_note.has_value());
  // The content does not matter, because the refusal expected below goes by the codec stored with
  // the audio.
  const std::vector<std::uint8_t> packets(64, 0x21);
  const std::int64_t aac = stored_voice_note(packets, speech::kCodecAac);
  const std::int64_t tampered = stored_voice_note(std::vector<std::uint8_t>(3200, 1));
  const auto name = archive::get_note_audio_filename(store(), tampered);
  // Two layers: the query itself may fail, and a note without audio has no name. Both must hold
  // before the name is used.
  ASSERT_TRUE(name.has_value() && name->has_value());
  auto bytes = vantrel::testing::file_bytes(audio_folder() / **name);
  // A single flipped bit at the end of the file is enough for the authentication to fail, and the
  // error is returned in place of any audio.
  bytes.back() ^= 1;
  vantrel::testing::put_file(audio_folder() / **name, bytes);

  EXPECT_EQ(handle_read_voice_note_wav_data_uri(*state_, *text_note).error(), "Note does not contain voice audio");
  // An id that no note has gets the same text as a note without audio, so the caller cannot tell
  // the two apart.
  EXPECT_EQ(handle_read_voice_note_wav_data_uri(*state_, 987654).error(), "Note does not contain voice audio");
  EXPECT_EQ(handle_read_voice_note_wav_data_uri(*state_, aac).error(),
            "This voice note uses AAC-LC audio, which cannot be played here.");
  EXPECT_EQ(handle_read_voice_note_wav_data_uri(*state_, tampered).error(),
            "AES-256-GCM authentication failed (wrong key, tampered ciphertext, or renamed file)");
  lock();
  // The AAC note has an error of its own, so getting the lock text, and later the archive text,
  // shows that both guards come before the note is read.
  EXPECT_EQ(handle_read_voice_note_wav_data_uri(*state_, aac).error(), "App Lock is active");
  unlock();
  close_archive();
  EXPECT_EQ(handle_read_voice_note_wav_data_uri(*state_, aac).error(), "Archive is not open");
}

TEST(WavHeader, SizesAreLittleEndianAndTheRiffSizeSaturates) {
  // The RIFF size is the audio size plus 36. 4294967259 + 36 is exactly 4294967295, the largest
  // 32-bit value; one byte more would wrap to 0 and stays at the maximum instead. The size at
  // offset 40 is written unchanged in every case.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 36}, {32000, 32036}, {4294967259u, 4294967295u}, {4294967260u, 4294967295u}, {4294967295u, 4294967295u}};
  for (const auto& [pcm, riff] : cases) {
    const auto h = wav_header(pcm);
    const std::vector<std::uint8_t> bytes(h.begin(), h.end());
    EXPECT_EQ(u32_at(bytes, 4), riff) << pcm;
    EXPECT_EQ(u32_at(bytes, 40), pcm) << pcm;
  }
  const auto h = wav_header(2);
  const std::vector<std::uint8_t> fixed(h.begin(), h.end());
  EXPECT_EQ(std::string(fixed.begin() + 8, fixed.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32_at(fixed, 16), 16u);
  // Two 16-bit fields are read as one number: the lower half is the format and the upper half the
  // channel count. Offset 32 is checked the same way.
  EXPECT_EQ(u32_at(fixed, 20), 1u | 1u << 16) << "PCM, one channel";
  EXPECT_EQ(u32_at(fixed, 24), 16000u);
  // Bytes per second: 16000 samples of 2 bytes each.
  EXPECT_EQ(u32_at(fixed, 28), 32000u);
  EXPECT_EQ(u32_at(fixed, 32), 2u | 16u << 16) << "block alignment 2, 16 bits";
  EXPECT_EQ(std::string(fixed.begin() + 36, fixed.begin() + 40), "data");
}

}  // namespace
}  // namespace vantrel::shell
