/*
 * Searches recognised text, typed notes, voice transcriptions and app names, and merges the
 * matches into one newest-first list with one hit for each snapshot. The query is used in two
 * forms: a quoted phrase for the full-text index, which finds candidates, and a normalised string,
 * which a candidate's text must contain to count. The sources share a map keyed by snapshot id.
 * Recognised text goes first because it stores whole hits, while the later sources add themselves
 * to a hit already there or create one. A failure in the first source fails the search; the others
 * return nothing and cannot report one.
 */
#include "vantrel/archive/search.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <functional>
#include <unordered_map>

#include "read_frame.hpp"
#include "vantrel/archive/ranked_walk.hpp"
#include "vantrel/archive/search_text.hpp"
#include "vantrel/common/text.hpp"

namespace vantrel::archive {
namespace {

using HitMap = std::unordered_map<std::int64_t, ArchiveSearchHit>;

// SQL with numbered parameters and their values in the same order: the value at index 0 belongs to
// ?1.
struct SourceStatement {
  std::string sql;
  std::vector<SqlValue> values;
};

// "<match> AND si.is_export_dependency = 0 AND <filter>" with the row limit bound last.
SourceStatement source_statement(std::string_view head, std::vector<std::string> clauses, std::vector<SqlValue> values,
                            const TimelineFilterSpec& filter, std::string_view order, std::int64_t row_limit) {
  // The caller's values keep the lowest numbers and the filter appends its own after them. The
  // limit has to be pushed last because its number is taken from the size of the list: one match
  // value and two filter values make it ?4.
  build_timeline_filter_sql(filter, clauses, values);
  values.push_back(SqlValue::of(row_limit));
  // Braced initialisers are evaluated left to right, so the size is read before the values are
  // moved out.
  return {std::string(head) + "WHERE " + conjunction(clauses) + "\n" + std::string(order) + "LIMIT ?" + std::to_string(values.size()),
          std::move(values)};
}

// Keeps each source once: a snapshot with two matching typed notes arrives as two rows but lists
// that source a single time.
void add_source(ArchiveSearchHit& hit, SearchHitSource source) {
  if (std::find(hit.match_sources.begin(), hit.match_sources.end(), source) == hit.match_sources.end()) {
    hit.match_sources.push_back(source);
  }
}

// Largest number of matches that is collected whole and sorted in memory.
constexpr std::size_t kSparseMatchLimit = 300;

// The newest matching frames of the recognised-text source: the result of ordering every
// match by (start_time DESC, filename DESC) and keeping `limit`.
ArchiveResult<std::vector<RankedFrame>> newest_ocr_matches(Connection& c, const std::string& expression,
                                                           const TimelineFilterSpec& filter, std::int64_t limit) {
  const auto row_limit = static_cast<std::size_t>(limit);
  // The index reads its term lists forwards faster than backwards: a query with few matches
  // is answered by one forward pass over all of them.
  {
    auto probe = c.prepare("SELECT rowid FROM fts_ocr WHERE fts_ocr MATCH ?1 LIMIT ?2");
    if (!probe) return fail(db_error(probe.error()));
    std::vector<std::int64_t> matched;
    // Asks for one row more than the limit, 301, to tell exactly 300 matches from more than 300.
    // In the latter case the collected ids are dropped and the ordered query below starts afresh.
    const std::vector<SqlValue> values = {SqlValue::of(expression),
                                          SqlValue::of(static_cast<std::int64_t>(kSparseMatchLimit) + 1)};
    if (auto r = for_each_row(*probe, values, [&](const Statement& row) { matched.push_back(row.column_int(0)); }); !r) {
      return fail(r.error());
    }
    if (matched.size() <= kSparseMatchLimit) {
      // The probe has no ORDER BY, so the ids are sorted here to reach the ranking highest first,
      // as they do from the ordered query.
      std::ranges::sort(matched, std::greater<>());
      std::size_t given = 0;
      return rank_newest_first(c, filter, row_limit, RankTie::Filename,
                               [&](std::size_t count) -> ArchiveResult<std::vector<std::int64_t>> {
                                 // The position is kept between calls: 250 matches asked for 100
                                 // at a time come out as 100, 100 and 50, and then as an empty
                                 // batch.
                                 const std::size_t end = std::min(matched.size(), given + count);
                                 std::vector<std::int64_t> batch(matched.begin() + static_cast<std::ptrdiff_t>(given),
                                                                 matched.begin() + static_cast<std::ptrdiff_t>(end));
                                 given = end;
                                 return batch;
                               });
    }
  }
  auto matches = c.prepare("SELECT rowid FROM fts_ocr WHERE fts_ocr MATCH ?1 ORDER BY rowid DESC");
  if (!matches) return fail(db_error(matches.error()));
  if (auto b = matches->bind_all(std::vector<SqlValue>{SqlValue::of(expression)}); !b) return fail(db_error(b.error()));
  return rank_newest_first(c, filter, row_limit, RankTie::Filename,
                           [&](std::size_t count) -> ArchiveResult<std::vector<std::int64_t>> {
                             std::vector<std::int64_t> batch;
                             // Steps only as many rows as were asked for and goes on from there at
                             // the next call, so a ranking that is satisfied early never reads the
                             // remaining matches.
                             while (batch.size() < count) {
                               auto row = matches->step();
                               if (!row) return fail(db_error(row.error()));
                               if (!*row) break;
                               batch.push_back(matches->column_int(0));
                             }
                             return batch;
                           });
}

// Loads the stored text of each ranked frame and keeps those that contain the normalised query.
// The limit applies to the ranking, before this check, so fewer hits than the limit can come back.
ArchiveResult<void> search_ocr(Connection& c, const std::string& expression, const std::string& q, std::string_view query,
                               const TimelineFilterSpec& filter, std::int64_t limit, HitMap& hits) {
  auto ranked = newest_ocr_matches(c, expression, filter, limit);
  if (!ranked) return fail(ranked.error());
  auto text = c.prepare("SELECT ocr_text, ocr_bounding_boxes FROM snapshot_text WHERE id = ?1");
  if (!text) return fail(db_error(text.error()));
  for (RankedFrame& row : *ranked) {
    // The statement is shared by all the frames, and SQLite refuses new bindings on one that has
    // been stepped and not reset.
    text->reset();
    std::optional<std::string> ocr_text;
    std::vector<std::uint8_t> boxes;
    bool has_boxes = false;
    if (auto r = for_each_row(*text, std::vector<SqlValue>{SqlValue::of(row.id)}, [&](const Statement& t) {
          ocr_text = t.column_text(0);
          has_boxes = !t.is_null(1);
          boxes = t.column_blob(1);
        });
        !r) {
      return fail(r.error());
    }
    // The text stays unset when the frame has no snapshot_text row, and such a frame is skipped.
    if (!ocr_text || !normalize_search_text(*ocr_text).contains(q)) continue;
    std::vector<TextRegion> regions;
    // Boxes that cannot be parsed cost the hit its highlights, not its place in the results.
    if (has_boxes && !boxes.empty()) {
      regions = ocr::read_text_region_json(std::string_view(reinterpret_cast<const char*>(boxes.data()), boxes.size()))
                    .value_or(std::vector<TextRegion>{});
    }
    ArchiveSearchHit hit;
    hit.snapshot_id = row.id;
    hit.filename = std::move(row.filename);
    hit.start_time = row.start_time;
    hit.highlight_regions = compute_highlight_regions(regions, query);
    hit.text = std::move(*ocr_text);
    hit.match_sources = {SearchHitSource::Ocr};
    // Replaces whatever is stored under the id, so this source must run before the ones that
    // merge.
    hits[hit.snapshot_id] = std::move(hit);
  }
  return {};
}

// Reads id, filename, start time and text from columns 0 to 3, so each query that feeds it must
// select them in that order. A hit already present keeps its own text and only gains the source: a
// frame found by recognised text and by a note still shows the recognised text.
void merge_secondary(HitMap& hits, const Statement& row, SearchHitSource source) {
  const std::int64_t id = row.column_int(0);
  if (auto it = hits.find(id); it != hits.end()) {
    add_source(it->second, source);
    return;
  }
  ArchiveSearchHit hit;
  hit.snapshot_id = id;
  hit.filename = row.column_text(1);
  hit.start_time = row.column_double(2);
  hit.text = row.column_text(3);
  hit.match_sources = {source};
  hits.emplace(id, std::move(hit));
}

void search_notes(Connection& c, bool transcriptions, const std::string& expression, const std::string& q,
                  const TimelineFilterSpec& filter, std::int64_t limit, HitMap& hits) {
  const std::string table = transcriptions ? "fts_note_transcription" : "fts_note_text";
  const std::string column = transcriptions ? "n.transcription" : "n.text";
  // A note reaches its frames through segment_notes, which links by filename and not by id, so a
  // note attached to several segments can yield several frames.
  const SourceStatement s = source_statement(
      "SELECT si.id, si.filename, si.start_time, COALESCE(" + column + ", '')\n"
      "FROM " + table + "\n"
      "JOIN notes AS n ON n.id = " + table + ".note_id\n"
      "JOIN segment_notes AS sn ON sn.note_id = n.id\n"
      "JOIN snapshot_index AS si ON si.filename = sn.segment_filename\n",
      {table + " MATCH ?1", std::string(kVisibleClause)}, {SqlValue::of(expression)}, filter,
      "ORDER BY si.start_time DESC, si.id DESC\n", limit);
  const SearchHitSource source = transcriptions ? SearchHitSource::VoiceTranscription : SearchHitSource::TypedNote;
  for_each_row_tolerant(c, s.sql, s.values, [&](const Statement& row) {
    if (normalize_search_text(row.column_text(3)).contains(q)) merge_secondary(hits, row, source);
  });
}

// Works in two steps: it picks the apps whose listed name contains the query, then fetches the
// newest visible frames of those apps. The length test is on the normalised query, not on the
// joined text that validate_search_query measured.
void search_app_names(Connection& c, const std::string& q, const TimelineFilterSpec& filter, std::int64_t limit, HitMap& hits) {
  if (character_count(q) < 3) return;
  std::vector<std::string> selected;
  {
    static const std::string sql = std::string(kAppFacetSelect) + "\n" + std::string(kAppFacetFrom);
    auto facets = c.cached(sql);
    if (!facets) return;
    Statement& st = **facets;
    for (;;) {
      auto row = st.step();
      // An error ends the loop just as the last row does, and the apps picked so far are still
      // searched.
      if (!row || !*row) break;
      if (unicode_lowercase(st.column_text(1)).contains(q)) selected.push_back(st.column_text(0));
    }
    // The statement belongs to the connection's cache, so it is not left standing in the middle of
    // a read.
    st.reset();
  }
  if (selected.empty()) return;
  std::vector<SqlValue> values;
  for (const std::string& id : selected) values.push_back(SqlValue::of(id));
  // The ids must come first in the values, because the IN list is numbered from ?1: with two apps
  // it takes ?1 and ?2, and the filter goes on from ?3. This source is capped at 128 rows: a limit
  // of 500 becomes 128, while 20 stays 20.
  const SourceStatement s = source_statement(
      "SELECT si.id, si.filename, si.start_time, COALESCE(si.app_name_at_capture, '')\n"
      "FROM snapshot_index AS si\n",
      {std::string(kVisibleClause), "si.bundle_id IN (" + placeholders(1, selected.size()) + ")"}, std::move(values), filter,
      "ORDER BY si.start_time DESC, si.id DESC\n", std::min<std::int64_t>(limit, 128));
  for_each_row_tolerant(c, s.sql, s.values, [&](const Statement& row) { merge_secondary(hits, row, SearchHitSource::AppName); });
}

// Splits on Unicode white space. The terms are views into the query and are valid only as long as
// its text is. For two spaces between ab and cd, the first space closes ab and the second finds no
// open word, so no empty term arises.
std::vector<std::string_view> split_terms(std::string_view query) {
  std::vector<std::string_view> terms;
  std::size_t pos = 0;
  std::size_t word_start = std::string_view::npos;
  while (pos < query.size()) {
    const std::size_t start = pos;
    char32_t c;
    const bool space = decode_utf8(query, pos, c) && is_unicode_white_space(c);
    // Forces a step of one byte when decoding did not advance, or the loop would never end. Bytes
    // that fail to decode count as part of a word.
    if (pos == start) pos = start + 1;
    if (space) {
      if (word_start != std::string_view::npos) terms.push_back(query.substr(word_start, start - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = start;
    }
  }
  // A word that runs to the end of the query has no space after it to close it.
  if (word_start != std::string_view::npos) terms.push_back(query.substr(word_start));
  return terms;
}

}  // namespace

std::string_view search_hit_source_text(SearchHitSource source) {
  switch (source) {
    case SearchHitSource::Ocr: return "ocr";
    case SearchHitSource::TypedNote: return "typedNote";
    case SearchHitSource::VoiceTranscription: return "voiceTranscription";
    case SearchHitSource::AppName: return "appName";
  }
  // Reached only by a value outside the enumerators above.
  return "ocr";
}

// Returns a full-text expression that confines one quoted phrase to a column. The column is pasted
// in as it is, so pass a fixed name.
ArchiveResult<std::string> validate_search_query(std::string_view column, std::string_view query) {
  if (query.size() > kMaxQueryBytes || query.find('\0') != std::string_view::npos) {
    return fail(ArchiveError::invalid_input("search query exceeds 1024 bytes or contains NUL"));
  }
  const std::vector<std::string_view> terms = split_terms(query);
  if (terms.size() > kMaxQueryTerms) return fail(ArchiveError::invalid_input("search query exceeds 64 terms"));
  std::string joined;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += terms[i];
  }
  // Counted after joining with single spaces, so padding does not help: ab with spaces around it
  // is refused, while a b counts as three and passes. An empty query is refused here too.
  if (character_count(joined) < 3) return fail(ArchiveError::invalid_input("search query must be at least 3 characters"));
  std::string expression = std::string(column) + " : \"";
  // Inside quotes the index reads words such as AND, and signs such as *, as plain text. A quote
  // in the query is doubled so that it does not end the phrase: say "hi" becomes "say ""hi""".
  for (char ch : joined) {
    expression += ch;
    if (ch == '"') expression += '"';
  }
  expression += '"';
  return expression;
}

ArchiveResult<std::vector<ArchiveSearchHit>> search_archive(const ArchiveStore& store, std::string_view query,
                                                            const TimelineFilterSpec& filter, std::uint64_t limit) {
  auto ocr_expression = validate_search_query("ocr_text", query);
  if (!ocr_expression) return fail(ocr_expression.error());
  auto note_expression = validate_search_query("content", query);
  if (!note_expression) return fail(note_expression.error());
  const std::string q = normalize_search_text(query);
  // A limit of 0 is raised to 1, and one above kMaxSearchRows is lowered to it.
  const auto row_limit = static_cast<std::int64_t>(std::clamp<std::uint64_t>(limit, 1, kMaxSearchRows));
  return run_read<std::vector<ArchiveSearchHit>>(
      store, ReadLane::Interactive, true, [&](Connection& c) -> ArchiveResult<std::vector<ArchiveSearchHit>> {
        HitMap hits;
        if (auto r = search_ocr(c, *ocr_expression, q, query, filter, row_limit, hits); !r) return fail(r.error());
        search_notes(c, false, *note_expression, q, filter, row_limit, hits);
        search_notes(c, true, *note_expression, q, filter, row_limit, hits);
        search_app_names(c, q, filter, row_limit, hits);
        std::vector<ArchiveSearchHit> out;
        out.reserve(hits.size());
        for (auto& [id, hit] : hits) out.push_back(std::move(hit));
        std::sort(out.begin(), out.end(), [](const ArchiveSearchHit& a, const ArchiveSearchHit& b) {
          // strong_order ranks every double, NaN included, which std::sort needs for a consistent
          // order; a plain comparison would not give that. Equal times fall back to the filename,
          // descending, so the result does not depend on the order of the hash map.
          const auto order = std::strong_order(a.start_time, b.start_time);
          if (order != 0) return order > 0;
          return a.filename > b.filename;
        });
        // Each source applies the limit on its own, so with a limit of 50 the four can bring up to
        // 200 different frames. Cutting after the sort keeps the newest of them all.
        if (out.size() > static_cast<std::size_t>(row_limit)) out.resize(static_cast<std::size_t>(row_limit));
        return out;
      });
}

}  // namespace vantrel::archive
