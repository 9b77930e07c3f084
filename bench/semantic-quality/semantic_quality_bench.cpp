// How well the shipped model finds screen text by meaning, through the search the window uses.
// Each query of meaning_pairs.tsv has one relevant passage that shares no content word with it;
// the passages sit among 2,400 generated desktop texts (menus, terminals, chats, logs, mail
// lists), each captured in an application. All are stored as frames with their recognised text
// in an archive and indexed as the OCR loop indexes a frame, then searched by the timeline
// search in meaning, smart and exact modes with 500 hits at most: the relevant frame among the
// first five hits, queries answered with nothing (also for the queries of
// unrelated_queries.txt, which no frame answers), and applications found by their name in lower
// case. The ranking alone (cosine over every passage) is printed beside them. Prints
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
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "vantrel/archive/store.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/bench/model_package.hpp"
#include "vantrel/bench/screen_text.hpp"
#include "vantrel/bench/timing.hpp"
#include "vantrel/semantic/embedder.hpp"
#include "vantrel/semantic/indexing.hpp"
#include "vantrel/semantic/manifest.hpp"
#include "vantrel/semantic/search.hpp"
#include "vantrel/semantic/services.hpp"

namespace {

using namespace vantrel;
using namespace vantrel::semantic;
using bench::App;
using bench::content_words;
using bench::FrameText;
using bench::kFrameApps;
using bench::ms_since;
using bench::Pair;
using bench::Timer;
namespace fs = std::filesystem;

constexpr std::size_t kDistractors = 2400;

float cosine(const Embedding& a, const Embedding& b) { return std::inner_product(a.begin(), a.end(), b.begin(), 0.0F); }

void print_ratio(const char* name, std::size_t count, std::size_t total) {
  std::printf("%s: %.3f ratio\n", name, static_cast<double>(count) / static_cast<double>(total));
}

// The ranking alone: where the relevant passage ranks by cosine among all, the relevant score's
// mean, and the mean time of one passage's embedding.
bool ranking_figures(const SemanticEmbedder& embedder, const std::vector<Pair>& pairs,
                     const std::vector<FrameText>& frames) {
  std::vector<Embedding> vectors;
  vectors.reserve(frames.size());
  const auto start = Timer::now();
  for (const auto& frame : frames) {
    auto v = embedder.embed_passage(frame.text);
    if (!v) return false;
    vectors.push_back(*v);
  }
  const double per_passage_ms = ms_since(start) / static_cast<double>(frames.size());
  std::size_t at5 = 0;
  std::size_t at20 = 0;
  double relevant_sum = 0.0;
  for (std::size_t q = 0; q < pairs.size(); ++q) {
    auto query = embedder.embed_query(pairs[q].query);
    if (!query) return false;
    const float relevant = cosine(*query, vectors[q]);
    relevant_sum += relevant;
    std::size_t above = 0;  // passages ranked before the relevant one
    for (std::size_t p = 0; p < vectors.size(); ++p) {
      if (p != q && cosine(*query, vectors[p]) >= relevant) ++above;
    }
    at5 += above < 5 ? 1 : 0;
    at20 += above < 20 ? 1 : 0;
  }
  print_ratio("meaning_hit_rate_at_5", at5, pairs.size());
  print_ratio("meaning_hit_rate_at_20", at20, pairs.size());
  std::printf("meaning_relevant_cosine_mean: %.3f score\n", relevant_sum / static_cast<double>(pairs.size()));
  std::printf("embed_passage_ms: %.3f ms\n", per_passage_ms);
  return true;
}

// An archive holding every frame with its text, indexed as the OCR loop indexes a frame after
// its text was saved (chunks, then the application's name once).
struct IndexedArchive {
  SemanticServices services;
  std::vector<std::int64_t> ids;  // by frame
  std::map<std::int64_t, std::size_t> apps;  // snapshot id to its application
};

std::optional<IndexedArchive> index_frames(const fs::path& work, SharedSemanticEmbedder embedder,
                                           const std::vector<FrameText>& frames) {
  std::array<std::uint8_t, 32> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 3);
  auto store = archive::create_archive(work / "quality.sqlite", key);
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().display().c_str());
    return std::nullopt;
  }
  IndexedArchive out{make_semantic_services(std::move(*store), std::move(embedder)), {}, {}};
  if (!hydrate_vector_index(out.services)) return std::nullopt;
  // Capture times in a shuffled order, so the relevant frames are not all older than the rest:
  // hits come newest first.
  std::vector<std::size_t> order(frames.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  static const std::vector<std::uint8_t> image(64, 7);
  std::set<std::size_t> apps_embedded;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const App& app = kFrameApps[frames[i].app];
    const std::string name = "frame-" + std::to_string(i) + ".webp";
    archive::NewSnapshot s;
    s.filename = name;
    s.data = image;
    s.start_time = 1765000000.0 + static_cast<double>(order[i]) * 10.0;
    s.bundle_id = app.bundle_id;
    s.app_name_at_capture = app.name;
    auto receipt = archive::insert_snapshot(out.services.archive, s);
    if (!receipt) {
      std::fprintf(stderr, "%s\n", receipt.error().display().c_str());
      return std::nullopt;
    }
    const auto regions = bench::word_regions(frames[i].text);
    if (auto saved = archive::save_ocr_result(out.services.archive, receipt->snapshot_id, frames[i].text, regions,
                                              s.start_time + 1.0);
        !saved) {
      std::fprintf(stderr, "%s\n", saved.error().display().c_str());
      return std::nullopt;
    }
    if (auto indexed = index_snapshot_text(out.services, receipt->snapshot_id, regions, frames[i].text); !indexed) {
      std::fprintf(stderr, "%s\n", describe_semantic_error(indexed.error()).c_str());
      return std::nullopt;
    }
    if (apps_embedded.insert(frames[i].app).second) {
      if (auto embedded = embed_app_name(out.services, app.bundle_id, app.name); !embedded) {
        std::fprintf(stderr, "%s\n", describe_semantic_error(embedded.error()).c_str());
        return std::nullopt;
      }
    }
    out.ids.push_back(receipt->snapshot_id);
    out.apps.emplace(receipt->snapshot_id, frames[i].app);
  }
  return out;
}

// The search command's answer to one query, as the window asks for it (500 hits at most).
std::optional<TimelineSearchOutcome> search(const SemanticServices& services, const std::string& query, SearchMode mode) {
  auto outcome = run_timeline_search(services, query, mode, {}, 500);
  if (!outcome) {
    std::fprintf(stderr, "search failed: %s\n", describe_semantic_error(outcome.error()).c_str());
    return std::nullopt;
  }
  return std::move(*outcome);
}

bool among_first_five(const std::vector<TimelineSearchHit>& hits, std::int64_t id) {
  const auto end = hits.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(hits.size(), 5));
  return std::any_of(hits.begin(), end, [&](const TimelineSearchHit& hit) { return hit.snapshot_id == id; });
}

// Meaning and smart searches through the search command's road, for the pairs (whose relevant
// frames are the first ones), the unrelated queries and the applications' names in lower case.
bool search_figures(const IndexedArchive& indexed, const std::vector<Pair>& pairs,
                    const std::vector<std::string>& unrelated) {
  std::size_t found = 0;
  std::size_t empty = 0;
  std::size_t smart_found = 0;
  std::size_t smart_fallback = 0;
  std::size_t keyword_found = 0;
  for (std::size_t q = 0; q < pairs.size(); ++q) {
    auto meaning = search(indexed.services, pairs[q].query, SearchMode::Meaning);
    auto smart = search(indexed.services, pairs[q].query, SearchMode::Smart);
    auto exact = search(indexed.services, pairs[q].query, SearchMode::Exact);
    if (!meaning || !smart || !exact) return false;
    found += among_first_five(meaning->hits, indexed.ids[q]) ? 1 : 0;
    empty += meaning->hits.empty() ? 1 : 0;
    smart_found += among_first_five(smart->hits, indexed.ids[q]) ? 1 : 0;
    smart_fallback += smart->smart_fallback ? 1 : 0;
    keyword_found += among_first_five(exact->hits, indexed.ids[q]) ? 1 : 0;
  }
  print_ratio("meaning_found_at_5", found, pairs.size());
  print_ratio("meaning_empty_rate", empty, pairs.size());
  print_ratio("smart_found_at_5", smart_found, pairs.size());
  print_ratio("smart_fallback_rate", smart_fallback, pairs.size());
  print_ratio("keyword_hit_rate_at_5", keyword_found, pairs.size());

  std::size_t unrelated_empty = 0;
  for (const auto& query : unrelated) {
    auto meaning = search(indexed.services, query, SearchMode::Meaning);
    if (!meaning) return false;
    unrelated_empty += meaning->hits.empty() ? 1 : 0;
  }
  print_ratio("unrelated_empty_rate", unrelated_empty, unrelated.size());

  // An application's name typed in lower case finds that application's frames as such.
  std::size_t app_found = 0;
  for (std::size_t a = 0; a < std::size(kFrameApps); ++a) {
    std::string query = kFrameApps[a].name;
    std::ranges::transform(query, query.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto meaning = search(indexed.services, query, SearchMode::Meaning);
    if (!meaning) return false;
    app_found += std::ranges::any_of(meaning->hits, [&](const TimelineSearchHit& hit) {
                   return indexed.apps.at(hit.snapshot_id) == a &&
                          std::ranges::find(hit.match_sources, "semanticAppName") != hit.match_sources.end();
                 }) ? 1 : 0;
  }
  print_ratio("app_name_found_rate", app_found, std::size(kFrameApps));
  return true;
}

// The unrelated queries, or nothing (with the reason) when one shares a content word with a
// frame's text or an application's name.
std::optional<std::vector<std::string>> read_unrelated(const fs::path& path, const std::vector<FrameText>& frames) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return std::nullopt;
  }
  std::set<std::string> frame_words;
  for (const auto& frame : frames) frame_words.merge(content_words(frame.text));
  for (const App& app : kFrameApps) frame_words.merge(content_words(app.name));
  std::vector<std::string> queries;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.front() == '#') continue;
    for (const auto& word : content_words(line)) {
      if (frame_words.contains(word)) {
        std::fprintf(stderr, "the unrelated query \"%s\" shares \"%s\" with a frame\n", line.c_str(), word.c_str());
        return std::nullopt;
      }
    }
    queries.push_back(std::move(line));
  }
  return queries;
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
  const auto pairs = bench::read_pairs(VANTREL_MEANING_PAIRS);
  if (!pairs) return 1;
  // The relevant passages first, in query order, then the distractors.
  std::vector<FrameText> frames;
  for (std::size_t q = 0; q < pairs->size(); ++q) frames.push_back({(*pairs)[q].passage, q % std::size(kFrameApps)});
  for (auto& frame : bench::desktop_texts(kDistractors)) frames.push_back(std::move(frame));
  const auto unrelated = read_unrelated(VANTREL_UNRELATED_QUERIES, frames);
  if (!unrelated) return 1;
  std::printf("queries: %zu count\n", pairs->size());
  std::printf("unrelated_queries: %zu count\n", unrelated->size());
  std::printf("passages: %zu count\n", frames.size());
  std::printf("min_chunk_score: %.3f score\n", static_cast<double>(kMinChunkScore));
  std::printf("chunk_score_margin: %.3f score\n", static_cast<double>(kChunkScoreMargin));
  std::printf("min_app_score: %.3f score\n", static_cast<double>(kMinAppScore));

  const auto embedder = bench::open_model_package(model);
  if (!embedder) return 1;
  int failures = 0;
  if (!ranking_figures(*embedder, *pairs, frames)) {
    std::fprintf(stderr, "the ranking failed\n");
    ++failures;
  }
  const char* base = std::getenv("TMPDIR");
  std::string pattern = (fs::path(base && *base ? base : "/tmp") / "vantrel-semantic-quality-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path work = pattern;
  {
    const auto start = Timer::now();
    const auto indexed = index_frames(work, embedder, frames);
    if (indexed) std::printf("index_frames_ms: %.0f ms\n", ms_since(start));
    if (!indexed || !search_figures(*indexed, *pairs, *unrelated)) {
      std::fprintf(stderr, "the search failed\n");
      ++failures;
    }
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return failures == 0 ? 0 : 1;
}
