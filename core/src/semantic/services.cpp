/*
 * Bundles the archive, embedder and in-memory vector index used for semantic search, and fills the
 * index from the archive on detached background threads. Installing services in the slot or
 * refreshing it starts a thread that reads the newest vectors of one model generation and hands
 * them to the index. The thread works on its own copy of the services, but the index pointer in
 * that copy is shared, so the slot sees the result. A shared counter of running threads lets the
 * slot's destructor wait for them, up to a time limit.
 */
#include "vantrel/semantic/services.hpp"

#include <pthread.h>

#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

namespace vantrel::semantic {
namespace {

using archive::ArchiveError;

constexpr const char* kStateGenerationSql = "SELECT model_generation FROM semantic_chunk_state WHERE singleton = 1";
constexpr const char* kNewestVectorsSql =
    "SELECT chunk_id, source_kind, vector FROM semantic_chunk WHERE model_generation = ?1 ORDER BY chunk_id DESC "
    "LIMIT ?2";

ArchiveError db_error(const archive::DbError& error) { return ArchiveError::sqlite(error.message); }

}  // namespace

SemanticServices make_semantic_services(archive::ArchiveStore archive, SharedSemanticEmbedder embedder,
                                        std::uint64_t budget_bytes) {
  const std::uint64_t capacity = index_capacity_for_budget(budget_bytes);
  // The same capacity sizes the index and later bounds what hydration reads. The last member,
  // hydrations, starts null, and threads spawned while it is null are not counted.
  return SemanticServices{std::move(archive), std::make_shared<SemanticVectorIndex>(capacity), capacity,
                          std::move(embedder), nullptr};
}

UuidBytes archive_identity_of(const archive::ArchiveStore& archive) {
  // The guard is a temporary released at the end of this statement, so the id has to be copied out
  // here. An id that does not parse becomes UuidBytes{} instead of an error.
  const std::string text = archive.lock_write_state()->archive_instance_id;
  return parse_uuid(text).value_or(UuidBytes{});
}

void HydrationThreads::started() {
  const std::lock_guard lock(mutex_);
  ++running_;
}

void HydrationThreads::finished() {
  const std::lock_guard lock(mutex_);
  if (--running_ == 0) idle_.notify_all();
}

bool HydrationThreads::wait_until_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [&] { return running_ == 0; });
}

// The wait is bounded, so a thread may outlive the slot; it uses only its own copies and never the
// slot itself.
SemanticSlot::~SemanticSlot() { (void)hydrations->wait_until_idle(kHydrationShutdownWait); }

void install_semantic_services(SemanticSlot& slot, archive::ArchiveStore archive, SharedSemanticEmbedder embedder) {
  const std::unique_lock lock(slot.lock);
  slot.services = make_semantic_services(std::move(archive), std::move(embedder));
  // Must be set before the spawn, which counts the thread only when this is non-null.
  slot.services->hydrations = slot.hydrations;
  spawn_semantic_hydration(*slot.services);
}

void refresh_semantic_index(const SemanticSlot& slot) {
  const std::shared_lock lock(slot.lock);
  if (!slot.services) return;
  slot.services->index->clear();
  spawn_semantic_hydration(*slot.services);
}

void spawn_semantic_hydration(const SemanticServices& services) {
  // Counted before the thread exists; counting inside it would let a waiter see zero before the
  // thread had run.
  if (services.hydrations) services.hydrations->started();
  try {
    // hydrations is captured separately because services is moved into own, which is destroyed
    // before finished() is called.
    std::thread([services = services, hydrations = services.hydrations]() mutable {
      // Known as "vantrel-semantic-hydrate"; the system keeps 15 bytes of a thread name.
      ::pthread_setname_np(::pthread_self(), "sem-hydrate");
      {
        // Released before the thread counts as finished: the last handle of an archive may
        // close its connections here.
        const SemanticServices own = std::move(services);
        (void)hydrate_vector_index(own);
      }
      if (hydrations) hydrations->finished();
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the index stays as it is and searches scan the archive instead.
    if (services.hydrations) services.hydrations->finished();
  }
}

archive::ArchiveResult<void> hydrate_vector_index(const SemanticServices& services) {
  std::optional<std::int64_t> generation;
  if (services.embedder) generation = services.embedder->model_generation();
  const HydrationTicket ticket = services.index->begin_hydration();
  auto read = load_semantic_state_and_vectors(services, archive::ReadLane::Interactive, generation, services.capacity);
  // A failed read returns before finish_hydration, so partial content never reaches the index.
  if (!read) return fail(read.error());
  (void)services.index->finish_hydration(ticket, std::move(read->content), read->newest_chunk_id);
  return {};
}

archive::ArchiveResult<HydrationRead> load_semantic_state_and_vectors(const SemanticServices& services,
                                                                      archive::ReadLane lane,
                                                                      std::optional<std::int64_t> model_generation,
                                                                      std::uint64_t capacity) {
  const UuidBytes identity = archive_identity_of(services.archive);
  auto lease = services.archive.lease_read(lane);
  if (!lease) return fail(lease.error());
  auto connection = lease->connection();
  if (!connection) return fail(ArchiveError::sqlite(connection.error()));
  archive::Connection& c = **connection;

  // An unreadable state row reads as generation 1.
  const std::int64_t stored = c.query_int(kStateGenerationSql).value_or(1);
  const std::int64_t generation = model_generation.value_or(stored);
  // Asks for one row beyond capacity to notice overflow. With capacity 3 and five usable rows 9 to
  // 5, LIMIT 4 yields 9, 8, 7 and 6, and row 6 finds the content full and clears complete. The
  // maximum value is kept as is, since adding 1 would wrap to 0.
  const std::uint64_t limit = capacity == std::numeric_limits<std::uint64_t>::max() ? capacity : capacity + 1;

  HydrationRead read{VectorIndexContent(capacity), std::nullopt};
  VectorIndexContent& content = read.content;
  content.model_generation = generation;
  content.archive_identity = identity;
  auto statement = c.prepare(kNewestVectorsSql);
  if (!statement) return fail(db_error(statement.error()));
  if (auto r = statement->bind(1, generation); !r) return fail(db_error(r.error()));
  // SQLite integers are signed and a negative LIMIT means no limit, so large values are clamped
  // before the cast.
  const auto bound_limit = static_cast<std::int64_t>(std::min<std::uint64_t>(limit, std::numeric_limits<std::int64_t>::max()));
  if (auto r = statement->bind(2, bound_limit); !r) return fail(db_error(r.error()));
  bool complete = true;
  for (;;) {
    auto row = statement->step();
    if (!row) return fail(db_error(row.error()));
    if (!*row) break;
    const std::int64_t chunk_id = statement->column_int(0);
    // Rows arrive highest id first, so the first is the newest. It is recorded before the checks
    // below and counts even if its vector is skipped.
    if (!read.newest_chunk_id) read.newest_chunk_id = chunk_id;
    if (content.full()) {
      complete = false;
      break;
    }
    if (content.contains(chunk_id)) continue;
    const std::vector<std::uint8_t> record = statement->column_blob(2);
    const auto inverse_norm = usable_inverse_norm(record);
    if (!inverse_norm) continue;
    const auto kind = static_cast<std::uint8_t>(statement->column_int(1) & 0xFF);
    content.add(chunk_id, kind,
                std::span<const std::int8_t, kVectorDimension>(reinterpret_cast<const std::int8_t*>(record.data()),
                                                               kVectorDimension),
                *inverse_norm);
    // Covers only ids that were added: 9, 7 and 4 give low 4 and high 9.
    if (!content.window) {
      content.window = IndexWindow{chunk_id, chunk_id};
    } else {
      content.window->low = std::min(content.window->low, chunk_id);
      content.window->high = std::max(content.window->high, chunk_id);
    }
  }
  content.complete = complete;
  return read;
}

}  // namespace vantrel::semantic
