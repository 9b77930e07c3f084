// The model package the build ships next to the program: its tokenizer is the one every build
// pins, test builds included, so the program loads it, and it finds texts by meaning with no
// word in common.
#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "semantic_package.hpp"
#include "vantrel/semantic/embedder.hpp"
#include "vantrel/semantic/manifest.hpp"
#include "vantrel/semantic/search.hpp"

namespace fs = std::filesystem;
using namespace vantrel::semantic;
using vantrel::semantic::testing::file_sha256;
using vantrel::semantic::testing::open_test_embedder;
using vantrel::semantic::testing::TestTokenizerPin;

namespace {

const fs::path kShipped = VANTREL_SHIPPED_SEMANTIC_MODEL_DIR;

float cosine(const Embedding& a, const Embedding& b) { return std::inner_product(a.begin(), a.end(), b.begin(), 0.0F); }

class ShippedSemanticModel : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_test_embedder(kShipped / kTokenizerFileName, kShipped / kEmbedderModelFileName);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    embedder_ = *opened;
  }
  Embedding query(std::string_view text) const {
    auto v = embedder_->embed_query(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(Embedding{});
  }
  Embedding passage(std::string_view text) const {
    auto v = embedder_->embed_passage(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(Embedding{});
  }
  std::shared_ptr<OnnxSemanticEmbedder> embedder_;
};

}  // namespace

TEST(ShippedSemanticPackage, ItsManifestNamesThePinnedTokenizerAndTheModelTheUiIsTold) {
  const auto manifest = read_semantic_manifest(vantrel::testing::file_text(kShipped / kManifestFileName));
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
  EXPECT_EQ(manifest->model_id, kSemanticModelId);
  const auto tokenizer = std::find_if(manifest->sha256.begin(), manifest->sha256.end(),
                                      [](const auto& entry) { return entry.first == kTokenizerFileName; });
  ASSERT_NE(tokenizer, manifest->sha256.end());
  EXPECT_EQ(tokenizer->second, pinned_tokenizer_sha256());
  EXPECT_EQ(file_sha256(kShipped / kTokenizerFileName), pinned_tokenizer_sha256());
}

TEST(ShippedSemanticPackage, EveryBuildLoadsItUnlessATestPinsItsOwnTokenizer) {
  const std::vector<fs::path> folders{kShipped};
  const auto loaded = load_semantic_embedder(folders);
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->embed_passage("quarterly invoice overdue").has_value());
#ifndef VANTREL_RELEASE_PINS
  const TestTokenizerPin pin;
  EXPECT_EQ(load_semantic_embedder(folders), nullptr);
#endif
}

TEST_F(ShippedSemanticModel, RelatedWordsScoreAboveUnrelatedOnes) {
  struct Case {
    const char* query;
    const char* related;
    const char* unrelated;
  };
  const Case cases[] = {
      {"car", "automobile", "recipe"},
      {"doctor", "physician", "spreadsheet"},
      {"bill", "invoice", "mountain"},
      {"Car", "Automobile", "Recipe"},  // capitalised words have pieces of their own
      {"browser", "web page", "tractor"},  // desktop words
      {"email", "mail", "volcano"},
      {"invoices", "bill", "poem"},  // an inflected word means what its base form does
  };
  for (const auto& c : cases) {
    const auto q = query(c.query);
    EXPECT_GT(cosine(q, passage(c.related)), cosine(q, passage(c.unrelated)) + 0.2F) << c.query;
  }
}

TEST_F(ShippedSemanticModel, FindsAFrameTextByMeaningAlone) {
  const std::vector<std::string> passages{
      "weekly team meeting agenda and notes",       "holiday flight to the island booked",
      "quarterly invoice overdue",                  "database backup finished on the server",
      "chocolate cake recipe with flour and sugar", "music playlist shuffled",
      "new message from the school about sports day", "terminal build output compiling sources",
  };
  const auto q = query("late bill");
  std::vector<float> scores;
  for (const auto& text : passages) scores.push_back(cosine(q, passage(text)));
  const auto best = std::max_element(scores.begin(), scores.end()) - scores.begin();
  EXPECT_EQ(passages[static_cast<std::size_t>(best)], "quarterly invoice overdue");
}

// On the search's own scale: related screen text reaches the minimum chunk score, unrelated text
// and text with no content (numbers, stop words) stay below it, whatever their length, and an
// application's name typed in another letter case reaches the minimum application score.
TEST_F(ShippedSemanticModel, ScoresFitTheSearchsThresholds) {
  struct Case {
    const char* query;
    const char* text;
    bool reaches;
  };
  const Case chunks[] = {
      {"doctor visit", "appointment with the physician at the clinic", true},
      {"bill", "invoice", true},
      {"car", "automobile", true},
      {"late bill", "chocolate cake recipe with flour and sugar", false},
      {"late bill", "terminal build output compiling sources", false},
      {"late bill", "12:30 4 5 6", false},
      {"late bill", "the and of", false},
      {"volcano eruption", "weekly team meeting agenda and notes for the quarterly planning of the roadmap", false},
  };
  for (const auto& c : chunks) {
    EXPECT_EQ(cosine(query(c.query), passage(c.text)) >= kMinChunkScore, c.reaches) << c.query << " / " << c.text;
  }
  const char* const names[][2] = {{"web browser", "Web Browser"}, {"note taker", "Note Taker"},
                                  {"text editor", "Text Editor"}, {"music player", "Music Player"}};
  for (const auto& name : names) {
    EXPECT_GE(cosine(query(name[0]), passage(name[1])), kMinAppScore) << name[0];
  }
}
