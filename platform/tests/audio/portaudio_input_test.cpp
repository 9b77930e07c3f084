// PortAudio on a machine without a sound card, through ALSA configurations of the test's own:
// one whose only device cannot be opened, and one whose default capture device is ALSA's null
// plugin.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "vantrel/platform/audio_input.hpp"
#include "vantrel/speech/voice_recorder.hpp"
#include "vantrel/testing/eventually.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::platform {
namespace {

// ALSA reads its configuration once per process: each test runs in a process of its own.
void use_alsa_config(const testing::TempFolder& folder, const std::string& text) {
  const auto path = folder.path() / "asound.conf";
  std::ofstream(path) << text;
  setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
}

TEST(PortAudioInput, NoCaptureDeviceMeansNoDefaultInput) {
  testing::TempFolder folder;
  use_alsa_config(folder, "pcm.!default { type hw card 99 }\n");
  speech::VoiceRecorder recorder(make_portaudio_input_source());
  auto started = recorder.start_voice_capture();
  ASSERT_FALSE(started);
  EXPECT_EQ(speech::format_voice_capture_error(started.error()), "no default audio input device available");
}

TEST(PortAudioInput, TheNullDeviceDeliversBlocksUntilStopped) {
  testing::TempFolder folder;
  use_alsa_config(folder, "pcm.!default { type null }\nctl.!default { type hw card 0 }\n");
  auto source = make_portaudio_input_source();
  const auto device = source->default_input_device();
  ASSERT_TRUE(device) << "PortAudio lists the null device";
  ASSERT_TRUE(device->supports_input);
  speech::VoiceRecorder recorder(source);
  ASSERT_TRUE(recorder.start_voice_capture());
  ASSERT_TRUE(testing::eventually([&] { return recorder.recorded_samples() > 0; }, std::chrono::seconds(30)));
  auto stopped = recorder.stop_voice_capture(folder.path(), "voice_null.vtaudio", std::vector<std::uint8_t>(32, 1), 1);
  ASSERT_TRUE(stopped) << speech::format_voice_capture_error(stopped.error());
  EXPECT_GT(stopped->sample_count, 0u);
  EXPECT_EQ(stopped->samples.size(), stopped->sample_count);
}

}  // namespace
}  // namespace vantrel::platform
