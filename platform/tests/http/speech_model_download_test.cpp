// A speech model installed from a real local HTTPS server through the program's own client.

#include "vantrel/platform/http.hpp"
#include "vantrel/speech/model_installer.hpp"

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
TEST(SpeechModelDownload, InstallsAModelServedOverHttps) {
  testing::TempFolder site("vantrel-site");
  const fs::path model_dir = site.path() / "models" / "speech" / "whisper-large-v3";
  fs::create_directories(model_dir);
  const std::string model_bytes(70000, 'm');
  std::ofstream(model_dir / "model.onnx", std::ios::binary) << model_bytes;
  std::ofstream(model_dir / "tokens.txt") << "<blk> 0\nhi 5\n";
  const auto sha = [](std::string_view text) { return to_hex(crypto::sha256(text)); };
  std::ofstream(model_dir / "manifest.json")
      << "{\"files\":[{\"filename\":\"model.onnx\",\"url\":\"" << testing::LocalHttpsServer::url("/models/speech/whisper-large-v3/model.onnx")
      << "\",\"sha256\":\"" << sha(model_bytes) << "\",\"size_bytes\":70000},"
      << "{\"filename\":\"tokens.txt\",\"url\":\"" << testing::LocalHttpsServer::url("/models/speech/whisper-large-v3/tokens.txt")
      << "\",\"sha256\":\"" << sha("<blk> 0\nhi 5\n") << "\",\"size_bytes\":13}]}";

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
