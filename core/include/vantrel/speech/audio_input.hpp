#pragma once
// The little the voice recorder needs of an audio-input library: the default input device,
// its default configuration, and a stream that delivers interleaved blocks to a callback on
// the library's own thread until it is released.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vantrel/common/result.hpp"

namespace vantrel::speech {

enum class SampleFormat { I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64, DsdU8, DsdU16, DsdU32 };

// "I8" … "DsdU32".
std::string_view sample_format_name(SampleFormat format);

struct AudioInputConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::F32;
};

// One delivered block: `count` interleaved values of the stream's format.
struct AudioBlock {
  const void* data = nullptr;
  std::size_t count = 0;
};

class AudioInputStream {
 public:
  virtual ~AudioInputStream() = default;  // releasing the stream stops the microphone
  virtual Result<void, std::string> start() = 0;
};

struct AudioInputDevice {
  bool supports_input = false;
  // The device's default input configuration, or the library's text why it has none.
  Result<AudioInputConfig, std::string> default_config = AudioInputConfig{};
};

class AudioInputSource {
 public:
  using DataCallback = std::function<void(const AudioBlock&)>;
  using ErrorCallback = std::function<void(const std::string&)>;

  virtual ~AudioInputSource() = default;
  virtual std::optional<AudioInputDevice> default_input_device() = 0;
  // A stream for `config` with the library's default buffer size; the callbacks run on the
  // library's delivery thread.
  virtual Result<std::unique_ptr<AudioInputStream>, std::string> open_stream(const AudioInputConfig& config,
                                                                            DataCallback on_data,
                                                                            ErrorCallback on_error) = 0;
};

}  // namespace vantrel::speech
