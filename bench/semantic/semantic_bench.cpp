// Semantic indexing costs: embedding one passage with a token-table model (so the figure is
// mostly our side of the call: tokenising, tensors, pooling, normalising), chunking a dense
// page, storing a frame's chunks, and what chunks and links cost in archive space. Prints
// "name: value unit" lines; a figure whose operation failed is not printed.
//
//   vantrel-semantic-bench [--work DIR]
//
// DIR (default: a fresh folder under $TMPDIR) receives the generated model and the archives.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vantrel/archive/store.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/bench/timing.hpp"
#include "vantrel/semantic/chunking.hpp"
#include "vantrel/semantic/embedder.hpp"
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

std::optional<archive::ArchiveStore> fresh_archive(const fs::path& path) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix, ec);
  std::array<std::uint8_t, 32> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 13 + 5);
  auto store = archive::create_archive(path, key);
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

bool embed_figure(const fs::path& work) {
  const std::string command = std::string("/usr/bin/python3 '") + VANTREL_MODEL_SCRIPT + "' make '" + work.string() + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "the model generator failed\n");
    return false;
  }
  auto tokenizer = load_sentencepiece_tokenizer(VANTREL_TEST_TOKENIZER);
  auto runtime = onnxruntime_environment();
  if (!tokenizer || !runtime) {
    std::fprintf(stderr, "no tokenizer or no ONNX Runtime: %s\n", runtime ? "" : runtime.error().c_str());
    return false;
  }
  auto embedder = OnnxSemanticEmbedder::open(std::move(*tokenizer), *runtime, work / "token_table_256.onnx");
  if (!embedder) {
    std::fprintf(stderr, "%s\n", describe_semantic_error(embedder.error()).c_str());
    return false;
  }
  std::mt19937 random(3);
  std::vector<std::string> passages;
  for (int i = 0; i < 64; ++i) passages.push_back(sentence(random, 30));
  for (int i = 0; i < 50; ++i) (void)(*embedder)->embed_passage(passages[0]);
  constexpr int kCalls = 3000;
  const auto start = Timer::now();
  for (int i = 0; i < kCalls; ++i) {
    if (!(*embedder)->embed_passage(passages[static_cast<std::size_t>(i) % passages.size()])) return false;
  }
  std::printf("embed_passage_per_s: %.0f calls/s\n", kCalls / (ms_since(start) / 1000.0));
  return true;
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

}  // namespace

int main(int argc, char** argv) {
  fs::path work;
  std::optional<fs::path> made;
  if (argc == 3 && std::string(argv[1]) == "--work") {
    work = argv[2];
    fs::create_directories(work);
  } else if (argc == 1) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (fs::path(base && *base ? base : "/tmp") / "vantrel-semantic-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    work = pattern;
    made = work;
  } else {
    std::fprintf(stderr, "usage: vantrel-semantic-bench [--work DIR]\n");
    return 2;
  }
  bool ok = embed_figure(work);
  chunk_figure();
  ok = index_figures(work) && ok;
  ok = size_figures(work) && ok;
  if (made) {
    std::error_code ec;
    fs::remove_all(*made, ec);
  }
  return ok ? 0 : 1;
}
