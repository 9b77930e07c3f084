/*
 * Records the default microphone as 16 kHz mono 16-bit samples and hands the finished recording,
 * with the caller's key, to write_voice_pcm. Starting spawns a thread that opens the stream,
 * reports success or failure, then sleeps until told to release it. While the capture accepts
 * blocks, the stream's callback turns each one into floats, downmixes and resamples it, and
 * appends it to a shared buffer that is overwritten before its memory is released. Start, stop and
 * discard take turns under operation_mutex_, whereas samples_mutex guards the buffer against the
 * callback. Stop and discard join the thread before they touch the samples.
 */
#include "vantrel/speech/voice_recorder.hpp"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <optional>

#include "vantrel/common/crypto.hpp"

namespace vantrel::speech {

namespace {

constexpr std::uint32_t kTargetRate = 16000;

// Full scale maps to 32767 on both sides, so 1.0 gives 32767 and -1.0 gives -32767. The clamp
// comes before the cast because converting an out-of-range float to an integer is undefined
// behaviour, and NaN is caught first because a clamp would let it through.
std::int16_t to_i16(float value) {
  if (std::isnan(value)) return 0;
  const float scaled = std::roundf(value * 32767.0f);
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

// Keeps NaN as NaN, so it can neither become the peak nor a loud sample.
float clamp_unit(float value) {
  if (value < -1.0f) return -1.0f;
  if (value > 1.0f) return 1.0f;
  return value;
}

// The negated comparison sends NaN to 0 along with zero and negative values. The maximum rounds up
// to 2^64 as a double on 64-bit builds, so the test has to be >= to keep that value away from the
// cast.
std::size_t saturating_count(double value) {
  if (!(value > 0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::size_t>::max())) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(value);
}

VoiceCaptureError capture_error(VoiceCaptureError::Kind kind, std::string detail = {}) {
  VoiceCaptureError error;
  error.kind = kind;
  error.detail = std::move(detail);
  return error;
}

// The library's block as floats, by the stream's sample format.
std::optional<std::vector<float>> block_as_floats(SampleFormat format, const AudioBlock& block) {
  // The count covers samples over all channels, not frames or bytes, so the result is still
  // interleaved.
  std::vector<float> out(block.count);
  switch (format) {
    case SampleFormat::F32:
      std::memcpy(out.data(), block.data, block.count * sizeof(float));
      return out;
    case SampleFormat::I16: {
      const auto* values = static_cast<const std::int16_t*>(block.data);
      // Dividing by 32768 maps -32768 to exactly -1.0, while 32767 ends just below 1.0.
      for (std::size_t i = 0; i < block.count; ++i) out[i] = static_cast<float>(values[i]) / 32768.0f;
      return out;
    }
    case SampleFormat::U16: {
      const auto* values = static_cast<const std::uint16_t*>(block.data);
      // Unsigned samples have their silence at 32768: that value becomes 0.0, and 0 becomes -1.0.
      for (std::size_t i = 0; i < block.count; ++i) out[i] = (static_cast<float>(values[i]) - 32768.0f) / 32768.0f;
      return out;
    }
    default: return std::nullopt;
  }
}

// Must list the same formats as the switch in block_as_floats. It is asked before a stream is
// opened, so an unsupported format is reported as an error instead of having its blocks dropped in
// the callback.
bool is_supported_format(SampleFormat format) {
  return format == SampleFormat::F32 || format == SampleFormat::I16 || format == SampleFormat::U16;
}

}  // namespace

std::string_view sample_format_name(SampleFormat format) {
  // Indexed by the enumerator's numeric value, so the order here has to follow SampleFormat, and a
  // new format needs its name at the matching place.
  static constexpr std::string_view names[] = {"I8",  "I16", "I24", "I32", "I64", "U8",    "U16",    "U24",
                                               "U32", "U64", "F32", "F64", "DsdU8", "DsdU16", "DsdU32"};
  return names[static_cast<std::size_t>(format)];
}

// ---- samples that never leave unwiped memory behind

WipedSamples::WipedSamples(WipedSamples&& other) noexcept
    : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)), capacity_(std::exchange(other.capacity_, 0)) {}

// The old buffer is wiped before the assignment of data_ frees it. The source ends up with no
// storage and zero counts, so its own destructor has nothing left to wipe.
WipedSamples& WipedSamples::operator=(WipedSamples&& other) noexcept {
  if (this != &other) {
    wipe_storage();
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

WipedSamples::~WipedSamples() { wipe_storage(); }

void WipedSamples::wipe_storage() {
  // Covers the whole capacity rather than size_, so samples left beyond the current size are
  // overwritten too.
  if (data_) crypto::wipe({reinterpret_cast<std::uint8_t*>(data_.get()), capacity_ * sizeof(std::int16_t)});
}

// The input must not point into this object's own storage, because growing releases that storage
// before the new samples are copied.
void WipedSamples::append(std::span<const std::int16_t> samples) {
  if (size_ + samples.size() > capacity_) {
    // Doubling keeps regrowth rare, and the other two terms cover a large block and the first
    // allocation. With 16000 samples stored in a capacity of 16384, adding 480 needs 16480, so the
    // capacity becomes 32768.
    const std::size_t capacity = std::max({capacity_ * 2, size_ + samples.size(), std::size_t{16384}});
    auto grown = std::make_unique<std::int16_t[]>(capacity);
    if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_ * sizeof(std::int16_t));
    // The copy is complete by now, and the old buffer has to be overwritten before the next line
    // frees it.
    wipe_storage();
    data_ = std::move(grown);
    capacity_ = capacity;
  }
  if (!samples.empty()) std::memcpy(data_.get() + size_, samples.data(), samples.size() * sizeof(std::int16_t));
  size_ += samples.size();
}

// Keeps the allocation, so later appends reuse the zeroed buffer until it is full.
void WipedSamples::clear_and_wipe() {
  wipe_storage();
  size_ = 0;
}

// ---- conversion

std::vector<std::int16_t> f32_to_i16_pcm(std::span<const float> mono) {
  std::vector<std::int16_t> out(mono.size());
  std::transform(mono.begin(), mono.end(), out.begin(), to_i16);
  return out;
}

// Averages the channels of each frame, measures the peak of that mono signal, then resamples by
// linear interpolation. Each block is handled on its own, with no position carried over to the
// next. A zero rate or a block shorter than one frame gives no samples and level 0.
DownmixedBlock downmix_and_resample(std::span<const float> block, std::uint16_t channels, std::uint32_t sample_rate) {
  const std::size_t c = channels == 0 ? 1 : channels;
  if (block.size() < c || sample_rate == 0) return {};
  // Integer division drops an incomplete frame at the end of the block.
  const std::size_t frames = block.size() / c;
  std::vector<float> mono(frames);
  float peak = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0;
    for (std::size_t ch = 0; ch < c; ++ch) sum += block[f * c + ch];
    mono[f] = clamp_unit(sum / static_cast<float>(c));
    if (std::fabs(mono[f]) > peak) peak = std::fabs(mono[f]);
  }
  DownmixedBlock out;
  // The level is the mono peak in thousandths, so 0.5 becomes 500. Channels that cancel each
  // other, such as 0.5 and -0.5, count as silence.
  out.level = static_cast<std::uint16_t>(std::clamp(std::roundf(peak * 1000.0f), 0.0f, 1000.0f));
  if (sample_rate == kTargetRate) {
    out.samples = f32_to_i16_pcm(mono);
    return out;
  }
  const double ratio = sample_rate / static_cast<double>(kTargetRate);
  // At 48000 Hz the ratio is 3, so 480 frames become 160 samples. A single frame would round down
  // to 0, and the minimum of 1 keeps it.
  const std::size_t count = std::max<std::size_t>(1, saturating_count(std::round(static_cast<double>(frames) / ratio)));
  const std::size_t last = frames - 1;
  out.samples.resize(count);
  for (std::size_t j = 0; j < count; ++j) {
    const double pos = static_cast<double>(j) * ratio;
    std::size_t i = saturating_count(std::floor(pos));
    std::size_t next = i + 1;
    // Past the final frame both neighbours become that frame, so the weights no longer matter and
    // no index leaves the buffer. Upsampling 4 frames from 8000 Hz gives 8 samples, the last at
    // position 3.5, which repeats frame 3.
    if (i >= last) i = next = last;
    const float frac = static_cast<float>(pos - static_cast<double>(i));
    out.samples[j] = to_i16((1.0f - frac) * mono[i] + frac * mono[next]);
  }
  return out;
}

// Conversion runs before samples_mutex is taken, so readers of the buffer are not held up by it.
// Once the limit is reached, later blocks return at the first line and leave both the level and
// the samples alone.
void append_captured_block(VoiceRecorder::Shared& shared, std::uint16_t channels, std::uint32_t sample_rate,
                           std::span<const float> block) {
  if (shared.limit_reached.load()) return;
  const DownmixedBlock converted = downmix_and_resample(block, channels, sample_rate);
  shared.level.store(converted.level);
  std::lock_guard lock(shared.samples_mutex);
  const std::size_t stored = shared.samples.size();
  if (stored < kMaxVoiceSamples) {
    // The block that crosses the limit is cut to fit, so the buffer ends at exactly
    // kMaxVoiceSamples and the flag is raised in the same call.
    const std::size_t take = std::min(converted.samples.size(), kMaxVoiceSamples - stored);
    shared.samples.append(std::span(converted.samples).first(take));
    if (shared.samples.size() == kMaxVoiceSamples) shared.limit_reached.store(true);
  } else {
    shared.limit_reached.store(true);
  }
}

std::string format_voice_capture_error(const VoiceCaptureError& error) {
  switch (error.kind) {
    case VoiceCaptureError::Kind::Encryption:
      return "voice audio encryption failed: " + format_voice_note_error(error.encryption);
    case VoiceCaptureError::Kind::NoInputDevice: return "no default audio input device available";
    case VoiceCaptureError::Kind::DeviceConfig: return "audio device configuration failed: " + error.detail;
    case VoiceCaptureError::Kind::Stream: return "audio capture stream failed: " + error.detail;
    case VoiceCaptureError::Kind::AlreadyRecording: return "a voice recording is already in progress";
    case VoiceCaptureError::Kind::NotRecording: return "no active voice recording to stop";
  }
  return {};
}

// ---- the recorder

struct VoiceRecorder::Capture {
  // Guards reported, error and stop. The condition variable serves both directions: the thread
  // announces its outcome to the starter, and the starter or end_capture_thread announces stop to
  // the thread.
  std::mutex mutex;
  std::condition_variable changed;
  bool reported = false;                  // the thread said whether the stream runs
  std::optional<VoiceCaptureError> error;  // what went wrong, when it did not
  bool stop = false;                      // the stream is to be released
  // Atomic because the audio callback reads it without taking the mutex.
  std::atomic<bool> accepting{false};     // blocks belong to the current recording
  std::thread thread;
};

namespace {

// Opens and starts the stream; the callback appends while the capture accepts blocks.
Result<std::unique_ptr<AudioInputStream>, VoiceCaptureError> open_started_stream(
    AudioInputSource& source, const std::shared_ptr<VoiceRecorder::Shared>& shared,
    const std::shared_ptr<VoiceRecorder::Capture>& capture);

}  // namespace

VoiceRecorder::VoiceRecorder(std::shared_ptr<AudioInputSource> source, std::chrono::milliseconds start_timeout)
    : source_(std::move(source)), start_timeout_(start_timeout) {}

// Joins a running capture thread and wipes its samples, so destruction may block until the stream
// is released.
VoiceRecorder::~VoiceRecorder() { discard_voice_capture(); }

Result<void, VoiceCaptureError> VoiceRecorder::start_voice_capture() {
  std::lock_guard operation(operation_mutex_);
  // Testing and setting in one step claims the recorder. Every failure path below has to clear the
  // flag again, or later starts would be refused.
  if (shared_->recording.exchange(true)) return fail(capture_error(VoiceCaptureError::Kind::AlreadyRecording));
  {
    std::lock_guard lock(shared_->samples_mutex);
    shared_->samples.clear_and_wipe();
  }
  shared_->level.store(0);
  shared_->limit_reached.store(false);

  auto capture = std::make_shared<Capture>();
  try {
    // The thread holds its own references to the source, the shared state and the capture, so it
    // can outlive this recorder after being detached.
    capture->thread = std::thread([source = source_, shared = shared_, capture] {
      pthread_setname_np(pthread_self(), "voice-capture");
      auto stream = open_started_stream(*source, shared, capture);
      std::unique_lock lock(capture->mutex);
      if (!stream) capture->error = stream.error();
      capture->reported = true;
      capture->changed.notify_all();
      // Waits here after a failed open as well, because the starter sets stop on that path too.
      // Waiting releases the mutex, which lets the starter read the outcome.
      capture->changed.wait(lock, [&] { return capture->stop; });
      capture->accepting.store(false);
      lock.unlock();
      // Done after unlocking, and on the same thread that opened the stream.
      if (stream) stream->reset();  // stops the microphone
    });
  } catch (const std::system_error& error) {
    shared_->recording.store(false);
    return fail(capture_error(VoiceCaptureError::Kind::Stream, error.what()));
  }

  std::unique_lock lock(capture->mutex);
  // The predicate covers a report that arrives before the wait begins, as well as spurious
  // wakeups.
  const bool reported = capture->changed.wait_for(lock, start_timeout_, [&] { return capture->reported; });
  if (!reported) {
    // A device that never answers must not hold the command: the late thread releases its
    // stream as soon as it has one, and ends.
    capture->stop = true;
    capture->accepting.store(false);
    capture->changed.notify_all();
    lock.unlock();
    capture->thread.detach();
    shared_->recording.store(false);
    return fail(capture_error(VoiceCaptureError::Kind::Stream, "audio capture stream did not start within 10 seconds"));
  }
  if (capture->error) {
    VoiceCaptureError error = *capture->error;
    capture->stop = true;
    capture->changed.notify_all();
    // The thread needs this mutex to wake from its wait, so joining with the lock held would
    // deadlock.
    lock.unlock();
    capture->thread.join();
    shared_->recording.store(false);
    return fail(error);
  }
  lock.unlock();
  capture_ = std::move(capture);
  return {};
}

std::size_t VoiceRecorder::recorded_samples() const {
  std::lock_guard lock(shared_->samples_mutex);
  return shared_->samples.size();
}

// Expects the caller to hold operation_mutex_. Moving capture_ out leaves it null, so a repeated
// call does nothing. When join returns, the thread has already released the stream.
void VoiceRecorder::end_capture_thread() {
  std::shared_ptr<Capture> capture = std::move(capture_);
  if (!capture) return;
  {
    std::lock_guard lock(capture->mutex);
    capture->stop = true;
    capture->accepting.store(false);
  }
  capture->changed.notify_all();
  if (capture->thread.joinable()) capture->thread.join();
}

Result<VoiceCaptureResult, VoiceCaptureError> VoiceRecorder::stop_voice_capture(const std::filesystem::path& audio_dir,
                                                                                std::string_view file_name,
                                                                                std::span<const std::uint8_t> master_key,
                                                                                std::uint32_t key_generation) {
  std::lock_guard operation(operation_mutex_);
  if (!shared_->recording.exchange(false)) return fail(capture_error(VoiceCaptureError::Kind::NotRecording));
  end_capture_thread();
  // The limit flag is left as it is and is cleared by the next start.
  shared_->level.store(0);
  WipedSamples samples;
  {
    std::lock_guard lock(shared_->samples_mutex);
    // Moving hands over the storage itself, so no second copy of the audio is made. After this a
    // failed write cannot be retried, as the recorder no longer holds the samples.
    samples = std::move(shared_->samples);
    shared_->samples = WipedSamples();
  }
  crypto::SecretBuffer pcm(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Writes little-endian bytes whatever the host's byte order: -2 is 0xFFFE and is stored as FE,
    // FF.
    const auto value = static_cast<std::uint16_t>(samples.view()[i]);
    pcm.data()[2 * i] = static_cast<std::uint8_t>(value & 0xff);
    pcm.data()[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  auto written = write_voice_pcm(audio_dir, file_name, pcm.span(), master_key, key_generation);
  if (!written) {
    VoiceCaptureError error;
    error.kind = VoiceCaptureError::Kind::Encryption;
    error.encryption = written.error();
    return fail(error);  // the sample list and the byte buffer are wiped as they go
  }
  VoiceCaptureResult result;
  result.audio = *written;
  result.sample_count = samples.size();
  // Samples are at 16 kHz by now, so 48000 of them make 3.0 seconds.
  result.duration_secs = static_cast<double>(samples.size()) / 16000.0;
  result.samples = std::move(samples);
  return result;
}

// Does nothing when no recording is active, which lets the destructor call it unconditionally.
void VoiceRecorder::discard_voice_capture() {
  std::lock_guard operation(operation_mutex_);
  if (!shared_->recording.exchange(false)) return;
  end_capture_thread();
  {
    std::lock_guard lock(shared_->samples_mutex);
    shared_->samples.clear_and_wipe();
  }
  shared_->level.store(0);
}

namespace {

Result<std::unique_ptr<AudioInputStream>, VoiceCaptureError> open_started_stream(
    AudioInputSource& source, const std::shared_ptr<VoiceRecorder::Shared>& shared,
    const std::shared_ptr<VoiceRecorder::Capture>& capture) {
  const auto device = source.default_input_device();
  if (!device) return fail(capture_error(VoiceCaptureError::Kind::NoInputDevice));
  if (!device->supports_input) {
    return fail(capture_error(VoiceCaptureError::Kind::DeviceConfig, "Device does not support input"));
  }
  if (!device->default_config) return fail(capture_error(VoiceCaptureError::Kind::DeviceConfig, device->default_config.error()));
  const AudioInputConfig config = *device->default_config;
  if (!is_supported_format(config.format)) {
    return fail(capture_error(VoiceCaptureError::Kind::DeviceConfig,
                              "unsupported microphone sample format: " + std::string(sample_format_name(config.format))));
  }
  const std::uint16_t channels = config.channels == 0 ? 1 : config.channels;
  // Weak references keep the callback from prolonging the life of either object. A block that
  // arrives after one of them is gone is ignored.
  std::weak_ptr<VoiceRecorder::Shared> weak_shared = shared;
  std::weak_ptr<VoiceRecorder::Capture> weak_capture = capture;
  auto on_data = [weak_shared, weak_capture, channels, config](const AudioBlock& block) {
    const auto capture_now = weak_capture.lock();
    const auto shared_now = weak_shared.lock();
    if (!capture_now || !shared_now || !capture_now->accepting.load()) return;
    if (auto floats = block_as_floats(config.format, block)) {
      append_captured_block(*shared_now, channels, config.sample_rate, *floats);
    }
  };
  auto stream = source.open_stream(config, std::move(on_data), [](const std::string&) {});
  if (!stream) return fail(capture_error(VoiceCaptureError::Kind::Stream, stream.error()));
  // Blocks count from the stream's first delivery, unless the starter has given up already.
  {
    // Checking stop and setting accepting under one lock means that a starter which has timed out
    // cannot have acceptance switched on behind it.
    std::lock_guard lock(capture->mutex);
    if (!capture->stop) capture->accepting.store(true);
  }
  if (auto started = (*stream)->start(); !started) {
    capture->accepting.store(false);
    stream->reset();
    return fail(capture_error(VoiceCaptureError::Kind::Stream, started.error()));
  }
  return std::move(*stream);
}

}  // namespace

}  // namespace vantrel::speech
