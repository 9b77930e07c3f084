/*
 * Searches the archive's timeline by keyword, by meaning, or by both at once.
 * answer_search_command() takes the slot's shared lock and calls run_timeline_search(), which runs
 * the keyword search, semantic_search() or both, and merges the two by snapshot id. The semantic
 * half embeds the query, collects chunks and apps whose vectors score high enough, and
 * hydrate_semantic_hits() turns these into frames with snippet, sources and highlights. Candidates
 * must stay sorted best first up to that step, since the score cut and the order of a frame's
 * matches depend on it. Results leave newest first and cut to the limit.
 */
#include "vantrel/semantic/search.hpp"

#include <pthread.h>

#include <algorithm>
#include <compare>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "vantrel/archive/ranked_walk.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/semantic/indexing.hpp"

namespace vantrel::semantic {
namespace {

using archive::ArchiveError;
using archive::ArchiveResult;
using archive::Connection;
using archive::SqlValue;
using ocr::TextRegion;

constexpr std::string_view kSemanticOcrSource = "semanticOcr";
constexpr std::string_view kSemanticAppSource = "semanticAppName";

ArchiveError db_error(const archive::DbError& error) { return ArchiveError::sqlite(error.message); }

std::unexpected<SemanticError> unavailable(std::string text) {
  return fail(SemanticError{SemanticErrorKind::EmbedderUnavailable, std::move(text)});
}

// Waits for a write in progress on the write connection, so a read after a write sees it.
void after_current_write(const archive::ArchiveStore& archive) { (void)archive.lock_write_state(); }

// Runs `work` on a leased read connection. The wait comes before the lease, so the read starts
// after a write that was already in progress. The lease ends when `work` has returned, so its
// result must not refer to the connection or to a statement.
template <class Work>
auto on_leased_connection(const archive::ArchiveStore& archive, archive::ReadLane lane, Work&& work)
    -> decltype(work(std::declval<Connection&>())) {
  after_current_write(archive);
  auto lease = archive.lease_read(lane);
  if (!lease) return fail(lease.error());
  auto connection = lease->connection();
  if (!connection) return fail(ArchiveError::sqlite(connection.error()));
  return work(**connection);
}

// Calls `row` for each row of the statement; a failed step ends it.
template <class Row>
ArchiveResult<void> each_row(archive::Statement& statement, Row&& row) {
  for (;;) {
    auto stepped = statement.step();
    if (!stepped) return fail(db_error(stepped.error()));
    if (!*stepped) return {};
    row();
  }
}

// Numbered parameters for an IN list: first 1 and count 3 give "?1, ?2, ?3". The numbers have to
// match the positions in the vector that is bound to the statement.
std::string placeholders(std::size_t first, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += fmt::format("{}?{}", i == 0 ? "" : ", ", first + i);
  return out;
}

std::string joined(const std::vector<std::string>& conditions) {
  std::string out;
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    if (i > 0) out += " AND ";
    out += conditions[i];
  }
  return out;
}

// Nothing is returned for a record without a usable norm, and the callers then skip that row
// instead of failing the search. The signed 8-bit components are read from the start of the
// record, kVectorDimension of them.
std::optional<float> score_record(std::span<const std::uint8_t> record, const Embedding& query) {
  const auto inverse_norm = usable_inverse_norm(record);
  if (!inverse_norm) return std::nullopt;
  return score_components(
      std::span<const std::int8_t, kVectorDimension>(reinterpret_cast<const std::int8_t*>(record.data()), kVectorDimension),
      *inverse_norm, query);
}

// A result frame while it is being gathered. Only the chunk half fills chunk_matches, so a frame
// found through its app alone has none and gets no highlights.
struct FrameEntry {
  std::int64_t snapshot_id = 0;
  std::string filename;
  double start_time = 0.0;
  std::vector<ChunkMatch> chunk_matches;
  std::vector<std::string> match_sources;
};

// Finds or creates the frame's entry. `source` is recorded only on creation, so a caller that may
// meet an existing entry has to add its own label. The reference stays valid while further frames
// are added, because unordered_map does not move its elements.
FrameEntry& entry_of(std::unordered_map<std::int64_t, FrameEntry>& frames, std::int64_t id, const std::string& filename,
                     double start_time, std::string_view source) {
  auto [it, created] = frames.try_emplace(id);
  if (created) {
    it->second.snapshot_id = id;
    it->second.filename = filename;
    it->second.start_time = start_time;
    it->second.match_sources.emplace_back(source);
  }
  return it->second;
}

// The survivors (by position) on each frame that shows one, from the link index alone.
ArchiveResult<std::map<std::int64_t, std::vector<std::uint32_t>, std::greater<>>> survivor_links(
    Connection& c, std::span<const SemanticHit> survivors) {
  // Ordered by descending snapshot id, the order in which add_chunk_frames() hands the ids to the
  // ranking.
  std::map<std::int64_t, std::vector<std::uint32_t>, std::greater<>> links;
  for (std::size_t start = 0; start < survivors.size(); start += kHydrationBatch) {
    const auto batch = survivors.subspan(start, std::min(kHydrationBatch, survivors.size() - start));
    std::unordered_map<std::int64_t, std::uint32_t> position;
    std::vector<SqlValue> values;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      // Stored as a position in the whole survivor list, not in the batch: with a batch size of 2,
      // the first chunk of the second batch gets position 2. If a chunk id occurs twice in a
      // batch, emplace keeps the earlier and so better scored one.
      position.emplace(batch[i].chunk_id, static_cast<std::uint32_t>(start + i));
      values.push_back(SqlValue::of(batch[i].chunk_id));
    }
    auto statement = c.prepare("SELECT sc.snapshot_id, sc.chunk_id FROM snapshot_chunk AS sc WHERE sc.chunk_id IN (" +
                               placeholders(1, batch.size()) + ")");
    if (!statement) return fail(db_error(statement.error()));
    if (auto r = statement->bind_all(values); !r) return fail(db_error(r.error()));
    auto read = each_row(*statement, [&] {
      // The lookup cannot miss, because the IN list holds just the ids that were put into
      // `position`.
      links[statement->column_int(0)].push_back(position.at(statement->column_int(1)));
    });
    if (!read) return fail(read.error());
  }
  return links;
}

// The boxes of the frames' links, by frame and chunk.
ArchiveResult<std::map<std::pair<std::int64_t, std::int64_t>, std::optional<ChunkBox>>> link_boxes(
    Connection& c, const std::vector<archive::RankedFrame>& frames) {
  std::map<std::pair<std::int64_t, std::int64_t>, std::optional<ChunkBox>> boxes;
  for (std::size_t start = 0; start < frames.size(); start += kHydrationBatch) {
    const std::size_t count = std::min(kHydrationBatch, frames.size() - start);
    std::vector<SqlValue> values;
    for (std::size_t i = 0; i < count; ++i) values.push_back(SqlValue::of(frames[start + i].id));
    auto statement = c.prepare("SELECT snapshot_id, chunk_id, bbox FROM snapshot_chunk WHERE snapshot_id IN (" +
                               placeholders(1, count) + ")");
    if (!statement) return fail(db_error(statement.error()));
    if (auto r = statement->bind_all(values); !r) return fail(db_error(r.error()));
    auto read = each_row(*statement, [&] {
      std::optional<ChunkBox> box;
      // A blob of another size is not read as a box. The link is still entered, with no box, so
      // its chunk counts as a match but cannot be highlighted.
      if (const std::vector<std::uint8_t> bytes = statement->column_blob(2); bytes.size() == sizeof(ChunkBox)) {
        box.emplace();
        std::ranges::copy(bytes, box->begin());
      }
      boxes.emplace(std::pair{statement->column_int(0), statement->column_int(1)}, box);
    });
    if (!read) return fail(read.error());
  }
  return boxes;
}

// Which of the batch's chunks appear on at least one visible frame passing the filter; one probe
// per chunk, however many frames show it.
ArchiveResult<std::unordered_set<std::int64_t>> reaching_chunks(Connection& c, std::span<const SemanticHit> batch,
                                                                const archive::TimelineFilterSpec& filter) {
  std::vector<SqlValue> values;
  // The chunk ids must be the first values, since placeholders(1, n) refers to them as ?1 to ?n;
  // the filter is given the same vector only afterwards.
  for (const SemanticHit& hit : batch) values.push_back(SqlValue::of(hit.chunk_id));
  std::vector<std::string> conditions = {"sc.chunk_id = ch.chunk_id", std::string(archive::kVisibleClause)};
  archive::build_timeline_filter_sql(filter, conditions, values);
  auto statement = c.prepare("SELECT ch.chunk_id FROM semantic_chunk AS ch WHERE ch.chunk_id IN (" +
                             placeholders(1, batch.size()) +
                             ") AND EXISTS (SELECT 1 FROM snapshot_chunk AS sc JOIN snapshot_index AS si ON si.id = "
                             "sc.snapshot_id WHERE " +
                             joined(conditions) + ")");
  if (!statement) return fail(db_error(statement.error()));
  if (auto r = statement->bind_all(values); !r) return fail(db_error(r.error()));
  std::unordered_set<std::int64_t> reaching;
  auto read = each_row(*statement, [&] {
    reaching.insert(statement->column_int(0));
  });
  if (!read) return fail(read.error());
  return reaching;
}

// The candidates that count, best first: the best one reaching a frame the user can see sets
// the cut, and at most 500 such candidates at or above it are kept.
ArchiveResult<std::vector<SemanticHit>> surviving_candidates(Connection& c, const HitHydrationRequest& request) {
  std::vector<SemanticHit> survivors;
  std::optional<float> cut;
  const std::vector<SemanticHit>& candidates = request.candidates;
  // Works in batches so that reachability is looked up only as far down the list as needed. This
  // relies on candidates in descending score: once the first of a batch lies below the cut, so
  // does everything after it.
  for (std::size_t start = 0; start < candidates.size(); start += kHydrationBatch) {
    if (cut && candidates[start].score < *cut) break;
    const auto batch = std::span(candidates).subspan(start, std::min(kHydrationBatch, candidates.size() - start));
    auto reaching = reaching_chunks(c, batch, request.filter);
    if (!reaching) return fail(reaching.error());
    for (const SemanticHit& candidate : batch) {
      if (!reaching->contains(candidate.chunk_id)) continue;
      // The cut comes from the best reachable candidate, not from the best one overall. With
      // scores 0.9, 0.7 and 0.65, where no visible frame shows the first, and a margin of 0.1, the
      // cut would be 0.6 and the last two would survive. The minimum score keeps a weak best match
      // from lowering the cut further.
      if (!cut) cut = std::max(candidate.score - kChunkScoreMargin, kMinChunkScore);
      if (candidate.score < *cut || survivors.size() == kMaxChunkCandidates) return survivors;
      survivors.push_back(candidate);
    }
  }
  return survivors;
}

// The newest frames, at most the search's limit, that show a surviving chunk, each with its
// surviving chunks best first. Only the links' index is read for every frame that shows one.
ArchiveResult<void> add_chunk_frames(Connection& c, const HitHydrationRequest& request,
                                     std::unordered_map<std::int64_t, FrameEntry>& frames) {
  auto survivors = surviving_candidates(c, request);
  if (!survivors) return fail(survivors.error());
  auto links = survivor_links(c, *survivors);
  if (!links) return fail(links.error());
  // Lives outside the callback on purpose: the ranking may ask for ids several times, and each
  // call continues where the previous one stopped. A call that returns fewer than `count` ids has
  // reached the end of the links.
  auto next_link = links->begin();
  auto ranked = archive::rank_newest_first(
      c, request.filter, static_cast<std::size_t>(request.limit), archive::RankTie::Id,
      [&](std::size_t count) -> ArchiveResult<std::vector<std::int64_t>> {
        std::vector<std::int64_t> ids;
        for (; next_link != links->end() && ids.size() < count; ++next_link) ids.push_back(next_link->first);
        return ids;
      });
  if (!ranked) return fail(ranked.error());
  // Boxes are read only for the frames that made it through the ranking, which spares reading them
  // for every frame that shows a survivor.
  auto boxes = link_boxes(c, *ranked);
  if (!boxes) return fail(boxes.error());
  for (const archive::RankedFrame& shown : *ranked) {
    FrameEntry& frame = entry_of(frames, shown.id, shown.filename, shown.start_time, kSemanticOcrSource);
    // at() throws for an id that is not among the links, so this counts on the ranking handing
    // back just the ids it was given.
    std::vector<std::uint32_t> positions = links->at(shown.id);
    // Survivors are sorted by score, so ascending positions mean best first: {7, 2} becomes {2,
    // 7}, and the better chunk 2 leads the frame's matches.
    std::ranges::sort(positions);
    for (const std::uint32_t position : positions) {
      const SemanticHit& survivor = (*survivors)[position];
      // Without a box for this pair the match keeps its score and only loses its place on the
      // frame.
      const auto box = boxes->find({shown.id, survivor.chunk_id});
      frame.chunk_matches.push_back({survivor.score, box != boxes->end() ? box->second : std::nullopt});
    }
  }
  return {};
}

// Adds the newest visible frames of each matching app, up to kFramesPerMatchingApp per app. It
// runs after add_chunk_frames() on the same map, so a frame found by both halves ends up as one
// entry with both labels.
ArchiveResult<void> add_app_frames(Connection& c, const HitHydrationRequest& request,
                                   std::unordered_map<std::int64_t, FrameEntry>& frames) {
  for (const std::string& bundle_id : request.bundle_ids) {
    // The bundle id has to be the first value, because the condition below names it as ?1 before
    // the filter adds its own.
    std::vector<SqlValue> values = {SqlValue::of(bundle_id)};
    std::vector<std::string> conditions = {std::string(archive::kVisibleClause), "si.bundle_id = ?1"};
    archive::build_timeline_filter_sql(request.filter, conditions, values);
    auto statement = c.prepare("SELECT si.id, si.filename, si.start_time FROM snapshot_index AS si WHERE " +
                               joined(conditions) + fmt::format(" ORDER BY si.start_time DESC, si.id DESC LIMIT {}",
                                                                kFramesPerMatchingApp));
    if (!statement) return fail(db_error(statement.error()));
    if (auto r = statement->bind_all(values); !r) return fail(db_error(r.error()));
    auto read = each_row(*statement, [&] {
      FrameEntry& frame = entry_of(frames, statement->column_int(0), statement->column_text(1),
                                   statement->column_double(2), kSemanticAppSource);
      // entry_of() labels only new entries. A frame already there from the chunk half gets the
      // second label here, giving "semanticOcr" and then "semanticAppName"; the search for it
      // prevents a repeat.
      if (std::ranges::find(frame.match_sources, kSemanticAppSource) == frame.match_sources.end()) {
        frame.match_sources.emplace_back(kSemanticAppSource);
      }
    });
    if (!read) return fail(read.error());
  }
  return {};
}

struct FrameText {
  std::string text;
  std::vector<TextRegion> regions;
};

// Reads the text and regions of the frames, keyed by snapshot id. A frame without a row is missing
// from the result, which the caller must allow for.
ArchiveResult<std::unordered_map<std::int64_t, FrameText>> frame_texts(Connection& c,
                                                                       const std::vector<FrameEntry>& frames) {
  std::unordered_map<std::int64_t, FrameText> texts;
  for (std::size_t start = 0; start < frames.size(); start += kHydrationBatch) {
    const std::size_t count = std::min(kHydrationBatch, frames.size() - start);
    std::vector<SqlValue> values;
    for (std::size_t i = 0; i < count; ++i) values.push_back(SqlValue::of(frames[start + i].snapshot_id));
    auto statement =
        c.prepare("SELECT id, ocr_text, ocr_bounding_boxes FROM snapshot_text WHERE id IN (" + placeholders(1, count) + ")");
    if (!statement) return fail(db_error(statement.error()));
    if (auto r = statement->bind_all(values); !r) return fail(db_error(r.error()));
    auto read = each_row(*statement, [&] {
      FrameText& text = texts[statement->column_int(0)];
      text.text = statement->column_text(1);
      // Missing or unreadable region data costs the frame only its regions; its text still serves
      // as the snippet.
      if (!statement->is_null(2)) {
        const std::vector<std::uint8_t> json = statement->column_blob(2);
        text.regions = ocr::read_text_region_json(std::string_view(reinterpret_cast<const char*>(json.data()),
                                                                       json.size()))
                           .value_or(std::vector<TextRegion>{});
      }
    });
    if (!read) return fail(read.error());
  }
  return texts;
}

bool newer_first(double a_time, std::int64_t a_id, double b_time, std::int64_t b_id) {
  // strong_order gives a total order even if a time is NaN, where a plain comparison would break
  // the ordering that sort requires. Equal times fall back to the id, so (10.0, 5) comes before
  // (10.0, 3) and the result does not depend on the input order.
  const auto order = std::strong_order(a_time, b_time);
  if (order != 0) return order > 0;
  return a_id > b_id;
}

// Brings a requested limit into the range 1 to kMaxSearchLimit; 0 becomes 1, not "no limit".
std::uint64_t effective_limit(std::uint64_t limit) { return limit == 0 ? 1 : std::min(limit, kMaxSearchLimit); }

std::string trimmed(std::string_view query) { return std::string(trim_white_space(query)); }

}  // namespace

Result<std::vector<TimelineSearchHit>, SemanticError> semantic_search(const SemanticServices& services,
                                                                      std::string_view query,
                                                                      const archive::TimelineFilterSpec& filter,
                                                                      std::uint64_t limit) {
  if (!services.embedder) return unavailable("embedder unavailable");
  // The same generation number selects the rows in both archive reads below, so stored vectors of
  // another model generation are not compared with this query.
  const std::int64_t generation = services.embedder->model_generation();
  auto embedded = services.embedder->embed_query(query);
  if (!embedded) return fail(embedded.error());
  const Embedding& vector = *embedded;

  // Every index entry above the minimum: the margin and the limit are applied below, over the
  // candidates that reach a frame the user can see.
  std::vector<SemanticHit> candidates = services.index->top_matches(
      vector, kMinChunkScore, std::numeric_limits<float>::infinity(), std::numeric_limits<std::uint64_t>::max(), 0xFF);
  // An index that does not hold everything is completed from the archive, at the price of reading
  // and scoring the stored vectors outside its window. The joined list must then be sorted again,
  // because surviving_candidates() expects descending scores.
  if (!services.index->is_complete()) {
    auto extra = load_chunk_vectors(services, archive::ReadLane::Interactive, vector, services.index->window(), generation);
    if (!extra) return fail(archive_semantic_error(extra.error()));
    candidates.insert(candidates.end(), extra->begin(), extra->end());
    // Equal scores keep the index's candidates first, then the archive's in descending id.
    std::ranges::stable_sort(candidates, [](const SemanticHit& a, const SemanticHit& b) { return a.score > b.score; });
  }
  auto apps = load_app_embeddings(services, archive::ReadLane::Interactive, generation, vector);
  if (!apps) return fail(archive_semantic_error(apps.error()));
  // Only the lack of both kinds of match ends the search here; an app match alone can still bring
  // up frames.
  if (candidates.empty() && apps->empty()) return std::vector<TimelineSearchHit>{};

  HitHydrationRequest request{std::move(candidates), filter, std::move(*apps), limit};
  auto hits = lease_and_hydrate_hits(services, archive::ReadLane::Interactive, request);
  if (!hits) return fail(archive_semantic_error(hits.error()));
  return std::move(*hits);
}

ArchiveResult<std::vector<SemanticHit>> load_chunk_vectors(const SemanticServices& services, archive::ReadLane lane,
                                                           const Embedding& query, std::optional<IndexWindow> window,
                                                           std::int64_t generation) {
  return on_leased_connection(services.archive, lane, [&](Connection& c) -> ArchiveResult<std::vector<SemanticHit>> {
    // The window is excluded with both its ends: for low 100 and high 200, ids up to 99 and from
    // 201 are read. Without a window every chunk of the generation is read.
    auto statement = c.prepare(window ? "SELECT chunk_id, source_kind, vector FROM semantic_chunk WHERE model_generation = "
                                        "?1 AND (chunk_id < ?2 OR chunk_id > ?3) ORDER BY chunk_id DESC"
                                      : "SELECT chunk_id, source_kind, vector FROM semantic_chunk WHERE model_generation = "
                                        "?1 ORDER BY chunk_id DESC");
    if (!statement) return fail(db_error(statement.error()));
    if (auto r = statement->bind(1, generation); !r) return fail(db_error(r.error()));
    // The form without a window has only ?1, so the other two parameters may be bound only when
    // the first form was prepared.
    if (window) {
      if (auto r = statement->bind(2, window->low); !r) return fail(db_error(r.error()));
      if (auto r = statement->bind(3, window->high); !r) return fail(db_error(r.error()));
    }
    std::vector<SemanticHit> hits;
    auto read = each_row(*statement, [&] {
      const std::int64_t chunk_id = statement->column_int(0);
      // A chunk the index holds is left out, as it would otherwise show up twice, once from each
      // source.
      if (services.index->contains(chunk_id)) return;
      const auto kind = static_cast<std::uint8_t>(statement->column_int(1) & 0xFF);
      // Rows with a kind byte above 2 are skipped without an error.
      if (kind > 2) return;
      const auto score = score_record(statement->column_blob(2), query);
      // Uses the same minimum as the index query, so chunks from both sources are admitted on
      // equal terms.
      if (score && *score >= kMinChunkScore) hits.push_back({kind, chunk_id, *score});
    });
    if (!read) return fail(read.error());
    return hits;
  });
}

// Returns the bundle ids of the apps whose vectors score at least kMinAppScore, best first and at
// most kMaxMatchingApps of them. The scores serve only to order and cut the list and are dropped.
ArchiveResult<std::vector<std::string>> load_app_embeddings(const SemanticServices& services, archive::ReadLane lane,
                                                            std::int64_t generation, const Embedding& query) {
  return on_leased_connection(services.archive, lane, [&](Connection& c) -> ArchiveResult<std::vector<std::string>> {
    auto statement = c.prepare("SELECT bundle_id, vector FROM semantic_app_embedding WHERE model_generation = ?1");
    if (!statement) return fail(db_error(statement.error()));
    if (auto r = statement->bind(1, generation); !r) return fail(db_error(r.error()));
    std::vector<std::pair<std::string, float>> matches;
    auto read = each_row(*statement, [&] {
      const auto score = score_record(statement->column_blob(1), query);
      if (score && *score >= kMinAppScore) matches.emplace_back(statement->column_text(0), *score);
    });
    if (!read) return fail(read.error());
    std::ranges::stable_sort(matches, [](const auto& a, const auto& b) { return a.second > b.second; });
    // Cut only after sorting, so that the weakest matches go and not whichever rows were read
    // last.
    if (matches.size() > kMaxMatchingApps) matches.resize(kMaxMatchingApps);
    std::vector<std::string> bundle_ids;
    for (auto& [bundle_id, score] : matches) bundle_ids.push_back(std::move(bundle_id));
    return bundle_ids;
  });
}

ArchiveResult<std::vector<TimelineSearchHit>> lease_and_hydrate_hits(const SemanticServices& services,
                                                                     archive::ReadLane lane,
                                                                     const HitHydrationRequest& request) {
  return on_leased_connection(services.archive, lane,
                              [&](Connection& c) { return hydrate_semantic_hits(c, request); });
}

ArchiveResult<std::vector<TimelineSearchHit>> hydrate_semantic_hits(Connection& connection,
                                                                    const HitHydrationRequest& request) {
  std::unordered_map<std::int64_t, FrameEntry> by_id;
  // The chunk half must come first: it expects to create its entries, since it adds no label to an
  // existing one. The app half copes with entries that are already there.
  if (auto r = add_chunk_frames(connection, request, by_id); !r) return fail(r.error());
  if (auto r = add_app_frames(connection, request, by_id); !r) return fail(r.error());

  std::vector<FrameEntry> frames;
  frames.reserve(by_id.size());
  for (auto& [id, frame] : by_id) frames.push_back(std::move(frame));
  // The map has no useful order, so the frames are sorted here, before the cut, which then removes
  // the oldest.
  std::ranges::sort(frames, [](const FrameEntry& a, const FrameEntry& b) {
    return newer_first(a.start_time, a.snapshot_id, b.start_time, b.snapshot_id);
  });
  // Needed although the chunk half keeps to the limit, because each matching app may add frames of
  // its own. Cutting before frame_texts() also saves loading text that would be thrown away.
  if (frames.size() > request.limit) frames.resize(static_cast<std::size_t>(request.limit));

  auto texts = frame_texts(connection, frames);
  if (!texts) return fail(texts.error());
  std::vector<TimelineSearchHit> hits;
  for (FrameEntry& frame : frames) {
    // Static so that `text` can refer to it as well as to an entry of the map; it stays empty.
    static const FrameText kNoText;
    const auto found = texts->find(frame.snapshot_id);
    const FrameText& text = found != texts->end() ? found->second : kNoText;
    TimelineSearchHit hit;
    hit.snapshot_id = frame.snapshot_id;
    hit.filename = std::move(frame.filename);
    hit.start_time = frame.start_time;
    hit.match_sources = std::move(frame.match_sources);
    hit.snippet = std::string(first_characters(text.text, kSnippetCharacters));
    hit.highlight_regions = semantic_highlight_regions(text.regions, frame.chunk_matches);
    hit.semantic_match = true;
    hits.push_back(std::move(hit));
  }
  return hits;
}

// Picks the OCR regions to highlight on one frame. Each strong match's box is compared with all
// regions; the regions it covers well enough are taken once each, and a box that covers none is
// returned itself with an empty text. The result follows the order of the matches, so with matches
// best first, the cap on the number of regions drops the weaker ones.
std::vector<TextRegion> semantic_highlight_regions(std::span<const TextRegion> ocr_regions,
                                                   std::span<const ChunkMatch> matches) {
  std::vector<TextRegion> out;
  if (matches.empty()) return out;
  float best = matches.front().score;
  // Matches without a box count here too, so a strong one can push weaker matches out of the
  // highlights although it has nothing to show itself.
  for (const ChunkMatch& match : matches) best = std::max(best, match.score);
  std::vector<bool> emitted(ocr_regions.size(), false);
  for (const ChunkMatch& match : matches) {
    if (match.score < best - kHighlightTolerance || !match.box) continue;
    const ChunkBoxFractions box = decode_chunk_box(*match.box);
    bool matched = false;
    for (std::size_t i = 0; i < ocr_regions.size(); ++i) {
      const TextRegion& r = ocr_regions[i];
      const double area = r.width * r.height;
      // Written as a negation so that a NaN area is skipped along with zero and negative ones; the
      // division below then has a positive divisor.
      if (!(area > 0.0)) continue;
      // Overlap along one axis is the smaller right edge minus the larger left edge, with 0 for
      // ranges that do not meet. A box from 0.1 to 0.5 and a region from 0.4 to 0.6 share 0.5 -
      // 0.4 = 0.1.
      const double overlap_w = std::max(std::min(box.x + box.width, r.x + r.width) - std::max(box.x, r.x), 0.0);
      const double overlap_h = std::max(std::min(box.y + box.height, r.y + r.height) - std::max(box.y, r.y), 0.0);
      // The share is measured against the region, not the box, so a single word inside a large box
      // counts as fully covered. In the example above, with the region's full height covered, the
      // share is 0.1 / 0.2 = 0.5.
      if (overlap_w * overlap_h / area < kHighlightOverlap) continue;
      // Set before the check for repeats: a box whose regions were all emitted for an earlier
      // match still counts as matched and is not added as a bare box.
      matched = true;
      if (emitted[i]) continue;
      emitted[i] = true;
      out.push_back(r);
      if (out.size() == kMaxHighlightRegions) return out;
    }
    if (!matched) {
      out.push_back({std::string(), box.x, box.y, box.width, box.height});
      if (out.size() == kMaxHighlightRegions) return out;
    }
  }
  return out;
}

// Case does not matter, so "EXACT" selects the exact mode. An unknown or empty mode is not an
// error and falls back to Smart.
SearchMode parse_search_mode(std::string_view mode) {
  const std::string lowered = ascii_lowercase(mode);
  if (lowered == "exact") return SearchMode::Exact;
  if (lowered == "meaning") return SearchMode::Meaning;
  return SearchMode::Smart;
}

// Brings a keyword hit into the shared result type. Only exact_match is set; run_timeline_search()
// sets semantic_match later if the semantic half finds the same frame.
TimelineSearchHit archive_hit_to_search_hit(const archive::ArchiveSearchHit& hit) {
  TimelineSearchHit out;
  out.snapshot_id = hit.snapshot_id;
  out.filename = hit.filename;
  out.start_time = hit.start_time;
  for (const archive::SearchHitSource source : hit.match_sources) {
    out.match_sources.emplace_back(archive::search_hit_source_text(source));
  }
  out.snippet = std::string(first_characters(hit.text, kSnippetCharacters));
  out.highlight_regions = hit.highlight_regions;
  out.exact_match = true;
  return out;
}

Result<TimelineSearchOutcome, SemanticError> run_timeline_search(const SemanticServices& services, std::string_view query,
                                                                 SearchMode mode,
                                                                 const archive::TimelineFilterSpec& filter,
                                                                 std::uint64_t limit) {
  const std::string text = trimmed(query);
  TimelineSearchOutcome outcome;
  // A blank query is a successful search without hits, and it touches neither the archive nor the
  // embedder.
  if (text.empty()) return outcome;
  limit = effective_limit(limit);
  // Used by the Exact mode directly and by the Smart mode on a second thread. It captures by
  // reference, so it must not outlive this call, and it sees the limit as adjusted just above.
  auto keyword_hits = [&]() -> Result<std::vector<TimelineSearchHit>, SemanticError> {
    auto found = archive::search_archive(services.archive, text, filter, limit);
    if (!found) return fail(archive_semantic_error(found.error()));
    std::vector<TimelineSearchHit> hits;
    for (const archive::ArchiveSearchHit& hit : *found) hits.push_back(archive_hit_to_search_hit(hit));
    return hits;
  };
  switch (mode) {
    case SearchMode::Exact: {
      auto hits = keyword_hits();
      if (!hits) return fail(hits.error());
      outcome.hits = std::move(*hits);
      return outcome;
    }
    case SearchMode::Meaning: {
      // Here a failure reaches the caller, unlike in Smart mode, where the keyword hits can stand
      // in for it.
      auto hits = semantic_search(services, text, filter, limit);
      if (!hits) return fail(hits.error());
      outcome.hits = std::move(*hits);
      return outcome;
    }
    case SearchMode::Smart:
      break;
  }
  // Neither half's failure fails the search; a failed semantic half is reported as the fallback.
  // Each half reads on a connection of its own, so they run side by side and the search takes
  // as long as the slower one.
  std::vector<TimelineSearchHit> keyword;
  // The surrounding lambda sets the end of the keyword thread: the semantic result is computed
  // first, then the jthread's destructor joins. Only after that join may `keyword` be read, since
  // the thread writes it without a lock.
  auto semantic = [&] {
    std::jthread keyword_reader([&] {
      ::pthread_setname_np(::pthread_self(), "search-exact");
      // An error of the keyword half becomes an empty list here, so it leaves no trace in the
      // outcome.
      keyword = keyword_hits().value_or(std::vector<TimelineSearchHit>{});
    });
    return semantic_search(services, text, filter, limit);
  }();
  outcome.smart_fallback = !semantic.has_value();
  std::map<std::int64_t, TimelineSearchHit> merged;
  // Keyword hits go in first and form the base; a semantic hit for the same snapshot adds to that
  // entry and does not replace it.
  for (TimelineSearchHit& hit : keyword) merged.insert_or_assign(hit.snapshot_id, std::move(hit));
  if (semantic) {
    for (TimelineSearchHit& hit : *semantic) {
      const auto found = merged.find(hit.snapshot_id);
      if (found == merged.end()) {
        merged.emplace(hit.snapshot_id, std::move(hit));
        continue;
      }
      // The keyword hit keeps its own snippet and position in time. It gains the semantic flag and
      // the sources it lacks: "semanticOcr" is appended once, after the labels already there.
      TimelineSearchHit& existing = found->second;
      existing.semantic_match = true;
      for (std::string& source : hit.match_sources) {
        if (std::ranges::find(existing.match_sources, source) == existing.match_sources.end()) {
          existing.match_sources.push_back(std::move(source));
        }
      }
      // Highlights of the keyword search take precedence; those of the semantic half only fill an
      // empty list.
      if (existing.highlight_regions.empty()) existing.highlight_regions = std::move(hit.highlight_regions);
    }
  }
  for (auto& [id, hit] : merged) outcome.hits.push_back(std::move(hit));
  // The map yields hits by ascending id, so they are put in time order before the cut.
  std::ranges::sort(outcome.hits, [](const TimelineSearchHit& a, const TimelineSearchHit& b) {
    return newer_first(a.start_time, a.snapshot_id, b.start_time, b.snapshot_id);
  });
  // Each half honours the limit alone, but together they may exceed it: with a limit of 50 and no
  // frame in common, up to 100 hits are cut back to the newest 50.
  if (outcome.hits.size() > limit) outcome.hits.resize(static_cast<std::size_t>(limit));
  return outcome;
}

// A frame found by both halves is labelled by its keyword match, so "meaning" stands for frames
// that only the semantic half found. After a fallback the merged hits come from the keyword half
// alone and get "smartExactFallback".
std::string_view matched_mode_label(const TimelineSearchHit& hit, bool smart_fallback) {
  if (hit.semantic_match && !hit.exact_match) return "meaning";
  if (smart_fallback) return "smartExactFallback";
  return "exact";
}

Result<SearchCommandAnswer, std::string> answer_search_command(const SemanticSlot& slot, std::string_view query,
                                                               std::string_view mode,
                                                               const archive::TimelineFilterSpec& filter,
                                                               std::uint64_t limit) {
  // Held until the answer is complete. Searches can share it, while a writer replacing the
  // services has to wait until the running searches are done.
  const std::shared_lock lock(slot.lock);
  if (!slot.services) return fail(std::string("Search service unavailable"));
  auto outcome = run_timeline_search(*slot.services, query, parse_search_mode(mode), filter, limit);
  if (!outcome) return fail(describe_semantic_error(outcome.error()));
  SearchCommandAnswer answer;
  answer.smart_exact_fallback = outcome->smart_fallback;
  // Entry i of matched_modes belongs to hit i. The labels are taken before the hits are moved into
  // the answer, and they are views of string literals, so they stay valid after this call.
  for (const TimelineSearchHit& hit : outcome->hits) {
    answer.matched_modes.push_back(matched_mode_label(hit, outcome->smart_fallback));
  }
  answer.hits = std::move(outcome->hits);
  return answer;
}

}  // namespace vantrel::semantic
