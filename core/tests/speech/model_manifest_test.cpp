/*
 * Reads manifest texts and checks what comes out: the list of files for accepted texts, the
 * wording of the error for refused ones. The reader judges form only, so an empty digest, a size
 * of 0 or an empty list passes here and is left to the installation. One valid file entry is
 * shared by the accepting test and by the refusing table, where it stands before a broken entry to
 * show that the error counts its index.
 */
#include <gtest/gtest.h>

#include <string>

#include "vantrel/speech/model_manifest.hpp"

namespace vantrel::speech {
namespace {

// The size is the largest unsigned 64-bit value, so a reader that went through a double or a
// signed integer would not return it intact.
constexpr const char* kFile =
    R"({"filename":"encoder.onnx","url":"https://models.test/e","sha256":"ab12","size_bytes":18446744073709551615})";

// A file may be an object with its keys in any order or an array holding filename, url, sha256 and
// size_bytes in that order. The unknown key "x" may even occur twice, whereas a repeated known key
// is refused further down.
TEST(RemoteModelManifest, ReadsFilesInOrderAndDropsUnknownKeys) {
  const std::string body = std::string(R"( {"extra":{"k":[1,2]},"files":[)") + kFile +
                           R"(,{"size_bytes":0,"sha256":"","url":"u","filename":"tokens.txt",)"
                           R"("signature_ed25519_base64":"c2ln","x":1,"x":2},["v.bin","u2","cd",7]]})" "\n";
  const auto manifest = read_remote_model_manifest(body);
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
  ASSERT_EQ(manifest->files.size(), 3u);
  EXPECT_EQ(manifest->files[0], (RemoteModelFile{"encoder.onnx", "https://models.test/e", "ab12", UINT64_MAX}));
  EXPECT_EQ(manifest->files[1], (RemoteModelFile{"tokens.txt", "u", "", 0}));
  EXPECT_EQ(manifest->files[2], (RemoteModelFile{"v.bin", "u2", "cd", 7}));
}

TEST(RemoteModelManifest, AnEmptyListIsReadForTheInstallationToRefuse) {
  const auto manifest = read_remote_model_manifest(R"({"files":[]})");
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
  EXPECT_TRUE(manifest->files.empty());
}

TEST(RemoteModelManifest, RefusesEveryFaultNamingItsField) {
  const std::string file = kFile;
  struct Case {
    const char* name;
    std::string body;
    std::string names;  // a text the error must contain
  };
  // Sizes must be written as plain integers: 1.0 is refused although its value is whole, and
  // 18446744073709551616 is one past the largest. In the nesting case the outer object and 128
  // arrays make 129 levels.
  const Case cases[] = {
      {"second value after the manifest", R"({"files":[]} {"files":[]})", "line 1"},
      {"trailing text", R"({"files":[]} x)", "line 1"},
      {"files of another case", R"({"Files":[]})", "`files`: missing"},
      {"sha256 of another case",
       R"({"files":[{"filename":"a","url":"u","SHA256":"ab","size_bytes":1}]})", "`sha256`: missing"},
      {"files given twice", R"({"files":[],"files":[]})", "duplicate key \"files\""},
      {"url given twice", R"({"files":[{"filename":"a","url":"u","url":"v","sha256":"ab","size_bytes":1}]})",
       "duplicate key \"url\""},
      {"files null", R"({"files":null})", "`files`"},
      {"files an object", R"({"files":{}})", "`files`"},
      {"a file that is a string", R"({"files":["a"]})", "`files`[0]"},
      {"filename null", R"({"files":[{"filename":null,"url":"u","sha256":"ab","size_bytes":1}]})", "`filename`"},
      {"size negative", R"({"files":[["a","u","ab",-1]]})", "`size_bytes`"},
      {"size with exponent", R"({"files":[["a","u","ab",1.5e6]]})", "`size_bytes`"},
      {"size with fraction", R"({"files":[["a","u","ab",1.0]]})", "`size_bytes`"},
      {"size past 64 bits", R"({"files":[["a","u","ab",18446744073709551616]]})", "`size_bytes`"},
      {"a broken second file", "{\"files\":[" + file + R"(,{"filename":"b"}]})", "`files`[1]: `url`: missing"},
      {"invalid UTF-8", "{\"files\":[[\"\xff\",\"u\",\"ab\",1]]}", "line 1"},
      {"nesting past 128", R"({"files":[],"x":)" + std::string(128, '[') + std::string(128, ']') + "}", "128"},
      {"not an object", "42", "object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto manifest = read_remote_model_manifest(c.body);
    // A case that is wrongly accepted ends the test here, since there would be no error to read;
    // the trace names the case.
    ASSERT_FALSE(manifest.has_value());
    EXPECT_NE(manifest.error().message.find(c.names), std::string::npos) << manifest.error().message;
  }
}

}  // namespace
}  // namespace vantrel::speech
