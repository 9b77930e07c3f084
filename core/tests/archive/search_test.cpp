// Keyword search over every source on a real archive.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "archive_fixture.hpp"
#include "vantrel/archive/notes.hpp"
#include "vantrel/archive/search.hpp"
#include "vantrel/archive/search_text.hpp"

namespace vantrel::archive {
namespace {

using testing::ArchiveTest;

// Fills an archive with frames, recognised text and notes, runs search_archive on it and checks
// which file names come back, in what order and from which sources. frame_with_text adds a frame
// and its text in one step, while names and sources turn hits into plain strings to compare. Most
// tests use a few fixed frames; the two bulk tests compare each search with a full SQL statement
// run on the write connection.
class SearchTest : public ArchiveTest {
 protected:
  std::int64_t frame_with_text(const std::string& name, double start, const std::string& text,
                               std::vector<TextRegion> regions = {}, std::optional<std::string> app = std::nullopt,
                               std::optional<std::string> bundle = "exe:editor") {
    const std::int64_t id = add_frame(name, start, bundle, 1.0, app);
    auto r = save_ocr_result(store(), id, text, regions, start);
    EXPECT_TRUE(r) << (r ? "" : r.error().display());
    return id;
  }
  // A failed search gives an empty list here, so comparing with a non-empty list also catches
  // errors.
  std::vector<std::string> names(const ArchiveResult<std::vector<ArchiveSearchHit>>& hits) {
    std::vector<std::string> out;
    if (hits) {
      for (const auto& h : *hits) out.push_back(h.filename);
    }
    return out;
  }
  static std::vector<std::string> sources(const ArchiveSearchHit& hit) {
    std::vector<std::string> out;
    for (SearchHitSource s : hit.match_sources) out.emplace_back(search_hit_source_text(s));
    return out;
  }
};

TEST_F(SearchTest, QueryRulesComeBeforeAnyRead) {
  struct Case {
    std::string query;
    std::string error;
  };
  std::string terms64, terms65;
  for (int i = 0; i < 64; ++i) terms64 += "w ";
  terms65 = terms64 + "w";
  // An empty error marks a query that must be accepted. The string with NUL is built with an
  // explicit length of 5, because a plain literal would end at "ab" and meet the three-character
  // rule instead. Outer blanks do not count, so "  ab  " has 2 characters, while the blank inside
  // "a b" makes it 3.
  const std::vector<Case> cases = {
      {std::string(1024, 'a'), ""},
      {std::string(1025, 'a'), "search query exceeds 1024 bytes or contains NUL"},
      {std::string("ab\0cd", 5), "search query exceeds 1024 bytes or contains NUL"},
      {terms64, ""},
      {terms65, "search query exceeds 64 terms"},
      {"ab", "search query must be at least 3 characters"},
      {"  ab  ", "search query must be at least 3 characters"},
      {"", "search query must be at least 3 characters"},
      {"a b", ""},
      {"äöü", ""},
  };
  for (const Case& c : cases) {
    auto r = search_archive(store(), c.query, {}, 10);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.query.size() << ": " << r.error().display();
    } else {
      ASSERT_FALSE(r) << c.query.size();
      EXPECT_EQ(r.error(), ArchiveError::invalid_input(c.error));
    }
  }
  // The phrase is quoted behind the column name, each quote inside it is doubled, and the three
  // blanks before "there" become one.
  EXPECT_EQ(*validate_search_query("ocr_text", "say \"hi\"   there"), "ocr_text : \"say \"\"hi\"\" there\"");
  EXPECT_EQ(store().read_pool().opened_count(), 1u);  // only the accepted queries leased
}

// Quotes, brackets, AND, NOT, OR, * and the colon are syntax in an FTS5 expression; here they must
// match as text. The second frame has the words without the punctuation, so a search that dropped
// the quotes from "quoted" would find it too.
TEST_F(SearchTest, SyntaxCharactersAreTakenLiterally) {
  frame_with_text("literal", 10, "error: \"quoted\" AND (NOT x) OR y* col:umn");
  frame_with_text("other", 20, "quoted and not x or y");
  for (const char* q : {"\"quoted\"", "AND (NOT", "y* col:umn", "col:umn", "OR y*"}) {
    EXPECT_EQ(names(search_archive(store(), q, {}, 10)), std::vector<std::string>{"literal"}) << q;
  }
}

// Frames are added with the times 30, 20, 40 and 10, so hits sorted by time differ from hits in
// order of insertion.
TEST_F(SearchTest, SourcesMergeIntoOneHitPerFrameNewestFirst) {
  frame_with_text("both", 30, "Project Apollo launch plan", {{"Apollo", 0.1, 0.8, 0.1, 0.02}});
  ASSERT_TRUE(create_note(store(), {"apollo follow-up", std::nullopt, std::nullopt, 1.0, std::nullopt, "both"}));
  add_frame("voice", 20);
  ASSERT_TRUE(create_note(store(), {std::nullopt, "v.vtaudio", "talked about apollo", 1.0, std::nullopt, "voice"}));
  add_frame("twice", 40);
  // Two matching notes on one frame must give one hit that names typedNote once.
  ASSERT_TRUE(create_note(store(), {"apollo one", std::nullopt, std::nullopt, 1.0, std::nullopt, "twice"}));
  ASSERT_TRUE(create_note(store(), {"apollo two", std::nullopt, std::nullopt, 2.0, std::nullopt, "twice"}));
  add_frame("app", 10, "exe:apollo-client", 1.0, "Apollo Client");
  auto hits = search_archive(store(), "APOLLO", {}, 50);
  ASSERT_TRUE(hits) << hits.error().display();
  EXPECT_EQ(names(hits), (std::vector<std::string>{"twice", "both", "voice", "app"}));
  const auto& both = (*hits)[1];
  // Recognised text and a note both match this frame, and the hit shows the recognised text.
  EXPECT_EQ(both.text, "Project Apollo launch plan");
  EXPECT_EQ(sources(both), (std::vector<std::string>{"ocr", "typedNote"}));
  ASSERT_EQ(both.highlight_regions.size(), 1u);
  EXPECT_EQ(both.highlight_regions[0].text, "Apollo");
  EXPECT_EQ(sources((*hits)[0]), std::vector<std::string>{"typedNote"});
  EXPECT_EQ((*hits)[2].text, "talked about apollo");
  EXPECT_EQ(sources((*hits)[2]), std::vector<std::string>{"voiceTranscription"});
  EXPECT_TRUE((*hits)[2].highlight_regions.empty());
  EXPECT_EQ((*hits)[3].text, "Apollo Client");
  EXPECT_EQ(sources((*hits)[3]), std::vector<std::string>{"appName"});
  // The limit keeps the newest hits; 0 reads as 1.
  EXPECT_EQ(names(search_archive(store(), "apollo", {}, 0)), std::vector<std::string>{"twice"});
}

// The line break and blanks in "spaced" do not count as one blank, so the two-word query misses it
// although both words are there.
TEST_F(SearchTest, OcrRowsMustHoldTheNormalisedQuery) {
  // The phrase holds the query's words with single blanks between them.
  frame_with_text("spaced", 10, "Hello\n\n   World");
  frame_with_text("plain", 20, "hello world");
  EXPECT_EQ(names(search_archive(store(), "hello world", {}, 10)), std::vector<std::string>{"plain"});
  EXPECT_EQ(names(search_archive(store(), "HELLO", {}, 10)), (std::vector<std::string>{"plain", "spaced"}));
}

// Added as b, a, c with one start time, so neither rising nor falling ids give the expected c, b,
// a.
TEST_F(SearchTest, TiesOrderByFileNameDescendingAndMalformedRegionsStillHit) {
  frame_with_text("b-frame", 50, "needle here");
  frame_with_text("a-frame", 50, "needle there");
  frame_with_text("c-frame", 50, "needle everywhere");
  // Boxes that do not parse cost only the highlights, as do NULL boxes and the empty list of
  // c-frame; the hit stays.
  exec("UPDATE snapshot_text SET ocr_bounding_boxes = CAST('{not json' AS BLOB) WHERE id = (SELECT id FROM snapshot_index WHERE filename = 'a-frame')");
  exec("UPDATE snapshot_text SET ocr_bounding_boxes = NULL WHERE id = (SELECT id FROM snapshot_index WHERE filename = 'b-frame')");
  auto hits = search_archive(store(), "needle", {}, 10);
  EXPECT_EQ(names(hits), (std::vector<std::string>{"c-frame", "b-frame", "a-frame"}));
  for (const auto& h : *hits) EXPECT_TRUE(h.highlight_regions.empty());
}

TEST_F(SearchTest, FilterAndExportDependenciesNarrowEverySource) {
  frame_with_text("old", 10, "budget review");
  frame_with_text("new", 5000, "budget review");
  frame_with_text("hidden", 6000, "budget review");
  exec("UPDATE snapshot_index SET is_export_dependency = 1 WHERE filename = 'hidden'");
  // The old frame now matches by text and by note, so the time filter has to hold for both sources
  // to keep it out.
  ASSERT_TRUE(create_note(store(), {"budget note", std::nullopt, std::nullopt, 1.0, std::nullopt, "old"}));
  EXPECT_EQ(names(search_archive(store(), "budget", {.startTime = 1000.0}, 10)), std::vector<std::string>{"new"});
  EXPECT_EQ(names(search_archive(store(), "budget", {}, 10)), (std::vector<std::string>{"new", "old"}));
}

TEST_F(SearchTest, AFailingSecondarySourceDoesNotHideTheOthers) {
  frame_with_text("ocr", 10, "migration plan");
  add_frame("typed", 20);
  ASSERT_TRUE(create_note(store(), {"migration notes", std::nullopt, std::nullopt, 1.0, std::nullopt, "typed"}));
  add_frame("app", 30, "exe:migration-tool", 1.0, "Migration Tool");
  // No note here has a transcription, so losing this table takes away no hit; it only makes that
  // source's query fail.
  exec("DROP TABLE fts_note_transcription");
  EXPECT_EQ(names(search_archive(store(), "migration", {}, 10)), (std::vector<std::string>{"app", "typed", "ocr"}));
  exec("DROP TABLE fts_note_text");
  EXPECT_EQ(names(search_archive(store(), "migration", {}, 10)), (std::vector<std::string>{"app", "ocr"}));
  // The recognised-text source is the one whose failure is reported.
  exec("DROP TABLE fts_ocr");
  // The app name could still match, but without the recognised-text table the whole search fails.
  auto failed = search_archive(store(), "migration", {}, 10);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ArchiveErrorKind::Sqlite);
  EXPECT_EQ(store().coordinator().snapshot().active_foreground_reads, 0u);
}

}  // namespace
}  // namespace vantrel::archive

namespace vantrel::archive {
namespace {

// Many matches take the walk over the timeline; the hits must be exactly those of ordering
// every match by time and file name and keeping the limit.
TEST_F(SearchTest, ManyMatchesGiveTheSameNewestHitsAsSortingEveryMatch) {
  // Times are not in id order and repeat, so the walk cannot lean on ids.
  exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999) "
       "INSERT INTO snapshot_index(filename, bundle_id, start_time) "
       "SELECT printf('bulk-%04d', i), CASE WHEN i % 3 = 0 THEN 'exe:a' ELSE 'exe:b' END, (i * 7919) % 1000 FROM n");
  // Even ids hold the word in lower case, and every fifth id gets it in capitals as well. Id 15
  // matches only through the suffix, id 10 holds the word twice and must still be one hit.
  exec("INSERT INTO snapshot_text(id, ocr_text) SELECT id, CASE WHEN id % 2 = 0 THEN 'common words here' "
       "ELSE 'rare words there' END || CASE WHEN id % 5 = 0 THEN ' COMMON again' ELSE '' END FROM snapshot_index");
  exec("UPDATE snapshot_index SET is_export_dependency = 1 WHERE id % 11 = 0");
  // The text in extra is pasted in as further conditions. Each start time is shared by three
  // frames (i, i + 1000 and i + 2000), so the file name often decides the order and where a limit
  // cuts.
  const auto oracle = [&](const std::string& extra, int limit) {
    std::vector<std::string> names;
    auto state = store().lock_write_state();
    auto st = state->write_connection.prepare(
        "SELECT si.filename FROM fts_ocr JOIN snapshot_text AS st ON st.id = fts_ocr.rowid "
        "JOIN snapshot_index AS si ON si.id = st.id WHERE fts_ocr MATCH 'ocr_text : \"common\"' "
        "AND si.is_export_dependency = 0" + extra +
        " ORDER BY si.start_time DESC, si.filename COLLATE BINARY DESC LIMIT " + std::to_string(limit));
    while (*st->step()) names.push_back(st->column_text(0));
    return names;
  };
  for (int limit : {1, 7, 100, 500}) {
    EXPECT_EQ(names(search_archive(store(), "common", {}, static_cast<std::uint64_t>(limit))), oracle("", limit)) << limit;
  }
  EXPECT_EQ(names(search_archive(store(), "common", {.endTime = 500.0, .bundleIds = {"exe:a"}}, 200)),
            oracle(" AND si.start_time <= 500.0 AND si.bundle_id IN ('exe:a')", 200));
}

// Frames recorded one by one leave the index in many segments until a merge folds them into
// one; the hits are those of the full statement in both states, whether ids follow time (the
// newest-first read stops early) or not (a backdated frame, the lowest ids holding the newest
// times), and over a history long enough to be read in slices side by side.
TEST_F(SearchTest, HitsMatchTheFullStatementWithManySegmentsAndMerged) {
  // 9,000 older frames, a hundred to a transaction; the first ten the newest of all.
  for (int batch = 0; batch < 90; ++batch) {
    // Batch 3 inserts i from 300 to 399, which get ids 301 to 400; its texts are then added for
    // ids above 300, so no frame gets a second text row. The double blank in a third of the texts
    // keeps them from matching "budget review", though "review" still finds them.
    exec(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT {0} UNION ALL SELECT i + 1 FROM n WHERE i < {1}) "
        "INSERT INTO snapshot_index(filename, bundle_id, start_time) SELECT printf('b-%05d', (i * 7919) % 9000), "
        "CASE WHEN i % 4 = 0 THEN 'exe:a' ELSE 'exe:b' END, CASE WHEN i < 10 THEN 9000.0 + i ELSE i / 10.0 END FROM n; "
        "INSERT INTO snapshot_text(id, ocr_text) SELECT id, CASE WHEN id % 3 = 0 THEN 'quarterly Budget Review' "
        "WHEN id % 3 = 1 THEN 'budget  review' ELSE 'budget review of the year' END "
        "|| CASE WHEN id % 450 = 0 THEN ' zanzibar' ELSE '' END FROM snapshot_index WHERE id > {0}",
        batch * 100, batch * 100 + 99));
  }
  for (int i = 0; i < 400; ++i) {
    double start = 1000.0 + i;
    if (i % 53 == 0) start = 10.0 + i;        // backdated
    // For example, i = 5 starts at 1004, the same time as i = 4.
    if (i % 97 == 5) start = 1000.0 + i - 1;  // equal times, told apart by the file name
    std::string text = i % 3 == 0 ? "quarterly Budget Review" : "budget  review of the year";
    if (i % 7 == 0) text += " zanzibar";
    frame_with_text(fmt::format("f-{:03}", (i * 37) % 400), start, text, {}, std::nullopt,
                    i % 4 == 0 ? "exe:a" : "exe:b");
  }
  exec("UPDATE snapshot_index SET is_export_dependency = 1 WHERE id % 13 = 0");
  const auto segments = [&] {
    auto state = store().lock_write_state();
    return *state->write_connection.query_int("SELECT COUNT(DISTINCT segid) FROM fts_ocr_idx");
  };
  // The full statement, then the text test the search applies to each of its rows.
  const auto oracle = [&](const std::string& query, const TimelineFilterSpec& filter, int limit) {
    // The search phrase takes ?1 and is already in values when the filter is compiled, so the
    // filter's placeholders start at ?2 and line up with the values bound later.
    std::vector<std::string> clauses = {"fts_ocr MATCH ?1", "si.is_export_dependency = 0"};
    std::vector<SqlValue> values = {SqlValue::of(*validate_search_query("ocr_text", query))};
    build_timeline_filter_sql(filter, clauses, values);
    std::string condition;
    for (const std::string& clause : clauses) condition += (condition.empty() ? "" : " AND ") + clause;
    std::vector<std::string> names;
    auto state = store().lock_write_state();
    auto st = state->write_connection.prepare(
        "SELECT si.filename, st.ocr_text FROM fts_ocr JOIN snapshot_text AS st ON st.id = fts_ocr.rowid "
        "JOIN snapshot_index AS si ON si.id = st.id WHERE " + condition +
        " ORDER BY si.start_time DESC, si.filename COLLATE BINARY DESC LIMIT " + std::to_string(limit));
    EXPECT_TRUE(st && st->bind_all(values));
    while (*st->step()) {
      // The limit was applied in SQL, so a row dropped here is not replaced and the list may be
      // shorter than the limit.
      if (normalize_search_text(st->column_text(1)).contains(normalize_search_text(query))) {
        names.push_back(st->column_text(0));
      }
    }
    return names;
  };
  struct Case {
    std::string query;
    TimelineFilterSpec filter;
  };
  // Covers a phrase with thousands of matches, a rare word, one application, a time window and no
  // match at all. The window from 1100 to 1300 holds only frames added singly, as the others start
  // below 900 or from 9000.
  const std::vector<Case> cases = {
      {"budget review", {}},
      {"zanzibar", {}},
      {"quarterly budget", {.bundleIds = {"exe:a"}}},
      {"review", {.startTime = 1100.0, .endTime = 1300.0}},
      {"no such words", {}},
  };
  const auto compare_all = [&] {
    for (const Case& c : cases) {
      for (int limit : {1, 5, 40, 500}) {
        EXPECT_EQ(names(search_archive(store(), c.query, c.filter, static_cast<std::uint64_t>(limit))),
                  oracle(c.query, c.filter, limit))
            << c.query << " limit " << limit;
      }
    }
  };
  // The two checks on the segment count guard the comparison: without them both passes could run
  // on the same index layout.
  ASSERT_GT(segments(), 8);
  compare_all();
  exec("INSERT INTO fts_ocr(fts_ocr) VALUES('optimize')");
  ASSERT_EQ(segments(), 1);
  compare_all();
}

}  // namespace
}  // namespace vantrel::archive
