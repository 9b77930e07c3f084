#pragma once
// Voice notes from the default microphone: every delivered block is mixed to mono, resampled
// to 16 kHz and kept as 16-bit samples in memory (at most 300 s) until a stop writes them
// encrypted. Sample memory is wiped before it is released.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "vantrel/common/result.hpp"
#include "vantrel/speech/audio_input.hpp"
#include "vantrel/speech/voice_audio.hpp"

namespace vantrel::speech {

inline constexpr std::size_t kMaxVoiceSamples = 4'800'000;  // 300 s at 16 kHz

// A growable list of samples whose every storage is wiped before release, also on growth.
class WipedSamples {
 public:
  WipedSamples() = default;
  WipedSamples(WipedSamples&& other) noexcept;
  WipedSamples& operator=(WipedSamples&& other) noexcept;
  WipedSamples(const WipedSamples&) = delete;
  WipedSamples& operator=(const WipedSamples&) = delete;
  ~WipedSamples();

  void append(std::span<const std::int16_t> samples);
  void clear_and_wipe();  // length 0, storage kept and zeroed
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] std::span<const std::int16_t> view() const { return {data_.get(), size_}; }

 private:
  void wipe_storage();
  std::unique_ptr<std::int16_t[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

struct DownmixedBlock {
  std::vector<std::int16_t> samples;
  std::uint16_t level = 0;
};

DownmixedBlock downmix_and_resample(std::span<const float> block, std::uint16_t channels, std::uint32_t sample_rate);
std::vector<std::int16_t> f32_to_i16_pcm(std::span<const float> mono);

struct VoiceCaptureError {
  enum class Kind { Encryption, NoInputDevice, DeviceConfig, Stream, AlreadyRecording, NotRecording };
  Kind kind = Kind::Stream;
  VoiceNoteError encryption;  // Encryption
  std::string detail;         // DeviceConfig, Stream
};

// "voice audio encryption failed: …", "no default audio input device available", "audio
// device configuration failed: …", "audio capture stream failed: …", "a voice recording is
// already in progress", "no active voice recording to stop".
std::string format_voice_capture_error(const VoiceCaptureError& error);

struct VoiceCaptureResult {
  WrittenVoiceAudio audio;
  double duration_secs = 0;
  std::uint64_t sample_count = 0;
  WipedSamples samples;  // for transcription; wiped when released
};

// The program's one recorder. Start, stop and discard are serialised by one lock; the
// capture thread "vantrel-voice-capture" owns the input stream while a recording runs.
class VoiceRecorder {
 public:
  explicit VoiceRecorder(std::shared_ptr<AudioInputSource> source,
                         std::chrono::milliseconds start_timeout = std::chrono::seconds(10));
  ~VoiceRecorder();
  VoiceRecorder(const VoiceRecorder&) = delete;
  VoiceRecorder& operator=(const VoiceRecorder&) = delete;

  // Returns once the stream runs, or fails (at the latest after the start time-out).
  Result<void, VoiceCaptureError> start_voice_capture();
  Result<VoiceCaptureResult, VoiceCaptureError> stop_voice_capture(const std::filesystem::path& audio_dir,
                                                                   std::string_view file_name,
                                                                   std::span<const std::uint8_t> master_key,
                                                                   std::uint32_t key_generation);
  // Never fails; does nothing when no recording runs.
  void discard_voice_capture();

  [[nodiscard]] bool is_recording() const { return shared_->recording.load(); }
  [[nodiscard]] std::uint16_t level() const { return shared_->level.load(); }
  // Samples held so far (16 kHz), for a recording's running duration.
  [[nodiscard]] std::size_t recorded_samples() const;

  // What the capture thread and the data callback share with the recorder.
  struct Shared {
    std::mutex samples_mutex;
    WipedSamples samples;
    std::atomic<std::uint16_t> level{0};
    std::atomic<bool> recording{false};
    std::atomic<bool> limit_reached{false};
  };
  // One recording's meeting point of the starter, the capture thread and the data callback.
  struct Capture;

 private:
  void end_capture_thread();

  std::shared_ptr<AudioInputSource> source_;
  std::chrono::milliseconds start_timeout_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::mutex operation_mutex_;  // one start, stop or discard at a time
  std::shared_ptr<Capture> capture_;
};

// The data callback's body: converts one block and appends it within the 300 s limit.
void append_captured_block(VoiceRecorder::Shared& shared, std::uint16_t channels, std::uint32_t sample_rate,
                           std::span<const float> block);

}  // namespace vantrel::speech
