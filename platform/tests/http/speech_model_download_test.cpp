// A speech model downloaded from a real local HTTPS server through the program's own client,
// installed, loaded and run on a voice note.

#include "vantrel/platform/http.hpp"
#include "vantrel/speech/model_installer.hpp"
#include "vantrel/speech/speech_engine.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "vantrel/common/clock.hpp"
#include "vantrel/common/crypto.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/local_https_server.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

#ifndef VANTREL_NO_TRANSPORT_HOOKS
TEST(SpeechModelDownload, AModelServedOverHttpsIsInstalledAndTranscribes) {
  testing::TempFolder site("vantrel-site");
  const fs::path model_dir = site.path() / "models" / "speech" / "whisper-large-v3";
  fs::create_directories(model_dir);
  // A generated model whose token ids are the samples divided by 1000.
  const std::string generate = "/usr/bin/python3 '" VANTREL_SOURCE_DIR "/core/tests/speech/speech_models.py' '" +
                               site.path().string() + "'";
  ASSERT_EQ(std::system(generate.c_str()), 0);
  fs::rename(site.path() / "ids_int64.onnx", model_dir / "model.onnx");
  const std::string model_bytes = testing::file_text(model_dir / "model.onnx");
  const std::string tokens = "<blk> 0\n\xe2\x96\x81hi 5\n";
  std::ofstream(model_dir / "tokens.txt") << tokens;
  const auto sha = [](std::string_view text) { return to_hex(crypto::sha256(text)); };
  std::ofstream(model_dir / "manifest.json")
      << "{\"files\":[{\"filename\":\"model.onnx\",\"url\":\"" << testing::LocalHttpsServer::url("/models/speech/whisper-large-v3/model.onnx")
      << "\",\"sha256\":\"" << sha(model_bytes) << "\",\"size_bytes\":" << model_bytes.size() << "},"
      << "{\"filename\":\"tokens.txt\",\"url\":\"" << testing::LocalHttpsServer::url("/models/speech/whisper-large-v3/tokens.txt")
      << "\",\"sha256\":\"" << sha(tokens) << "\",\"size_bytes\":" << tokens.size() << "}]}";

  testing::LocalHttpsServer server(60, site.path());
  ASSERT_TRUE(server.running());
  testing::TempFolder data;
  auto client = make_https_client(std::make_shared<CurlHttpTransport>());
  speech::SpeechModelDownloads downloads;
  auto answer = speech::fetch_and_install_speech_model(*client, downloads, testing::kServedHost, data.path(),
                                                       speech::SpeechModelId::WhisperLargeV3, system_clock());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(testing::file_text(data.path() / "whisper-large-v3" / "model.onnx"), model_bytes);
  EXPECT_TRUE(speech::read_model_ready_marker(data.path(), speech::SpeechModelId::WhisperLargeV3));

  speech::SpeechEngine engine(data.path(), speech::SpeechModelId::WhisperLargeV3);
  const std::vector<std::int16_t> note = {0, 5000, 5000, 0, 5000};
  auto text = engine.transcribe_pcm(note, 1'750'000'000);
  ASSERT_TRUE(text) << speech::format_speech_error(text.error());
  EXPECT_EQ(*text, "hi hi");

  // Nothing published for another model: the server answers 400 for the unknown path.
  auto missing = speech::fetch_and_install_speech_model(*client, downloads, testing::kServedHost, data.path(),
                                                        speech::SpeechModelId::ParakeetUltra, system_clock());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("is not yet published on download.vantrel.test (HTTP 400)."), std::string::npos)
      << missing.error();
}
#endif

}  // namespace
}  // namespace vantrel::platform
