#pragma once
// What semantic search keeps while an archive is open: the archive handle, the vector index and
// the embedder (absent when no model loaded); the slot that holds them in the application's
// state; and the hydration that fills the index from the archive in the background.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "vantrel/archive/error.hpp"
#include "vantrel/archive/read_pool.hpp"
#include "vantrel/archive/store.hpp"
#include "vantrel/semantic/embedder.hpp"
#include "vantrel/semantic/vector_index.hpp"

namespace vantrel::semantic {

// The hydration threads running for one slot's services. A thread may not outlive the program's
// teardown (it would read the archive while the crypto library is being torn down), so whoever
// ends the program waits for them first.
class HydrationThreads {
 public:
  void started();
  void finished();
  // True when none runs any more; waits at most `timeout`.
  bool wait_until_idle(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
};

struct SemanticServices {
  archive::ArchiveStore archive;
  std::shared_ptr<SemanticVectorIndex> index;
  std::uint64_t capacity = 0;
  SharedSemanticEmbedder embedder;  // null: semantic features are off
  std::shared_ptr<HydrationThreads> hydrations;  // null: hydration threads are not counted
};

// Services over `archive` with a new, empty index of `budget_bytes`.
SemanticServices make_semantic_services(archive::ArchiveStore archive, SharedSemanticEmbedder embedder,
                                        std::uint64_t budget_bytes = kShellIndexBudgetBytes);

// The application state's semantic slot: empty while no archive is open. Searches and the
// indexer hold the read side for one call; opening, closing and replacing the archive hold the
// write side. Taken before the index's own lock.
struct SemanticSlot {
  SemanticSlot() = default;
  SemanticSlot(const SemanticSlot&) = delete;
  SemanticSlot& operator=(const SemanticSlot&) = delete;
  // Waits (a bounded time) for hydrations still running.
  ~SemanticSlot();

  mutable std::shared_mutex lock;
  std::optional<SemanticServices> services;
  const std::shared_ptr<HydrationThreads> hydrations = std::make_shared<HydrationThreads>();
};

inline constexpr std::chrono::seconds kHydrationShutdownWait{10};

// The open archive's instance identifier, copied under the write-state lock (which is never
// held together with the index's lock).
UuidBytes archive_identity_of(const archive::ArchiveStore& archive);

// Fills the slot with new services for an opened archive and starts their hydration, counted
// with the slot's hydration threads.
void install_semantic_services(SemanticSlot& slot, archive::ArchiveStore archive, SharedSemanticEmbedder embedder);

// After anything deleted frames or replaced history (a deletion, a clean-up, a retention or
// storage-cap run, a restore): empties the index and hydrates it again, under the slot's read
// lock. Nothing happens while the slot is empty.
void refresh_semantic_index(const SemanticSlot& slot);

// One hydration on a detached thread "vantrel-semantic-hydrate"; failures stay inside it.
void spawn_semantic_hydration(const SemanticServices& services);

// One hydration on the caller's thread: the newest usable vectors of the embedder's generation
// (or the stored one without an embedder) replace the index's content, unless a later hydration
// started meanwhile. On an error the index is left as it was.
archive::ArchiveResult<void> hydrate_vector_index(const SemanticServices& services);

// What a hydration read: the new content, and the highest chunk id among the rows it saw.
struct HydrationRead {
  VectorIndexContent content;
  std::optional<std::int64_t> newest_chunk_id;
};

// The archive read behind hydration: at most `capacity` usable vectors, newest first.
archive::ArchiveResult<HydrationRead> load_semantic_state_and_vectors(const SemanticServices& services,
                                                                      archive::ReadLane lane,
                                                                      std::optional<std::int64_t> model_generation,
                                                                      std::uint64_t capacity);

}  // namespace vantrel::semantic
