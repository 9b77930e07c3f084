// The recorder's rules through a scripted audio input: conversion, limits, the start and
// stop protocol, and what reaches the encrypted file.

#include "vantrel/speech/voice_recorder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "vantrel/testing/eventually.hpp"
#include "vantrel/testing/scripted_audio_source.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::speech {
namespace {

using testing::ScriptedAudioSource;
using Script = ScriptedAudioSource::Script;

const std::vector<std::uint8_t> kMasterKey(32, 7);

std::vector<std::int16_t> samples_of(std::span<const float> block, std::uint16_t channels, std::uint32_t rate) {
  return downmix_and_resample(block, channels, rate).samples;
}

TEST(VoiceConversion, DownmixResampleAndLevelFollowTheRules) {
  // Stereo 48 kHz: 480 frames give 160 samples; opposite channels cancel.
  std::vector<float> stereo(960);
  // Each frame averages to (0.5 - 0.5) / 2 = 0. The level is 0 as well, so it is measured after
  // the downmix and not on the separate channels.
  for (std::size_t i = 0; i < stereo.size(); i += 2) {
    stereo[i] = 0.5f;
    stereo[i + 1] = -0.5f;
  }
  const DownmixedBlock mixed = downmix_and_resample(stereo, 2, 48000);
  EXPECT_EQ(mixed.samples.size(), 160u);
  EXPECT_EQ(mixed.level, 0);
  EXPECT_EQ(mixed.samples.front(), 0);

  // The output length is frames * 16000 / rate, rounded down: 441 at 44.1 kHz gives exactly 160,
  // and 1024 at 48 kHz gives 341 from 341.33.
  EXPECT_EQ(samples_of(std::vector<float>(441), 1, 44100).size(), 160u);
  EXPECT_EQ(samples_of(std::vector<float>(1024), 1, 48000).size(), 341u);

  // Doubling the rate reads positions 0, 0.5, 1 and 1.5, which gives 0.25, 0.5, 0.75 and a held
  // 0.75. Times 32767 and rounded, that is 8192, 16384, 24575 and 24575.
  const float a = 0.25f, b = 0.75f;
  EXPECT_EQ(samples_of(std::vector<float>{a, b}, 1, 8000),
            (std::vector<std::int16_t>{8192, 16384, 24575, 24575}))
      << "up-sampling interpolates, then holds the last value";

  // Values are clamped to -1..1 before scaling by 32767, so the lowest sample is -32767 and not
  // -32768. The level is the absolute peak in thousandths, hence 1000 here and 500 for the next
  // block.
  const std::vector<float> direct = {1.0f, -1.0f, 0.5f, 2.0f, -3.0f};
  EXPECT_EQ(samples_of(direct, 1, 16000), (std::vector<std::int16_t>{32767, -32767, 16384, 32767, -32767}));
  EXPECT_EQ(downmix_and_resample(direct, 1, 16000).level, 1000) << "clipped input is full scale";
  EXPECT_EQ(downmix_and_resample(std::vector<float>{0.5f, -0.25f}, 1, 16000).level, 500);

  EXPECT_TRUE(samples_of(std::vector<float>{0.1f}, 2, 16000).empty()) << "fewer values than channels";
  EXPECT_TRUE(samples_of(std::vector<float>{0.1f, 0.1f}, 1, 0).empty()) << "no rate";
  EXPECT_EQ(samples_of(std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 1.0f}, 2, 16000).size(), 2u) << "a partial frame";
  // Converting NaN to an integer is undefined in C++, so it has to become 0 before the cast.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const DownmixedBlock silent = downmix_and_resample(std::vector<float>{nan, nan}, 1, 16000);
  EXPECT_EQ(silent.level, 0) << "NaN never becomes the peak";
  EXPECT_EQ(silent.samples, (std::vector<std::int16_t>{0, 0}));
}

TEST(VoiceConversion, TheBufferStopsAtThreeHundredSeconds) {
  VoiceRecorder::Shared shared;
  const std::vector<float> second(16000, 0.25f);
  // These 299 seconds fill 4,784,000 of the 4,800,000 samples. The next block brings 24,000, of
  // which 16,000 fit and the rest are dropped; its level of 500 still counts.
  for (int i = 0; i < 299; ++i) append_captured_block(shared, 1, 16000, second);
  append_captured_block(shared, 1, 16000, std::vector<float>(24000, 0.5f));
  EXPECT_EQ(shared.samples.size(), kMaxVoiceSamples);
  EXPECT_TRUE(shared.limit_reached.load());
  EXPECT_EQ(shared.level.load(), 500);
  // At full scale this block would raise the level to 1000 if it were not dropped whole.
  append_captured_block(shared, 1, 16000, std::vector<float>(100, 1.0f));
  EXPECT_EQ(shared.samples.size(), kMaxVoiceSamples);
  EXPECT_EQ(shared.level.load(), 500) << "dropped blocks leave the level alone";
}

// A block is 960 values, so 480 stereo frames or 10 ms, and becomes 160 samples after resampling.
// With blocks set to 0 the stream starts but delivers no audio.
Script stereo_script(int blocks) {
  Script script;
  script.config = AudioInputConfig{2, 48000, SampleFormat::F32};
  script.block = testing::block_bytes(std::vector<float>(960, 0.5f));
  script.values_per_block = 960;
  script.blocks = blocks;
  return script;
}

TEST(VoiceRecorder, RecordsStopsAndWritesTheSamples) {
  testing::TempFolder folder;
  auto source = std::make_shared<ScriptedAudioSource>(stereo_script(100));
  VoiceRecorder recorder(source);
  ASSERT_TRUE(recorder.start_voice_capture());
  // The refused second start must not disturb the running recording, whose full sample count is
  // checked below.
  EXPECT_EQ(format_voice_capture_error(recorder.start_voice_capture().error()), "a voice recording is already in progress");
  // Stopping before all 100 blocks have arrived would give fewer than 100 * 160 = 16,000 samples.
  ASSERT_TRUE(testing::eventually([&] { return source->delivered() == 100; }));
  auto result = recorder.stop_voice_capture(folder.path(), "voice_a.vtaudio", kMasterKey, 1);
  ASSERT_TRUE(result) << format_voice_capture_error(result.error());
  EXPECT_EQ(result->sample_count, 16000u);
  EXPECT_DOUBLE_EQ(result->duration_secs, 1.0);
  EXPECT_EQ(result->samples.view()[0], 16384);
  EXPECT_EQ(result->audio.frame_count, 16000u);
  EXPECT_EQ(source->open_streams(), 0) << "the stop released the stream";

  auto read = read_voice_audio(folder.path(), "voice_a.vtaudio", kMasterKey);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->payload.size(), 32000u);
  EXPECT_EQ(format_voice_capture_error(recorder.stop_voice_capture(folder.path(), "voice_b.vtaudio", kMasterKey, 1).error()),
            "no active voice recording to stop");

  // The recorder is reusable, and a second recording starts empty.
  ASSERT_TRUE(recorder.start_voice_capture());
  // The source counts blocks over all its streams, so the second recording ends at 200. Its sample
  // count is again 16,000 and not 32,000, so the buffer was emptied in between.
  ASSERT_TRUE(testing::eventually([&] { return source->delivered() == 200; }));
  auto again = recorder.stop_voice_capture(folder.path(), "voice_c.vtaudio", kMasterKey, 1);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->sample_count, 16000u);
}

TEST(VoiceRecorder, AStopBeforeAnyBlockFailsOnTheEmptyBuffer) {
  testing::TempFolder folder;
  // The empty buffer is refused by the file writer, not by the recorder, so its PCM message
  // arrives wrapped in the encryption error. The recorder must still end up idle.
  VoiceRecorder recorder(std::make_shared<ScriptedAudioSource>(stereo_script(0)));
  ASSERT_TRUE(recorder.start_voice_capture());
  auto stopped = recorder.stop_voice_capture(folder.path(), "voice_a.vtaudio", kMasterKey, 1);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(format_voice_capture_error(stopped.error()),
            "voice audio encryption failed: invalid PCM frame buffer: PCM buffer must be non-empty and 2-byte aligned");
  EXPECT_FALSE(recorder.is_recording());
}

TEST(VoiceRecorder, DiscardDropsTheRecordingAndIsHarmlessWhenIdle) {
  testing::TempFolder folder;
  auto source = std::make_shared<ScriptedAudioSource>(stereo_script(50));
  VoiceRecorder recorder(source);
  recorder.discard_voice_capture();
  ASSERT_TRUE(recorder.start_voice_capture());
  ASSERT_TRUE(testing::eventually([&] { return source->delivered() == 50; }));
  recorder.discard_voice_capture();
  EXPECT_FALSE(recorder.is_recording());
  EXPECT_EQ(source->open_streams(), 0);
  EXPECT_EQ(recorder.stop_voice_capture(folder.path(), "voice_a.vtaudio", kMasterKey, 1).error().kind,
            VoiceCaptureError::Kind::NotRecording);
}

TEST(VoiceRecorder, StartFailuresLeaveTheRecorderIdle) {
  // Each case changes one setting of an otherwise working script, so the error can come from
  // nothing else.
  const auto with = [](auto change) {
    Script script = stereo_script(1);
    change(script);
    return script;
  };
  const struct {
    Script script;
    const char* text;
  } cases[] = {
      {with([](Script& s) { s.has_device = false; }), "no default audio input device available"},
      {with([](Script& s) { s.supports_input = false; }), "audio device configuration failed: Device does not support input"},
      {with([](Script& s) { s.config = std::unexpected(std::string("no config")); }),
       "audio device configuration failed: no config"},
      {with([](Script& s) { s.config = AudioInputConfig{1, 16000, SampleFormat::I24}; }),
       "audio device configuration failed: unsupported microphone sample format: I24"},
      {with([](Script& s) { s.config = AudioInputConfig{1, 16000, SampleFormat::DsdU16}; }),
       "audio device configuration failed: unsupported microphone sample format: DsdU16"},
      {with([](Script& s) { s.open_error = "device busy"; }), "audio capture stream failed: device busy"},
      {with([](Script& s) { s.start_error = "cannot start"; }), "audio capture stream failed: cannot start"},
  };
  for (const auto& c : cases) {
    auto source = std::make_shared<ScriptedAudioSource>(c.script);
    VoiceRecorder recorder(source);
    auto started = recorder.start_voice_capture();
    ASSERT_FALSE(started) << c.text;
    EXPECT_EQ(format_voice_capture_error(started.error()), c.text);
    EXPECT_FALSE(recorder.is_recording());
    // When the start fails after the stream was opened, the recorder still has to release that
    // stream.
    EXPECT_EQ(source->open_streams(), 0) << c.text;
  }
}

TEST(VoiceRecorder, IntegerFormatsAreScaledToFloats) {
  testing::TempFolder folder;
  for (const auto format : {SampleFormat::I16, SampleFormat::U16}) {
    Script script;
    script.config = AudioInputConfig{1, 16000, format};
    // Unsigned samples are centred on 32768, so 16384 lies 16384 below the middle and means the
    // same as -16384 in I16. Both become -0.5 and come out as -16384.
    script.block = format == SampleFormat::I16 ? testing::block_bytes(std::vector<std::int16_t>(160, -16384))
                                               : testing::block_bytes(std::vector<std::uint16_t>(160, 16384));
    script.values_per_block = 160;
    script.blocks = 1;
    auto source = std::make_shared<ScriptedAudioSource>(script);
    VoiceRecorder recorder(source);
    ASSERT_TRUE(recorder.start_voice_capture());
    ASSERT_TRUE(testing::eventually([&] { return source->delivered() == 1; }));
    auto result = recorder.stop_voice_capture(folder.path(), "voice_a.vtaudio", kMasterKey, 1);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->samples.view()[0], -16384) << sample_format_name(format);
    // The level falls back to 0 after the stop, although the recorded block had a peak of half
    // scale.
    EXPECT_EQ(recorder.level(), 0);
  }
}

TEST(VoiceRecorder, AStartThatNeverReportsFailsAfterTheTimeOutAndTheLateStreamIsReleased) {
  Script script = stereo_script(5);
  script.start_hangs = true;
  auto source = std::make_shared<ScriptedAudioSource>(script);
  // The short limit keeps the test from waiting through the normal one.
  VoiceRecorder recorder(source, std::chrono::milliseconds(100));
  auto started = recorder.start_voice_capture();
  ASSERT_FALSE(started);
  EXPECT_EQ(format_voice_capture_error(started.error()),
            "audio capture stream failed: audio capture stream did not start within 10 seconds");
  EXPECT_FALSE(recorder.is_recording());

  // Lets the stuck start finish after the caller has already been told that it failed. The stream
  // that results belongs to nobody, so the thread that started it has to release it; this happens
  // at its own pace, hence the polling below.
  source->finish_hung_starts();
  EXPECT_TRUE(testing::eventually([&] { return source->open_streams() == 0; }))
      << "the late thread releases its stream and ends";
}

}  // namespace
}  // namespace vantrel::speech
