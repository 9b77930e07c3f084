#pragma once
// An audio input with no device behind it: a stream that delivers scripted blocks from its
// own thread, at any rate, channel count, block size and format, or a start that fails or
// never reports.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "vantrel/speech/audio_input.hpp"

namespace vantrel::testing {

class ScriptedAudioSource final : public speech::AudioInputSource {
 public:
  struct Script {
    bool has_device = true;
    bool supports_input = true;
    Result<speech::AudioInputConfig, std::string> config = speech::AudioInputConfig{2, 48000, speech::SampleFormat::F32};
    std::string open_error;   // non-empty: open_stream fails with it
    std::string start_error;  // non-empty: start fails with it
    bool start_hangs = false;  // start blocks until finish_hung_starts(), then succeeds late
    std::vector<std::uint8_t> block;  // the raw bytes of one block, delivered over and over
    std::size_t values_per_block = 0;
    int blocks = 0;  // how many blocks, then silence until release
  };

  explicit ScriptedAudioSource(Script script) : script_(std::move(script)) {}

  std::optional<speech::AudioInputDevice> default_input_device() override {
    if (!script_.has_device) return std::nullopt;
    return speech::AudioInputDevice{script_.supports_input, script_.config};
  }

  Result<std::unique_ptr<speech::AudioInputStream>, std::string> open_stream(const speech::AudioInputConfig&,
                                                                            DataCallback on_data,
                                                                            ErrorCallback on_error) override {
    if (!script_.open_error.empty()) return std::unexpected(script_.open_error);
    return std::make_unique<Stream>(*this, std::move(on_data), std::move(on_error));
  }

  void finish_hung_starts() {
    {
      std::lock_guard lock(hang_mutex_);
      hangs_finished_ = true;
    }
    hang_changed_.notify_all();
  }

  [[nodiscard]] int delivered() const { return delivered_.load(); }
  [[nodiscard]] int open_streams() const { return open_streams_.load(); }

 private:
  class Stream final : public speech::AudioInputStream {
   public:
    Stream(ScriptedAudioSource& source, DataCallback on_data, ErrorCallback on_error)
        : source_(source), on_data_(std::move(on_data)), on_error_(std::move(on_error)) {
      ++source_.open_streams_;
    }
    ~Stream() override {
      {
        std::lock_guard lock(mutex_);
        released_ = true;
      }
      released_changed_.notify_all();
      if (thread_.joinable()) thread_.join();
      --source_.open_streams_;
    }
    Result<void, std::string> start() override {
      const Script& script = source_.script_;
      if (script.start_hangs) {
        std::unique_lock lock(source_.hang_mutex_);
        source_.hang_changed_.wait(lock, [&] { return source_.hangs_finished_; });
      }
      if (!script.start_error.empty()) return std::unexpected(script.start_error);
      thread_ = std::thread([this, &script] {
        on_error_("a stream error the recorder ignores");
        for (int i = 0; i < script.blocks && !is_released(); ++i) {
          on_data_(speech::AudioBlock{script.block.data(), script.values_per_block});
          ++source_.delivered_;
        }
      });
      return {};
    }

   private:
    bool is_released() {
      std::lock_guard lock(mutex_);
      return released_;
    }
    ScriptedAudioSource& source_;
    DataCallback on_data_;
    ErrorCallback on_error_;
    std::mutex mutex_;
    std::condition_variable released_changed_;
    bool released_ = false;
    std::thread thread_;
  };

  Script script_;
  std::mutex hang_mutex_;
  std::condition_variable hang_changed_;
  bool hangs_finished_ = false;
  std::atomic<int> delivered_{0};
  std::atomic<int> open_streams_{0};
};

// The bytes of a block of values of one type.
template <class T>
std::vector<std::uint8_t> block_bytes(const std::vector<T>& values) {
  std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

}  // namespace vantrel::testing
