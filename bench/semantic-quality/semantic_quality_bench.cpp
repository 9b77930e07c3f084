// How well the shipped model finds screen text by meaning. Each query of meaning_pairs.tsv has
// one relevant passage that shares no content word with it; the passages sit among 2,400
// generated desktop texts (menus, terminals, chats, logs, mail lists). Everything is embedded
// through the loader and the embedder and ranked by cosine; the same passages go into an
// archive, whose keyword search answers the same queries for comparison. Prints
// "name: value unit" lines; a figure whose operation failed is not printed.
//
//   vantrel-semantic-quality [--model DIR]
//
// DIR (default: the package the build placed next to the programs) holds the model package.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "vantrel/archive/search.hpp"
#include "vantrel/archive/store.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/bench/timing.hpp"
#include "vantrel/semantic/embedder.hpp"
#include "vantrel/semantic/manifest.hpp"

namespace {

using namespace vantrel;
using namespace vantrel::semantic;
using bench::ms_since;
using bench::Timer;
namespace fs = std::filesystem;

constexpr std::size_t kDistractors = 2400;

struct Pair {
  std::string query;
  std::string passage;
};

// Words too common to count as shared content.
const std::set<std::string> kFunctionWords = {"a",   "an",   "the", "of",   "to",  "in",  "on",   "at",  "for",
                                              "and", "or",   "is",  "are",  "be",  "by",  "with", "from", "your",
                                              "you", "it",   "this", "that", "new", "up",  "out",  "as",  "all"};

std::set<std::string> content_words(const std::string& text) {
  std::set<std::string> words;
  std::string word;
  for (const char c : text + " ") {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      if (!kFunctionWords.contains(word)) words.insert(word);
      word.clear();
    }
  }
  return words;
}

// The pairs, or nothing (with the reason on standard error) when the file is missing, malformed
// or a pair shares a content word.
std::optional<std::vector<Pair>> read_pairs(const fs::path& path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return std::nullopt;
  }
  std::vector<Pair> pairs;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.front() == '#') continue;
    const auto tab = line.find('\t');
    if (tab == std::string::npos) {
      std::fprintf(stderr, "no tab in: %s\n", line.c_str());
      return std::nullopt;
    }
    Pair pair{line.substr(0, tab), line.substr(tab + 1)};
    const auto query_words = content_words(pair.query);
    for (const auto& word : content_words(pair.passage)) {
      if (query_words.contains(word)) {
        std::fprintf(stderr, "\"%s\" shares \"%s\" with its passage\n", pair.query.c_str(), word.c_str());
        return std::nullopt;
      }
    }
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

template <std::size_t N>
const char* pick(std::mt19937& rng, const char* const (&pool)[N]) {
  return pool[rng() % N];
}

const char* const kPeople[] = {"Alex", "Sam", "Priya", "Jordan", "Mei", "Lukas", "Fatima", "Noah", "Elena", "Tom"};
const char* const kApps[] = {"Code", "Terminal", "Firefox", "Files", "Writer", "Calc", "Mail", "Chat", "Music", "Notes"};
const char* const kFiles[] = {"main.cpp", "README.md", "notes.txt", "draft-v3.odt", "data.csv", "index.html",
                              "styles.css", "build.log", "photo-0412.jpg", "config.yaml", "slides.odp", "todo.md"};
const char* const kTopics[] = {"release", "roadmap", "design", "parser", "renderer", "sync", "login page", "dashboard",
                               "migration", "pricing", "onboarding", "search", "export", "timeline", "settings"};
const char* const kVerbs[] = {"Fix", "Add", "Remove", "Refactor", "Update", "Rename", "Document", "Test", "Speed up",
                              "Simplify"};
const char* const kThings[] = {"cache", "button", "query", "thread pool", "header", "icon", "tooltip", "font size",
                               "scroll bar", "shortcut", "dialog", "menu", "table", "chart", "tab order"};
const char* const kChat[] = {"sounds good", "on my way", "can you review this", "lunch at noon?", "pushed the fix",
                             "running late, sorry", "see the doc I shared", "great work everyone", "call in 5?",
                             "thanks!", "ship it", "happy friday"};
const char* const kLogs[] = {"connection accepted", "cache miss", "request served in 12 ms", "worker started",
                             "config reloaded", "retrying in 2 s", "session closed", "index rebuilt",
                             "certificate valid", "queue drained"};
const char* const kSites[] = {"Wikipedia", "Hacker News", "The Daily Times", "Recipes Online", "Weather Now",
                              "Travel Guide", "Tech Review", "Sports Live", "Docs", "Forum"};
const char* const kHeadlines[] = {"ten tips for better sleep", "local team wins the cup", "new phone unveiled",
                                  "markets close higher", "storm expected this weekend", "how to bake sourdough",
                                  "best hiking trails", "city plans new park", "review of the latest laptop",
                                  "guide to saving money", "museum opens new wing", "election debate tonight"};

// Desktop-like screen texts, deterministic, each different.
std::vector<std::string> distractors() {
  std::mt19937 rng(20250611);
  std::set<std::string> seen;
  std::vector<std::string> out;
  while (out.size() < kDistractors) {
    std::string text;
    switch (rng() % 8) {
      case 0:
        text = std::string(pick(rng, kApps)) + " - " + pick(rng, kFiles) +
               "  File Edit View Insert Format Tools Help  Line " + std::to_string(rng() % 900 + 1);
        break;
      case 1:
        text = std::string("$ git commit -m \"") + pick(rng, kVerbs) + " " + pick(rng, kThings) + " in " +
               pick(rng, kTopics) + "\"  " + std::to_string(rng() % 20 + 1) + " files changed, " +
               std::to_string(rng() % 400) + " insertions";
        break;
      case 2:
        text = std::string(pick(rng, kPeople)) + ": " + pick(rng, kChat) + "  " + pick(rng, kPeople) + ": " +
               pick(rng, kChat) + "  " + std::to_string(rng() % 12 + 1) + ":" +
               std::to_string(rng() % 50 + 10);
        break;
      case 3:
        text = "[" + std::to_string(rng() % 24) + ":" + std::to_string(rng() % 50 + 10) + ":" +
               std::to_string(rng() % 50 + 10) + "] INFO " + pick(rng, kTopics) + ": " + pick(rng, kLogs) +
               "; " + pick(rng, kLogs);
        break;
      case 4:
        text = std::string(pick(rng, kSites)) + " | " + pick(rng, kHeadlines) + " - " + pick(rng, kHeadlines);
        break;
      case 5:
        text = std::string("Inbox (") + std::to_string(rng() % 300) + ")  " + pick(rng, kPeople) + "  Re: " +
               pick(rng, kTopics) + " " + pick(rng, kThings) + "  " + pick(rng, kPeople) + "  " + pick(rng, kChat);
        break;
      case 6:
        text = std::string("Settings > ") + pick(rng, kTopics) + " > " + pick(rng, kThings) + ": " +
               (rng() % 2 ? "on" : "off") + "  Restore defaults  Apply";
        break;
      default:
        text = std::string(pick(rng, kVerbs)) + " the " + pick(rng, kThings) + " of the " + pick(rng, kTopics) +
               " before the " + pick(rng, kTopics) + " review with " + pick(rng, kPeople);
        break;
    }
    if (seen.insert(text).second) out.push_back(std::move(text));
  }
  return out;
}

float cosine(const Embedding& a, const Embedding& b) { return std::inner_product(a.begin(), a.end(), b.begin(), 0.0F); }

// The package through the loader; a build that pins another tokenizer (a test build) refuses
// it, so then its files are opened with the same tokenizer reader and embedder.
SharedSemanticEmbedder open_package(const fs::path& folder) {
  const std::vector<fs::path> folders{folder};
  if (auto loaded = load_semantic_embedder(folders)) return loaded;
  std::fprintf(stderr, "the loader refused %s (this build pins another tokenizer); opening its files\n",
               folder.c_str());
  auto tokenizer = load_sentencepiece_tokenizer(folder / kTokenizerFileName);
  auto runtime = onnxruntime_environment();
  if (!tokenizer || !runtime) {
    std::fprintf(stderr, "no tokenizer or no ONNX Runtime\n");
    return nullptr;
  }
  auto embedder = OnnxSemanticEmbedder::open(std::move(*tokenizer), *runtime, folder / kEmbedderModelFileName);
  if (!embedder) {
    std::fprintf(stderr, "%s\n", describe_semantic_error(embedder.error()).c_str());
    return nullptr;
  }
  return *embedder;
}

// Meaning hit rates at 5 and 20, and the mean time of one passage's embedding.
bool meaning_figures(const SemanticEmbedder& embedder, const std::vector<Pair>& pairs,
                     const std::vector<std::string>& passages) {
  std::vector<Embedding> vectors;
  vectors.reserve(passages.size());
  const auto start = Timer::now();
  for (const auto& text : passages) {
    auto v = embedder.embed_passage(text);
    if (!v) return false;
    vectors.push_back(*v);
  }
  const double per_passage_ms = ms_since(start) / static_cast<double>(passages.size());
  std::size_t at5 = 0;
  std::size_t at20 = 0;
  for (std::size_t q = 0; q < pairs.size(); ++q) {
    auto query = embedder.embed_query(pairs[q].query);
    if (!query) return false;
    const float relevant = cosine(*query, vectors[q]);
    std::size_t above = 0;  // passages ranked before the relevant one
    for (std::size_t p = 0; p < vectors.size(); ++p) {
      if (p != q && cosine(*query, vectors[p]) >= relevant) ++above;
    }
    at5 += above < 5 ? 1 : 0;
    at20 += above < 20 ? 1 : 0;
  }
  const auto n = static_cast<double>(pairs.size());
  std::printf("meaning_hit_rate_at_5: %.3f ratio\n", static_cast<double>(at5) / n);
  std::printf("meaning_hit_rate_at_20: %.3f ratio\n", static_cast<double>(at20) / n);
  std::printf("embed_passage_ms: %.3f ms\n", per_passage_ms);
  return true;
}

bool keyword_figure(const fs::path& work, const std::vector<Pair>& pairs, const std::vector<std::string>& passages) {
  std::array<std::uint8_t, 32> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 3);
  auto store = archive::create_archive(work / "quality.sqlite", key);
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().display().c_str());
    return false;
  }
  static const std::vector<std::uint8_t> image(64, 7);
  std::vector<std::int64_t> ids;
  for (std::size_t i = 0; i < passages.size(); ++i) {
    const std::string name = "frame-" + std::to_string(i) + ".webp";
    archive::NewSnapshot s;
    s.filename = name;
    s.data = image;
    s.start_time = 1765000000.0 + static_cast<double>(i);
    auto receipt = archive::insert_snapshot(*store, s);
    if (!receipt || !archive::save_ocr_result(*store, receipt->snapshot_id, passages[i], {}, s.start_time + 1.0)) {
      return false;
    }
    ids.push_back(receipt->snapshot_id);
  }
  std::size_t at5 = 0;
  for (std::size_t q = 0; q < pairs.size(); ++q) {
    auto hits = archive::search_archive(*store, pairs[q].query, {}, 5);
    if (!hits) return false;
    at5 += std::ranges::any_of(*hits, [&](const auto& hit) { return hit.snapshot_id == ids[q]; }) ? 1 : 0;
  }
  std::printf("keyword_hit_rate_at_5: %.3f ratio\n", static_cast<double>(at5) / static_cast<double>(pairs.size()));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path model = VANTREL_SHIPPED_SEMANTIC_MODEL_DIR;
  if (argc == 3 && std::string(argv[1]) == "--model") {
    model = argv[2];
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: vantrel-semantic-quality [--model DIR]\n");
    return 2;
  }
  const auto pairs = read_pairs(VANTREL_MEANING_PAIRS);
  if (!pairs) return 1;
  // The relevant passages first, in query order, then the distractors.
  std::vector<std::string> passages;
  for (const auto& pair : *pairs) passages.push_back(pair.passage);
  for (auto& text : distractors()) passages.push_back(std::move(text));
  std::printf("queries: %zu count\n", pairs->size());
  std::printf("passages: %zu count\n", passages.size());

  int failures = 0;
  const auto embedder = open_package(model);
  if (!embedder || !meaning_figures(*embedder, *pairs, passages)) {
    std::fprintf(stderr, "the meaning search failed\n");
    ++failures;
  }
  const char* base = std::getenv("TMPDIR");
  std::string pattern = (fs::path(base && *base ? base : "/tmp") / "vantrel-semantic-quality-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path work = pattern;
  if (!keyword_figure(work, *pairs, passages)) {
    std::fprintf(stderr, "the keyword search failed\n");
    ++failures;
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return failures == 0 ? 0 : 1;
}
