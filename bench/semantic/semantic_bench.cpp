// Semantic indexing and search costs. Indexing: embedding one passage with a token-table model
// (so the figure is mostly our side of the call: tokenising, tensors, pooling, normalising),
// chunking a dense page, storing a frame's chunks, and what chunks and links cost in archive
// space. Search: a history of N recorded screens (desktop texts and the meaning pairs' passages,
// stored and indexed with the shipped model as the program records them), hydration, the index's
// resident memory, and each search mode as the search command runs it with limit 500. Prints
// "name: value unit" lines; a figure whose operation failed is not printed.
//
//   vantrel-semantic-bench [--work DIR] [--frames N] [--queries FILE] [--model DIR] [--reuse]
//
// DIR (default: a fresh folder under $TMPDIR) receives the generated model and the archives;
// N (default 200000) is the size of the search archive. FILE holds the search queries, one a
// line (default: twenty words and phrases the screens show or not, and every third query of the
// meaning pairs). --model names the model package that indexes and searches the archive
// (default: the one the build placed next to the programs). --reuse searches the search archive a previous run left in DIR instead of
// building it again.
// The searches run three times: on the archive as recording leaves it (its full-text index in
// many segments), on a copy after the program's maintenance pass ("_maintained" figures), and
// on that copy once merge steps have folded the index into one segment ("_merged" figures).

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <sqlcipher/sqlite3.h>

#include "vantrel/archive/store.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/retention/retention.hpp"
#include "vantrel/bench/archive_generator.hpp"
#include "vantrel/bench/model_package.hpp"
#include "vantrel/bench/screen_text.hpp"
#include "vantrel/bench/timing.hpp"
#include "vantrel/semantic/chunking.hpp"
#include "vantrel/semantic/embedder.hpp"
#include "vantrel/semantic/indexing.hpp"
#include "vantrel/semantic/search.hpp"
#include "vantrel/semantic/services.hpp"
#include "vantrel/semantic/storage.hpp"

namespace {

using namespace vantrel;
using namespace vantrel::semantic;
using bench::median_ms;
using bench::ms_since;
using bench::Timer;
namespace fs = std::filesystem;

constexpr std::size_t kFramesPerSizeRun = 6250;  // × 16 chunks = 100,000
constexpr std::size_t kChunksPerFrame = 16;

const char* const kWords[] = {"quarterly", "report", "meeting", "notes", "invoice", "payment", "customer", "review",
                              "deadline", "project", "budget", "release", "settings", "message", "calendar",
                              "download", "presentation", "schedule", "the", "and", "for", "with", "status"};

std::string sentence(std::mt19937& random, int words) {
  std::string text;
  for (int i = 0; i < words; ++i) {
    if (i > 0) text += ' ';
    text += kWords[random() % std::size(kWords)];
  }
  return text;
}

// Collects the outcome of a run of statement calls.
struct DbResultCheck {
  bool ok = true;
  template <class R>
  void operator()(const R& result) {
    ok = ok && result.has_value();
  }
};

// A 1080p page of word regions, about 500 of them: a header, two text columns and a sidebar.
std::vector<ocr::TextRegion> dense_page() {
  std::mt19937 random(5);
  std::vector<ocr::TextRegion> regions;
  const double char_w = 7.0 / 1920.0, line_h = 14.0 / 1080.0, pitch = 20.0 / 1080.0;
  auto add_line = [&](double x, double top, int words) {
    for (int i = 0; i < words; ++i) {
      const std::string word = kWords[random() % std::size(kWords)];
      const double w = static_cast<double>(word.size()) * char_w;
      regions.push_back({word, x, 1.0 - top - line_h, w, line_h});
      x += w + char_w;
    }
  };
  for (int row = 0; row < 40; ++row) {
    const double top = 0.06 + pitch * row;
    add_line(0.02, top, 1);    // sidebar
    add_line(0.15, top, 6);    // left column
    add_line(0.58, top, 5);    // right column
  }
  add_line(0.15, 0.02, 8);     // header
  return regions;
}

// A new archive at `path`, or with `reuse` the one a previous run left there.
std::optional<archive::ArchiveStore> fresh_archive(const fs::path& path, bool reuse = false) {
  std::error_code ec;
  if (!reuse) {
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix, ec);
  }
  std::array<std::uint8_t, 32> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 13 + 5);
  auto store = reuse ? archive::open_archive(path, key) : archive::create_archive(path, key);
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().display().c_str());
    return std::nullopt;
  }
  return std::move(*store);
}

std::optional<std::int64_t> add_frame(const archive::ArchiveStore& store, std::size_t i) {
  static const std::vector<std::uint8_t> data(64, 7);
  const std::string name = "frame-" + std::to_string(i) + ".webp";
  archive::NewSnapshot s;
  s.filename = name;
  s.data = data;
  s.start_time = 1765000000.0 + static_cast<double>(i);
  auto receipt = archive::insert_snapshot(store, s);
  if (!receipt) return std::nullopt;
  return receipt->snapshot_id;
}

// Bytes of the archive's pages in use, after folding the write-ahead log in.
std::optional<double> used_bytes(const archive::ArchiveStore& store) {
  (void)archive::run_on_write_connection(store, [](archive::Connection& c) -> archive::ArchiveResult<void> {
    (void)c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);");
    return {};
  });
  auto stats = archive::get_storage_stats(store);
  if (!stats) return std::nullopt;
  return static_cast<double>((stats->page_count - stats->freelist_count) * stats->page_size);
}

QuantizedVector random_vector(std::mt19937& random) {
  std::normal_distribution<float> normal;
  Embedding e{};
  for (float& v : e) v = normal(random);
  return *quantize_embedding(e);
}

std::vector<SemanticChunk> distinct_chunks(std::size_t frame) {
  std::vector<SemanticChunk> chunks;
  for (std::size_t c = 0; c < kChunksPerFrame; ++c) {
    chunks.push_back(make_semantic_chunk(0, "frame " + std::to_string(frame) + " passage " + std::to_string(c) +
                                                " with the quarterly report and its review notes",
                                         encode_chunk_box(0.1, 0.05 * static_cast<double>(c), 0.4, 0.03)));
  }
  return chunks;
}

// Looks the frame's chunks up and stores them as the indexer does: unknown ones as new chunks.
bool store_frame(const archive::ArchiveStore& store, std::int64_t snapshot_id, const std::vector<SemanticChunk>& chunks,
                 std::mt19937& random) {
  auto known = find_chunk_ids_by_hash(store, archive::ReadLane::Background, chunks, 1);
  if (!known) return false;
  SnapshotChunkWrite write;
  write.snapshot_id = snapshot_id;
  write.model_generation = 1;
  for (const SemanticChunk& chunk : chunks) {
    if (const auto found = known->find(chunk.content_hash); found != known->end()) {
      write.existing_links.push_back({found->second, chunk.bbox});
    } else {
      write.new_chunks.push_back({&chunk, random_vector(random)});
    }
  }
  return index_snapshot_chunks(store, write).has_value();
}

std::shared_ptr<OnnxSemanticEmbedder> embed_figure(const fs::path& work) {
  const std::string command = std::string("/usr/bin/python3 '") + VANTREL_MODEL_SCRIPT + "' make '" + work.string() + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "the model generator failed\n");
    return nullptr;
  }
  auto tokenizer = load_sentencepiece_tokenizer(VANTREL_TEST_TOKENIZER);
  auto runtime = onnxruntime_environment();
  if (!tokenizer || !runtime) {
    std::fprintf(stderr, "no tokenizer or no ONNX Runtime: %s\n", runtime ? "" : runtime.error().c_str());
    return nullptr;
  }
  auto embedder = OnnxSemanticEmbedder::open(std::move(*tokenizer), *runtime, work / "token_table_256.onnx");
  if (!embedder) {
    std::fprintf(stderr, "%s\n", describe_semantic_error(embedder.error()).c_str());
    return nullptr;
  }
  std::mt19937 random(3);
  std::vector<std::string> passages;
  for (int i = 0; i < 64; ++i) passages.push_back(sentence(random, 30));
  for (int i = 0; i < 50; ++i) (void)(*embedder)->embed_passage(passages[0]);
  constexpr int kCalls = 3000;
  const auto start = Timer::now();
  for (int i = 0; i < kCalls; ++i) {
    if (!(*embedder)->embed_passage(passages[static_cast<std::size_t>(i) % passages.size()])) return nullptr;
  }
  std::printf("embed_passage_per_s: %.0f calls/s\n", kCalls / (ms_since(start) / 1000.0));
  return *embedder;
}

void chunk_figure() {
  const auto page = dense_page();
  std::size_t chunks = 0;
  const double ms = median_ms(201, [&] { chunks = build_semantic_chunks(page, "").size(); });
  if (chunks == 0) return;
  std::printf("chunk_frame_regions: %zu regions\n", page.size());
  std::printf("chunk_frame_us: %.1f us\n", ms * 1000.0);
}

bool index_figures(const fs::path& work) {
  auto store = fresh_archive(work / "index.db");
  if (!store) return false;
  std::mt19937 random(9);
  constexpr std::size_t kFrames = 101;
  std::vector<double> fresh_ms, known_ms;
  for (std::size_t i = 0; i < kFrames; ++i) {
    const auto chunks = distinct_chunks(i);
    const auto first = add_frame(*store, 2 * i);
    const auto second = add_frame(*store, 2 * i + 1);
    if (!first || !second) return false;
    auto start = Timer::now();
    if (!store_frame(*store, *first, chunks, random)) return false;
    fresh_ms.push_back(ms_since(start));
    start = Timer::now();
    if (!store_frame(*store, *second, chunks, random)) return false;
    known_ms.push_back(ms_since(start));
  }
  std::printf("index_frame_ms: %.3f ms\n", bench::median(fresh_ms));
  std::printf("index_frame_known_ms: %.3f ms\n", bench::median(known_ms));
  return true;
}

bool size_figures(const fs::path& work) {
  auto store = fresh_archive(work / "size.db");
  if (!store) return false;
  std::vector<std::int64_t> frames;
  for (std::size_t i = 0; i < 2 * kFramesPerSizeRun; ++i) {
    const auto id = add_frame(*store, i);
    if (!id) return false;
    frames.push_back(*id);
  }
  std::mt19937 random(17);
  const auto before = used_bytes(*store);
  for (std::size_t i = 0; i < kFramesPerSizeRun; ++i) {
    if (!store_frame(*store, frames[i], distinct_chunks(i), random)) return false;
  }
  const auto with_chunks = used_bytes(*store);
  // Each further frame shows the 16 texts of an earlier one: links only.
  for (std::size_t i = 0; i < kFramesPerSizeRun; ++i) {
    if (!store_frame(*store, frames[kFramesPerSizeRun + i], distinct_chunks(i), random)) return false;
  }
  const auto with_links = used_bytes(*store);
  if (!before || !with_chunks || !with_links) return false;
  const double count = static_cast<double>(kFramesPerSizeRun * kChunksPerFrame);
  std::printf("stored_bytes_per_chunk: %.1f bytes\n", (*with_chunks - *before) / count);
  std::printf("stored_bytes_per_link: %.1f bytes\n", (*with_links - *with_chunks) / count);
  return true;
}

// Searches a user types: words and phrases the screens show, some often and some rarely, one they
// never show; the benchmark adds every third query of the meaning pairs.
const char* const kKeywordQueries[] = {"thread pool", "Priya", "config.yaml", "cache miss", "sourdough", "git commit",
                                       "Restore defaults", "login page", "invoice", "physician", "boarding pass",
                                       "running late", "insertions", "Hacker News", "tooltip", "renderer",
                                       "supermarket", "quarterly", "thunderstorms", "zeppelin"};

// This process's resident memory, from the kernel's own count.
std::optional<double> resident_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) * 1024.0;
  }
  return std::nullopt;
}

// A recorded history of screens, written as the program writes it: each frame with its image,
// its recognised text and regions, then its chunks through the OCR loop's indexing (embedding
// the chunks not yet stored), the applications' names once each, and a note every 500 frames.
// Frames come in sessions of 40 in one application, whose window shows eight blocks of text;
// each frame replaces one block with the next text of a pool (so screens recur, as they do), and
// the meaning pairs' passages are spread through that pool.
bool build_search_archive(const SemanticServices& services, std::uint64_t frames, const std::vector<bench::Pair>& pairs) {
  constexpr std::size_t kBlocks = 8;
  constexpr std::uint64_t kSessionFrames = 40;
  const std::size_t pool_size = static_cast<std::size_t>(frames / 4) + kBlocks;
  std::vector<bench::FrameText> pool = bench::desktop_texts(pool_size);
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    pool[(p * 7919) % pool.size()] = {pairs[p].passage, p % std::size(bench::kFrameApps)};
  }
  const bench::FrameImages images;
  const double step = bench::kHistorySpan / static_cast<double>(frames);
  bench::Lcg rng{20261219};
  std::vector<std::size_t> shown;  // the pool's texts in the window's blocks, top first
  std::size_t next_text = 0;
  std::set<std::size_t> apps_embedded;
  std::size_t app = 0;
  std::uint64_t links = 0;
  const auto start = Timer::now();
  for (std::uint64_t i = 0; i < frames; ++i) {
    if (i % kSessionFrames == 0) {
      shown.clear();
      while (shown.size() < kBlocks) shown.push_back(next_text++ % pool.size());
      app = pool[shown.front()].app;
    } else {
      shown.erase(shown.begin() + static_cast<std::ptrdiff_t>(rng.next() % kBlocks));
      shown.push_back(next_text++ % pool.size());
    }
    std::string text;
    std::vector<ocr::TextRegion> regions;
    for (std::size_t b = 0; b < shown.size(); ++b) {
      const std::string& block = pool[shown[b]].text;
      if (!text.empty()) text += '\n';
      text += block;
      for (auto& region : bench::word_regions(block, 0.9 - 0.11 * static_cast<double>(b))) regions.push_back(std::move(region));
    }
    const bench::App& shown_app = bench::kFrameApps[app];
    const std::uint32_t variant = rng.next() % 16;
    const std::string name = "frame-" + std::to_string(i) + ".webp";
    const double start_time = bench::kHistoryStart + step * static_cast<double>(i) + rng.unit() * step * 0.5;
    const archive::NewSnapshot s = images.frame(name, start_time, variant, shown_app.bundle_id, shown_app.name);
    auto receipt = archive::insert_snapshot(services.archive, s);
    if (!receipt) {
      std::fprintf(stderr, "%s\n", receipt.error().display().c_str());
      return false;
    }
    if (auto r = archive::save_ocr_result(services.archive, receipt->snapshot_id, text, regions, s.start_time + 5.0); !r) {
      std::fprintf(stderr, "%s\n", r.error().display().c_str());
      return false;
    }
    auto indexed = index_snapshot_text(services, receipt->snapshot_id, regions, text);
    if (!indexed) {
      std::fprintf(stderr, "%s\n", describe_semantic_error(indexed.error()).c_str());
      return false;
    }
    links += *indexed;
    if (apps_embedded.insert(app).second) {
      if (auto r = embed_app_name(services, shown_app.bundle_id, shown_app.name); !r) {
        std::fprintf(stderr, "%s\n", describe_semantic_error(r.error()).c_str());
        return false;
      }
    }
    if (i % 500 == 250) {
      archive::NewNote note;
      note.text = pool[shown.back()].text;
      note.created_at = s.start_time;
      note.segment_filename = name;
      (void)archive::create_note(services.archive, note);
    }
  }
  std::printf("build_frame_ms: %.3f ms (frame, text and chunks, as recorded)\n",
              ms_since(start) / static_cast<double>(frames));
  std::printf("chunk_links_per_frame: %.1f links\n", static_cast<double>(links) / static_cast<double>(frames));
  (void)archive::run_on_write_connection(services.archive, [](archive::Connection& c) -> archive::ArchiveResult<void> {
    (void)c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);");
    return {};
  });
  return true;
}

// The full-text index's segments (each a separate b-tree every term list is read from).
std::optional<std::int64_t> fts_segments(const archive::ArchiveStore& store) {
  std::optional<std::int64_t> segments;
  (void)archive::run_on_write_connection(store, [&](archive::Connection& c) -> archive::ArchiveResult<void> {
    if (auto n = c.query_int("SELECT COUNT(DISTINCT segid) FROM fts_ocr_idx")) segments = *n;
    return {};
  });
  return segments;
}

bool segment_figure(const archive::ArchiveStore& store, const std::string& state) {
  const auto segments = fts_segments(store);
  if (!segments) return false;
  std::printf("fts_segments%s: %lld segments\n", state.c_str(), static_cast<long long>(*segments));
  return true;
}

// Each mode's search as the search command runs it, every query three times, limit 500.
bool mode_figures(const SemanticServices& services, const std::vector<std::string>& queries, const std::string& state) {
  archive::TimelineFilterSpec week;
  week.startTime = bench::kHistoryStart + 7 * 86400.0;
  week.endTime = bench::kHistoryStart + 14 * 86400.0;
  struct Run {
    const char* name;
    SearchMode mode;
    const archive::TimelineFilterSpec* filter;
  };
  const archive::TimelineFilterSpec none;
  const Run runs[] = {{"smart_search", SearchMode::Smart, &none},
                      {"exact_search", SearchMode::Exact, &none},
                      {"meaning_search", SearchMode::Meaning, &none},
                      {"meaning_search_week", SearchMode::Meaning, &week}};
  for (const Run& run : runs) {
    std::vector<double> times;
    std::size_t hits = 0;
    for (int round = 0; round < 3; ++round) {
      for (const std::string& query : queries) {
        const auto t = Timer::now();
        auto outcome = run_timeline_search(services, query, run.mode, *run.filter, 500);
        times.push_back(ms_since(t));
        if (!outcome || outcome->smart_fallback) return false;
        hits += outcome->hits.size();
      }
    }
    std::printf("%s%s_p50_ms: %.2f ms\n", run.name, state.c_str(), bench::percentile(times, 0.5));
    std::printf("%s%s_p95_ms: %.2f ms\n", run.name, state.c_str(), bench::percentile(times, 0.95));
    std::printf("%s%s_hits_per_query: %.1f hits\n", run.name, state.c_str(),
                static_cast<double>(hits) / static_cast<double>(times.size()));
  }
  return true;
}

// The same searches on a copy of the archive after the program's own maintenance pass (the
// scheduler's compaction), then once bounded merge steps have folded the index into one
// segment; the archive as built stays for the next --reuse run.
bool maintenance_figures(const fs::path& work, const SharedSemanticEmbedder& embedder,
                         const std::vector<std::string>& queries, const SemanticServices& built) {
  (void)archive::run_on_write_connection(built.archive, [](archive::Connection& c) -> archive::ArchiveResult<void> {
    (void)c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);");
    return {};
  });
  const fs::path copy = work / "search-maintained.db";
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(copy.string() + suffix, ec);
  fs::copy_file(work / "search.db", copy, ec);
  if (ec) {
    std::fprintf(stderr, "copying the archive: %s\n", ec.message().c_str());
    return false;
  }
  auto store = fresh_archive(copy, true);
  if (!store) return false;
  const SemanticServices services = make_semantic_services(*store, embedder);
  if (!hydrate_vector_index(services)) return false;
  const std::atomic<bool> never{false};
  auto start = Timer::now();
  auto pass = retention::run_storage_compaction(*store, never, true);
  if (!pass) return false;
  std::printf("maintenance_pass_ms: %.1f ms\n", ms_since(start));
  if (!segment_figure(*store, "_maintained") || !mode_figures(services, queries, "_maintained")) return false;
  // Steps of the compaction's own size, each free to merge across levels (a negative size), until
  // one segment is left; a step that changes fewer than two rows found nothing to merge.
  std::vector<double> step_ms;
  for (bool merging = true; merging;) {
    start = Timer::now();
    auto step = archive::run_on_write_connection(*store, [&](archive::Connection& c) -> archive::ArchiveResult<void> {
      const int before = sqlite3_total_changes(c.raw());
      if (auto r = c.execute_batch("INSERT INTO fts_ocr(fts_ocr, rank) VALUES('merge', -64)"); !r) {
        return fail(archive::ArchiveError::sqlite(r.error().message));
      }
      merging = sqlite3_total_changes(c.raw()) - before >= 2;
      return {};
    });
    if (!step) {
      std::fprintf(stderr, "%s\n", step.error().display().c_str());
      return false;
    }
    step_ms.push_back(ms_since(start));
  }
  std::printf("fts_merge_steps_to_one_segment: %zu steps\n", step_ms.size());
  std::printf("fts_merge_step_64_pages_p50_ms: %.2f ms\n", bench::percentile(step_ms, 0.5));
  std::printf("fts_merge_step_64_pages_max_ms: %.2f ms\n", bench::percentile(step_ms, 1.0));
  if (!segment_figure(*store, "_merged") || !mode_figures(services, queries, "_merged")) return false;
  return true;
}

bool search_figures(const fs::path& work, const SharedSemanticEmbedder& embedder, std::uint64_t frames, bool reuse,
                    const std::vector<std::string>& queries_text, const std::vector<bench::Pair>& pairs) {
  auto store = fresh_archive(work / "search.db", reuse);
  if (!store) return false;
  if (!reuse) {
    SemanticServices recording = make_semantic_services(*store, embedder);
    if (!hydrate_vector_index(recording) || !build_search_archive(recording, frames, pairs)) return false;
  }
  // A fresh index, as the program hydrates it when it opens the archive.
  const SemanticServices services = make_semantic_services(*store, embedder);

  // One search first: it scans the archive (nothing is hydrated yet) and so brings the read
  // connection's page cache in, which is not the index's memory.
  if (!run_timeline_search(services, queries_text[0], SearchMode::Meaning, {}, 500)) return false;
  const auto before = resident_bytes();
  const auto start = Timer::now();
  if (!hydrate_vector_index(services)) return false;
  const double hydrate_ms = ms_since(start);
  const auto hydrated = resident_bytes();
  const std::size_t entries = services.index->size();
  if (!services.index->is_complete() || entries == 0) return false;
  std::printf("hydrate_ms: %.1f ms\n", hydrate_ms);
  std::printf("hydrated_entries: %zu entries\n", entries);
  if (before && hydrated) {
    std::printf("index_bytes_per_entry_hydrated: %.1f bytes\n", (*hydrated - *before) / static_cast<double>(entries));
  }
  // Appended sixteen at a time, as the indexer does per frame; made on the fly, so the
  // benchmark's own memory stays out of the figure.
  std::mt19937 random(41);
  constexpr std::int64_t kAppends = 10000;
  const UuidBytes identity = archive_identity_of(*store);
  for (std::int64_t i = 0; i < kAppends; i += 16) {
    std::array<StoredChunkVector, 16> batch;
    for (std::int64_t k = 0; k < 16; ++k) {
      batch[static_cast<std::size_t>(k)] = {static_cast<std::int64_t>(frames) + 1000 + i + k, 0,
                                            random_vector(random)};
    }
    services.index->append(identity, 1, std::span<const StoredChunkVector>(batch.data(), std::min<std::int64_t>(16, kAppends - i)));
  }
  const auto after_appends = resident_bytes();
  if (before && after_appends && services.index->size() == entries + kAppends) {
    std::printf("index_bytes_per_entry_appended: %.1f bytes\n",
                (*after_appends - *before) / static_cast<double>(services.index->size()));
  }

  if (auto stats = archive::get_storage_stats(*store)) {
    std::printf("search_frames: %lld frames\n", static_cast<long long>(stats->visible_snapshot_count));
  }
  std::printf("search_queries: %zu queries (each run 3 times per mode, limit 500)\n", queries_text.size());
  if (!mode_figures(services, queries_text, "")) return false;
  if (!segment_figure(*store, "")) return false;
  return maintenance_figures(work, embedder, queries_text, services);
}

}  // namespace

int main(int argc, char** argv) {
  // The history takes many minutes to build: figures already measured must survive a cut-off run.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  fs::path work;
  std::optional<fs::path> made;
  std::uint64_t frames = 200000;
  bool reuse = false;
  fs::path model = VANTREL_SHIPPED_SEMANTIC_MODEL_DIR;
  const auto pairs = bench::read_pairs(VANTREL_MEANING_PAIRS);
  if (!pairs) return 1;
  std::vector<std::string> queries(std::begin(kKeywordQueries), std::end(kKeywordQueries));
  for (std::size_t p = 0; p < pairs->size(); p += 3) queries.push_back((*pairs)[p].query);
  for (int i = 1; i < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--reuse") {
      reuse = true;
      --i;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "usage: vantrel-semantic-bench [--work DIR] [--frames N] [--queries FILE] [--model DIR] [--reuse]\n");
      return 2;
    }
    if (flag == "--work") {
      work = argv[i + 1];
      fs::create_directories(work);
    } else if (flag == "--model") {
      model = argv[i + 1];
    } else if (flag == "--frames") {
      frames = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (flag == "--queries") {
      queries.clear();
      std::ifstream file(argv[i + 1]);
      for (std::string line; std::getline(file, line);) {
        if (!line.empty()) queries.push_back(line);
      }
    } else {
      std::fprintf(stderr, "usage: vantrel-semantic-bench [--work DIR] [--frames N] [--queries FILE] [--model DIR] [--reuse]\n");
      return 2;
    }
  }
  if (work.empty()) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (fs::path(base && *base ? base : "/tmp") / "vantrel-semantic-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    work = pattern;
    made = work;
  }
  bool ok = embed_figure(work) != nullptr;
  chunk_figure();
  ok = index_figures(work) && ok;
  ok = size_figures(work) && ok;
  const auto shipped = bench::open_model_package(model);
  ok = shipped && frames > 0 && !queries.empty() && search_figures(work, shipped, frames, reuse, queries, *pairs) && ok;
  if (made) {
    std::error_code ec;
    fs::remove_all(*made, ec);
  }
  return ok ? 0 : 1;
}
