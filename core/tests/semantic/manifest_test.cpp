/*
 * Checks the two steps between a manifest's text and a package that may be used.
 * read_semantic_manifest turns JSON into a record and judges only its form, and
 * verify_semantic_manifest then holds that record against fixed values, a pinned tokenizer digest
 * and the files in a folder. The reading tests vary one valid text through with_value. The
 * verifying tests build a small folder, start from a manifest that fits it and change one thing at
 * a time. They need a test build, because the tokenizer they use must be pinned for as long as
 * each test runs.
 */
#include "vantrel/semantic/manifest.hpp"

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "semantic_package.hpp"
#include "test_support.hpp"
#include "vantrel/common/crypto.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::semantic {
namespace {
using namespace testing;
namespace fs = std::filesystem;

// Only a to f are changed, which is enough for hex digests: "3fa" becomes "3FA".
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string digest_of(std::string_view bytes) { return to_hex(crypto::sha256(bytes)); }

// with_value depends on this layout: one key per line, a colon and one space before the value, and
// a comma only at the end of the line.
const std::string kValidManifest = R"({
  "modelId": "vantrel-semantic-test",
  "dimension": 256,
  "sequenceLength": 128,
  "queryPrefix": "query: ",
  "passagePrefix": "passage: ",
  "bosTokenId": 2,
  "eosTokenId": 1,
  "padTokenId": 0,
  "unkTokenId": 3,
  "sha256": {"tokenizer.model": "aa", "VantrelSemanticEmbedder.onnx": "BB"}
})";

// The manifest with `key`'s value text replaced by `value`.
std::string with_value(std::string_view key, std::string_view value) {
  // The value runs from behind the key to the end of its line, less a comma there: for dimension,
  // "256" is cut out and the comma stays. The last key, sha256, has no comma. The key must be one
  // of the manifest's, because the result of find is used as it is.
  std::string text = kValidManifest;
  const std::string needle = fmt::format("\"{}\": ", key);
  const std::size_t at = text.find(needle) + needle.size();
  std::size_t end = text.find('\n', at);
  if (text[end - 1] == ',') --end;
  return text.replace(at, end - at, value);
}

// The digests come back as pairs in the order of the file and with their letters unchanged, "aa"
// and "BB". Comparing them without regard to case is left to the verification.
TEST(SemanticManifestRead, ReadsEveryField) {
  auto manifest = read_semantic_manifest(kValidManifest);
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
  EXPECT_EQ(manifest->model_id, "vantrel-semantic-test");
  EXPECT_EQ(manifest->dimension, 256u);
  EXPECT_EQ(manifest->sequence_length, 128u);
  EXPECT_EQ(manifest->query_prefix, "query: ");
  EXPECT_EQ(manifest->passage_prefix, "passage: ");
  EXPECT_EQ(manifest->bos_token_id, 2);
  EXPECT_EQ(manifest->eos_token_id, 1);
  EXPECT_EQ(manifest->pad_token_id, 0);
  EXPECT_EQ(manifest->unk_token_id, 3);
  const std::vector<std::pair<std::string, std::string>> digests = {{"tokenizer.model", "aa"},
                                                                    {"VantrelSemanticEmbedder.onnx", "BB"}};
  EXPECT_EQ(manifest->sha256, digests);
}

TEST(SemanticManifestRead, RefusesWhatDoesNotFitTheRecord) {
  std::string without_sha256 = kValidManifest;
  // Cuts from the comma before the key up to the closing brace. Leaving that comma would make the
  // text malformed JSON, and the case would fail for another reason than the missing key.
  without_sha256.erase(without_sha256.find(",\n  \"sha256\""), without_sha256.find("\n}") - without_sha256.find(",\n  \"sha256\""));
  // The numbers lie at the edges of their types: 18446744073709551615 is the largest unsigned
  // 64-bit value and is read, as judging the dimension belongs to the verification. 2147483648 and
  // -2147483649 are each one step outside a signed 32-bit integer. A replacement may also carry a
  // further key behind the value, which is how the extra and the repeated keys get in. Repeats are
  // refused even if both values agree.
  const struct {
    const char* name;
    std::string text;
    const char* error_part;  // nullptr: accepted
  } cases[] = {
      {"an extra key", with_value("modelId", R"("m", "license": "none")"), nullptr},
      {"huge but valid dimension", with_value("dimension", "18446744073709551615"), nullptr},
      {"dimension written as 256.0", with_value("dimension", "256.0"), "`dimension`"},
      {"dimension written as a string", with_value("dimension", R"("256")"), "`dimension`"},
      {"negative sequence length", with_value("sequenceLength", "-1"), "`sequenceLength`"},
      {"token id beyond 32 bits", with_value("bosTokenId", "2147483648"), "`bosTokenId`"},
      {"token id below 32 bits", with_value("padTokenId", "-2147483649"), "`padTokenId`"},
      {"prefix that is a number", with_value("queryPrefix", "1"), "`queryPrefix`"},
      {"model id that is null", with_value("modelId", "null"), "`modelId`"},
      {"digests as an array", with_value("sha256", R"(["aa"])"), "`sha256`"},
      {"digest that is a number", with_value("sha256", R"({"tokenizer.model": 1})"), "tokenizer.model"},
      {"missing key", without_sha256, "`sha256`"},
      {"key given twice", with_value("unkTokenId", R"(3, "unkTokenId": 3)"), "duplicate key"},
      {"file named twice", with_value("sha256", R"({"a": "1", "a": "1"})"), "duplicate key"},
      {"malformed JSON", kValidManifest.substr(0, 40), "line"},
      {"not an object", "[]", "not an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto manifest = read_semantic_manifest(c.text);
    if (!c.error_part) {
      EXPECT_TRUE(manifest.has_value()) << manifest.error().message;
    } else {
      ASSERT_FALSE(manifest.has_value());
      // Only a part is compared, usually the name of the key, so the rest of the wording may
      // change freely.
      EXPECT_NE(manifest.error().message.find(c.error_part), std::string::npos) << manifest.error().message;
    }
  }
}

// Every build pins the tokenizer it ships; only a test build lets a test pin its own instead,
// and only for as long as the pin lives.
TEST(SemanticManifestVerify, TheBuildPinsTheShippedTokenizerAndOnlyATestBuildLetsATestPinItsOwn) {
  const std::string shipped = digest_of(read_text(VANTREL_SHIPPED_SEMANTIC_MODEL_DIR "/tokenizer.model"));
  const std::string test_tokenizer = digest_of(read_text(kTestTokenizer));
  // With equal digests the checks below could not tell which of the two is pinned.
  ASSERT_NE(shipped, test_tokenizer);
  EXPECT_EQ(pinned_tokenizer_sha256(), shipped);
  {
    // The inner block ends the pin's life before the last check, which shows that the shipped
    // digest is back once the pin is destroyed.
    const TestTokenizerPin pin;
#ifdef VANTREL_RELEASE_PINS
    EXPECT_EQ(pinned_tokenizer_sha256(), shipped);
#else
    EXPECT_EQ(pinned_tokenizer_sha256(), test_tokenizer);
#endif
  }
  EXPECT_EQ(pinned_tokenizer_sha256(), shipped);
}

// A package folder with the test tokenizer, pinned, a model file and one further file.
class SemanticPackage : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef VANTREL_RELEASE_PINS
    GTEST_SKIP() << "needs a test build (VANTREL_TEST_BUILD=ON), which pins the test tokenizer";
#endif
    fs::copy_file(kTestTokenizer, dir_.path() / "tokenizer.model");
    // These bytes are no real model. Verification compares digests and does not open a session, so
    // any content will do.
    write_file(dir_.path() / "VantrelSemanticEmbedder.onnx", kModelBytes);
    write_file(dir_.path() / "extra.bin", "further file");
  }
  // A manifest that passes as it is, made anew on each call for the tests to change. Its prefixes
  // "q" and "p" differ from the usual ones and still pass, so prefixes are not part of the
  // verified contract.
  SemanticOnnxManifest manifest() const {
    return SemanticOnnxManifest{
        .model_id = "m", .dimension = 256, .sequence_length = 128, .query_prefix = "q", .passage_prefix = "p",
        .bos_token_id = 2, .eos_token_id = 1, .pad_token_id = 0, .unk_token_id = 3,
        .sha256 = {{"tokenizer.model", pinned_tokenizer_sha256()},
                   {"VantrelSemanticEmbedder.onnx", digest_of(kModelBytes)}}};
  }
  static constexpr std::string_view kModelBytes = "onnx model bytes";
  // Must be alive when manifest() asks for the pinned digest and when the verification does. As a
  // member it covers the whole test.
  const TestTokenizerPin pin_;
  const vantrel::testing::TempFolder dir_{"vantrel-semantic"};
};

TEST_F(SemanticPackage, ChecksInOrderWithTheirTexts) {
  const std::string model_digest = digest_of(kModelBytes);
  const std::string extra_digest = digest_of("further file");
  using Edit = std::function<void(SemanticOnnxManifest&)>;
  // The three helpers return edits that run later, in the loop, so they capture name and digest by
  // copy; references to the parameters would dangle by then.
  auto set_digest = [](std::string name, std::string digest) {
    return [=](SemanticOnnxManifest& m) {
      for (auto& entry : m.sha256) {
        if (entry.first == name) entry.second = digest;
      }
    };
  };
  // Appends behind the two required entries, so those have to pass before a further file can
  // decide the case.
  auto add_entry = [](std::string name, std::string digest) {
    return [=](SemanticOnnxManifest& m) { m.sha256.emplace_back(name, digest); };
  };
  auto drop_entry = [](std::string name) {
    return [=](SemanticOnnxManifest& m) { std::erase_if(m.sha256, [&](const auto& e) { return e.first == name; }); };
  };
  // These three are checked in this order, before the files are compared. A manifest without a
  // tokenizer entry therefore gets the text about the pinned digest, not the one about missing
  // entries.
  const std::string contract = "manifest dimension or special-token contract mismatch";
  const std::string pinned = "manifest tokenizer.model digest does not match pinned SHA-256";
  const std::string required = "manifest missing required tokenizer.model or VantrelSemanticEmbedder.onnx entries";
  // The case of the hex letters counts for the pinned tokenizer digest and not for the other
  // files. Most of the bad names carry the right digest of extra.bin, so the name alone must be
  // what refuses them. The name with a NUL is built with its length, 9 + 1 + 4 = 14, as a plain
  // literal would end at the NUL. An empty name leads to the folder itself, which cannot be read
  // as a file.
  const struct {
    const char* name;
    Edit edit;
    std::string error;  // empty: accepted
  } cases[] = {
      {"the package as built", [](SemanticOnnxManifest&) {}, ""},
      {"dimension 384", [](SemanticOnnxManifest& m) { m.dimension = 384; }, contract},
      {"sequence length 256", [](SemanticOnnxManifest& m) { m.sequence_length = 256; }, contract},
      {"unknown id 0", [](SemanticOnnxManifest& m) { m.unk_token_id = 0; }, contract},
      {"begin id 1", [](SemanticOnnxManifest& m) { m.bos_token_id = 1; }, contract},
      {"end id 2", [](SemanticOnnxManifest& m) { m.eos_token_id = 2; }, contract},
      {"padding id 3", [](SemanticOnnxManifest& m) { m.pad_token_id = 3; }, contract},
      {"contract before the pinned digest", [&](SemanticOnnxManifest& m) {
         // Breaks two rules at once, the dimension and the tokenizer entry, so the text that comes
         // back shows which check is first.
         m.dimension = 1;
         drop_entry("tokenizer.model")(m);
       }, contract},
      {"upper-case tokenizer digest", set_digest("tokenizer.model", upper(pinned_tokenizer_sha256())), pinned},
      {"another tokenizer digest", set_digest("tokenizer.model", model_digest), pinned},
      {"no tokenizer entry", drop_entry("tokenizer.model"), pinned},
      {"no model entry", drop_entry("VantrelSemanticEmbedder.onnx"), required},
      {"upper-case model digest", set_digest("VantrelSemanticEmbedder.onnx", upper(model_digest)), ""},
      {"shortened model digest", set_digest("VantrelSemanticEmbedder.onnx", model_digest.substr(0, 63)),
       "SHA-256 mismatch for VantrelSemanticEmbedder.onnx: expected " + model_digest.substr(0, 63) + ", got " + model_digest},
      {"wrong model digest", set_digest("VantrelSemanticEmbedder.onnx", extra_digest),
       "SHA-256 mismatch for VantrelSemanticEmbedder.onnx: expected " + extra_digest + ", got " + model_digest},
      {"further file with its digest", add_entry("extra.bin", extra_digest), ""},
      {"further file with a wrong digest", add_entry("extra.bin", model_digest),
       "SHA-256 mismatch for extra.bin: expected " + model_digest + ", got " + extra_digest},
      {"name with a parent step", add_entry("..extra.bin", extra_digest), "invalid manifest filename ..extra.bin"},
      {"name with a slash that would match", add_entry("./extra.bin", extra_digest), "invalid manifest filename ./extra.bin"},
      {"name with a backslash", add_entry("sub\\extra.bin", extra_digest), "invalid manifest filename sub\\extra.bin"},
      {"absolute name", add_entry("/etc/hostname", extra_digest), "invalid manifest filename /etc/hostname"},
      {"name with a NUL", add_entry(std::string("extra.bin\0.txt", 14), extra_digest),
       "invalid manifest filename " + std::string("extra.bin\0.txt", 14)},
      {"listed file that is missing", add_entry("absent.bin", extra_digest),
       "missing bundle file absent.bin: No such file or directory"},
      {"empty name reads the folder", add_entry("", extra_digest), "missing bundle file : Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh manifest, so edits do not add up from one to the next.
    SemanticOnnxManifest m = manifest();
    c.edit(m);
    auto verified = verify_semantic_manifest(dir_.path(), m);
    if (c.error.empty()) {
      EXPECT_TRUE(verified.has_value()) << verified.error().message;
    } else {
      ASSERT_FALSE(verified.has_value());
      EXPECT_EQ(verified.error(), (SemanticError{SemanticErrorKind::ManifestVerification, c.error}));
    }
  }
}

TEST_F(SemanticPackage, ContractMismatchReadsNoFile) {
  SemanticOnnxManifest m = manifest();
  m.dimension = 384;
  // The folder does not exist. Had any file been read before the contract was compared, the error
  // would be about a missing bundle file.
  auto verified = verify_semantic_manifest(dir_.path() / "no such folder", m);
  ASSERT_FALSE(verified.has_value());
  EXPECT_EQ(describe_semantic_error(verified.error()),
            "semantic model manifest verification failed: manifest dimension or special-token contract mismatch");
}

// The manifest still lists the model, so the error comes from reading the folder and ends with the
// system's own text for the failure.
TEST_F(SemanticPackage, MissingModelFileNamesIt) {
  fs::remove(dir_.path() / "VantrelSemanticEmbedder.onnx");
  auto verified = verify_semantic_manifest(dir_.path(), manifest());
  ASSERT_FALSE(verified.has_value());
  EXPECT_EQ(verified.error().message, "missing bundle file VantrelSemanticEmbedder.onnx: No such file or directory");
}

TEST_F(SemanticPackage, ListedLinkOrFifoIsRefusedWithoutBlocking) {
  // The link leads to a file that exists and has the listed digest, so following it would make the
  // case pass. The expected text is the system's for ELOOP, which Linux gives when a link is
  // opened with O_NOFOLLOW.
  fs::create_symlink(dir_.path() / "extra.bin", dir_.path() / "linked.bin");
  // Empty when read, so only the file-type check stops it matching the empty digest; a
  // blocking open would wait for a writer forever.
  ASSERT_EQ(::mkfifo((dir_.path() / "pipe.bin").c_str(), 0600), 0);
  const struct {
    const char* name;
    std::string digest;
    std::string error;
  } cases[] = {
      {"linked.bin", digest_of("further file"), "missing bundle file linked.bin: Too many levels of symbolic links"},
      {"pipe.bin", digest_of(""), "missing bundle file pipe.bin: not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SemanticOnnxManifest m = manifest();
    m.sha256.emplace_back(c.name, c.digest);
    auto verified = verify_semantic_manifest(dir_.path(), m);
    ASSERT_FALSE(verified.has_value());
    EXPECT_EQ(verified.error(), (SemanticError{SemanticErrorKind::ManifestVerification, c.error}));
  }
}

TEST_F(SemanticPackage, ChangedFileOnDiskFailsItsDigest) {
  // The manifest keeps the pinned digest, so the pin check passes and the difference is only found
  // when the file itself is hashed. Checking the manifest alone would accept this folder.
  write_file(dir_.path() / "tokenizer.model", "another tokenizer");
  auto verified = verify_semantic_manifest(dir_.path(), manifest());
  ASSERT_FALSE(verified.has_value());
  EXPECT_EQ(verified.error().message, fmt::format("SHA-256 mismatch for tokenizer.model: expected {}, got {}",
                                                  pinned_tokenizer_sha256(), digest_of("another tokenizer")));
}

TEST_F(SemanticPackage, ManifestFileRoundTrip) {
  // A manifest as written to disk reads back and verifies against its folder.
  const std::string text = fmt::format(R"({{"modelId": "m", "dimension": 256, "sequenceLength": 128,
    "queryPrefix": "", "passagePrefix": "", "bosTokenId": 2, "eosTokenId": 1, "padTokenId": 0, "unkTokenId": 3,
    "sha256": {{"tokenizer.model": "{}", "VantrelSemanticEmbedder.onnx": "{}"}}}})",
                                       pinned_tokenizer_sha256(), upper(digest_of(kModelBytes)));
  // In the format string doubled braces stand for single ones. The upper-case model digest and the
  // empty prefixes must come through reading and then be accepted by the verification.
  auto manifest = read_semantic_manifest(text);
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
  EXPECT_TRUE(verify_semantic_manifest(dir_.path(), *manifest).has_value());
}

}  // namespace
}  // namespace vantrel::semantic
