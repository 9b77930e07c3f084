// The chunker over region layouts as the OCR worker reports them: one region per word, y from
// the bottom edge of the image.

#include "vantrel/semantic/chunking.hpp"

#include <algorithm>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vantrel/common/text.hpp"

namespace vantrel::semantic {
namespace {

using ocr::TextRegion;

// Both are fractions of the image, whose sides run from 0 to 1. The gap of one character between
// words, 0.006, is far below the 0.05 that still joins two regions into a line.
constexpr double kCharWidth = 0.006;
constexpr double kLineHeight = 0.02;

// x and y give the lower left corner, since y counts from the bottom edge; y + h is the top of the
// box.
struct Rect {
  double x, y, w, h;
};

// The words of one screen line starting at `x`, whose top edge lies `top` below the image's
// top; each character is kCharWidth wide and words are one character apart.
std::vector<TextRegion> line(std::string_view text, double x, double top, double height = kLineHeight) {
  std::vector<TextRegion> words;
  std::size_t start = 0;
  // For "ab cd" at x 0.1 and top 0.2, "ab" gets x 0.1 and width 0.012, "cd" starts at 0.118, and
  // both have y 0.78. Separate words by single spaces: a second space would produce an empty
  // region of width zero.
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    const double width = static_cast<double>(utf8_character_count(word)) * kCharWidth;
    words.push_back({std::string(word), x, 1.0 - top - height, width, height});
    x += width + kCharWidth;
    start = end + 1;
  }
  return words;
}

// The box of line(text, x, top).
Rect line_box(std::string_view text, double x, double top, double height = kLineHeight) {
  // Spaces count like letters because the gap between words is one character wide. "ab cd" is 5
  // characters, 0.030, the same as 0.012 + 0.006 + 0.012.
  return {x, 1.0 - top - height, (static_cast<double>(utf8_character_count(text))) * kCharWidth, height};
}

// Works on the far edges and turns them back into sizes at the end. Boxes at y 0.545 and y 0.5,
// both 0.02 high, give y 0.5 and height 0.565 - 0.5 = 0.065.
Rect union_of(const Rect& a, const Rect& b) {
  const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  return {x0, y0, std::max(a.x + a.w, b.x + b.w) - x0, std::max(a.y + a.h, b.y + b.h) - y0};
}

// Keeps the order of the parts, so a case can hand over its lines interleaved, as a page read
// straight across would give them.
std::vector<TextRegion> concat(std::initializer_list<std::vector<TextRegion>> parts) {
  std::vector<TextRegion> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A chunk without a box is one taken from the joined text, which has no place on the image.
struct Expected {
  std::string text;
  std::optional<Rect> box;
};

std::string describe(const std::vector<SemanticChunk>& chunks) {
  std::string out;
  for (const auto& c : chunks) out += fmt::format("[{}{}] ", c.text, c.bbox ? " +box" : "");
  return out;
}

TEST(SemanticChunking, LayoutsBecomeChunksInReadingOrder) {
  const std::string para_l1 = "Quarterly revenue grew by twelve";
  const std::string para_l2 = "percent while costs stayed flat";
  const std::string para_l3 = "across all regions this year";
  const std::string right_l1 = "The new office opens in March";
  const std::string right_l2 = "with room for forty people and";
  const std::string right_l3 = "a larger meeting space upstairs";
  const std::string synced_1 = "Your files are synced and backed up";
  const std::string synced_2 = "every night at two in the morning";
  const std::vector<std::string> todo = {"Renew the passport before June", "Book flights to Lisbon",
                                         "Send the quarterly invoice"};

  std::vector<TextRegion> todo_regions;
  Rect todo_box{};
  for (std::size_t i = 0; i < todo.size(); ++i) {
    const double top = 0.40 + 0.03 * static_cast<double>(i);
    // Each bullet is a region of its own, without a letter, so it takes no part.
    todo_regions.push_back({"\u2022", 0.10, 1.0 - top - kLineHeight, kCharWidth, kLineHeight});
    for (auto& word : line(todo[i], 0.12, top)) todo_regions.push_back(word);
    // The first row seeds the box, because a union with the empty Rect would stretch it to the
    // corner at 0, 0. The box starts at the text's x of 0.12 and not at the bullet's 0.10, so a
    // bullet that took part would show.
    todo_box = i == 0 ? line_box(todo[i], 0.12, top) : union_of(todo_box, line_box(todo[i], 0.12, top));
  }

  // Most cases come in pairs on either side of a limit. alpha ends at 0.2, so beta at 0.25 leaves
  // a gap of 0.05 and joins, while at 0.27 the gap is 0.07 and it does not. In the chain of
  // centres, 0.500, 0.507 and 0.514, each is close to the next although the ends are 0.014 apart,
  // and one line results.
  const struct {
    const char* name;
    std::vector<TextRegion> regions;
    // The fallback: in these cases it becomes a chunk where no region can be indexed. Where
    // regions do the work it may stay empty.
    std::string joined;
    // In reading order. For the sidebar, items 0.06 apart are blocks of their own, which makes
    // five blocks with the page's text; as with "Cancel" among three, the short ones are then
    // dropped. With two blocks the same label is kept.
    std::vector<Expected> chunks;
  } cases[] = {
      {"nothing at all", {}, "", {}},
      {"only white space in the joined text", {}, " \t\u3000\n ", {}},
      {"two words with two spaces in one region", {{"two  words", 0.1, 0.5, 0.2, 0.03}}, "two  words",
       {{"two words", Rect{0.1, 0.5, 0.2, 0.03}}}},
      {"figures only: the joined text without a box",
       {{"2026-03-04", 0.8, 0.01, 0.06, 0.02}, {"14:05", 0.87, 0.01, 0.03, 0.02}}, "2026-03-04 14:05",
       {{"2026-03-04 14:05", std::nullopt}}},
      {"a thin strip at the top edge is ignored", {{"Window title", 0.3, 0.96, 0.1, 0.02}}, "Window title",
       {{"Window title", std::nullopt}}},
      {"the same strip lower down is used", {{"Window title", 0.3, 0.5, 0.1, 0.02}}, "Window title",
       {{"Window title", Rect{0.3, 0.5, 0.1, 0.02}}}},
      {"a gap of 0.05 joins a line",
       {{"alpha", 0.1, 0.5, 0.1, 0.02}, {"beta", 0.25, 0.5, 0.1, 0.02}}, "alpha beta",
       {{"alpha beta", Rect{0.1, 0.5, 0.25, 0.02}}}},
      {"a gap of 0.07 starts another line, here another block",
       {{"alpha", 0.1, 0.5, 0.1, 0.02}, {"beta", 0.27, 0.5, 0.1, 0.02}}, "alpha beta",
       {{"alpha", Rect{0.1, 0.5, 0.1, 0.02}}, {"beta", Rect{0.27, 0.5, 0.1, 0.02}}}},
      {"lines 0.045 apart with aligned left edges form a block",
       {{"upper line", 0.1, 0.545, 0.3, 0.02}, {"lower line", 0.1, 0.5, 0.2, 0.02}}, "",
       {{"upper line lower line", Rect{0.1, 0.5, 0.3, 0.065}}}},
      {"lines 0.05 apart form two blocks",
       {{"upper line", 0.1, 0.55, 0.3, 0.02}, {"lower line", 0.1, 0.5, 0.2, 0.02}}, "",
       {{"upper line", Rect{0.1, 0.55, 0.3, 0.02}}, {"lower line", Rect{0.1, 0.5, 0.2, 0.02}}}},
      {"among three blocks a six-letter label yields nothing",
       {{"a caption long enough to keep", 0.1, 0.8, 0.3, 0.02}, {"Cancel", 0.1, 0.5, 0.05, 0.02},
        {"another caption long enough", 0.1, 0.2, 0.3, 0.02}},
       "",
       {{"a caption long enough to keep", Rect{0.1, 0.8, 0.3, 0.02}},
        {"another caption long enough", Rect{0.1, 0.2, 0.3, 0.02}}}},
      {"beside one other block the label is kept",
       {{"a caption long enough to keep", 0.1, 0.8, 0.3, 0.02}, {"Cancel", 0.1, 0.5, 0.05, 0.02}}, "",
       {{"a caption long enough to keep", Rect{0.1, 0.8, 0.3, 0.02}}, {"Cancel", Rect{0.1, 0.5, 0.05, 0.02}}}},
      {"two blocks with the same text give one chunk with the first box",
       {{"repeated heading", 0.1, 0.8, 0.2, 0.02}, {"repeated heading", 0.6, 0.3, 0.2, 0.02}}, "",
       {{"repeated heading", Rect{0.1, 0.8, 0.2, 0.02}}}},
      {"a chain of nearly equal centres reads left to right",
       {{"gamma", 0.30, 0.490, 0.05, 0.02}, {"alpha", 0.10, 0.497, 0.05, 0.02}, {"beta", 0.20, 0.504, 0.05, 0.02}},
       "",
       {{"alpha beta gamma", Rect{0.10, 0.490, 0.25, 0.034}}}},
      {"two columns: each column is a passage of its own",
       concat({line(para_l1, 0.05, 0.20), line(right_l1, 0.55, 0.20), line(para_l2, 0.05, 0.23),
               line(right_l2, 0.55, 0.23), line(para_l3, 0.05, 0.26), line(right_l3, 0.55, 0.26)}),
       "",
       {{para_l1 + " " + para_l2 + " " + para_l3,
         union_of(union_of(line_box(para_l1, 0.05, 0.20), line_box(para_l2, 0.05, 0.23)), line_box(para_l3, 0.05, 0.26))},
        {right_l1 + " " + right_l2 + " " + right_l3,
         union_of(union_of(line_box(right_l1, 0.55, 0.20), line_box(right_l2, 0.55, 0.23)),
                  line_box(right_l3, 0.55, 0.26))}}},
      {"a sidebar list of short items is dropped beside the page's text",
       concat({line("Documents", 0.02, 0.10), line(synced_1, 0.30, 0.10), line("Downloads", 0.02, 0.16),
               line(synced_2, 0.30, 0.13), line("Pictures", 0.02, 0.22), line("Music", 0.02, 0.28)}),
       "",
       {{synced_1 + " " + synced_2, union_of(line_box(synced_1, 0.30, 0.10), line_box(synced_2, 0.30, 0.13))}}},
      {"a bulleted list is one passage without its bullets", todo_regions, "",
       {{todo[0] + " " + todo[1] + " " + todo[2], todo_box}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chunks = build_semantic_chunks(c.regions, c.joined);
    // An ASSERT, because the loop below indexes both lists by the same number. The message shows
    // the chunks that came out.
    ASSERT_EQ(chunks.size(), c.chunks.size()) << describe(chunks);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].text, c.chunks[i].text);
      EXPECT_EQ(chunks[i].source_kind, 0);
      // The hash is made from the source kind and the text; the box is no part of it.
      EXPECT_EQ(chunks[i].content_hash, chunk_content_hash(0, c.chunks[i].text));
      if (c.chunks[i].box) {
        const Rect& b = *c.chunks[i].box;
        // Compared in encoded form, the form in which a chunk carries its box.
        EXPECT_EQ(chunks[i].bbox, encode_chunk_box(b.x, b.y, b.w, b.h));
      } else {
        EXPECT_EQ(chunks[i].bbox, std::nullopt);
      }
    }
  }
}

TEST(SemanticChunking, ManyRegionsInAnyOrderGiveTheSameChunks) {
  // Over 20 regions go through the merge sort; the words of a dense page arrive shuffled.
  std::vector<TextRegion> page;
  // Twelve rows of nine words make 108 regions. The first row starts 0.05 below the top, which
  // puts its lower edge at 0.93, outside the strip at the top edge where thin regions are ignored.
  for (int row = 0; row < 12; ++row) {
    // Figures alone are no words to index, so each is tied to letters.
    const std::string text = fmt::format("row{} of the report lists item{} and its owner", row, row * 7);
    for (auto& word : line(text, 0.05, 0.05 + 0.03 * row)) page.push_back(word);
  }
  ASSERT_GT(page.size(), 20u);
  const auto in_order = build_semantic_chunks(page, "");
  // The rows and the spaces between them come to 551 characters, more than the 420 that fit one
  // passage and few enough for two.
  ASSERT_EQ(in_order.size(), 2u) << "one block of about 550 characters";
  EXPECT_TRUE(in_order[0].text.starts_with("row0 of the report lists item0 and its owner row1 of")) << in_order[0].text;
  // A fixed seed, so that a failing order comes up again on the next run. Each round shuffles the
  // order left by the round before.
  std::mt19937 random(11);
  for (int round = 0; round < 5; ++round) {
    std::shuffle(page.begin(), page.end(), random);
    // Compares whole chunks, so boxes and hashes must not depend on the order of arrival either.
    EXPECT_EQ(build_semantic_chunks(page, ""), in_order);
  }
}

TEST(SemanticChunking, LongBlocksSplitAtFourHundredTwentyCharactersWithOneLineOfOverlap) {
  // Lines of about 200 characters under each other: two fit a passage, a third overflows it,
  // and each next passage starts again with the line before.
  std::vector<TextRegion> regions;
  std::vector<std::string> lines;
  for (int i = 0; i < 4; ++i) {
    // Each word contains the length reached so far, as in w0x0, w0x5, w0x10, so words and lines
    // are all distinct and no passage can be taken for a repeat. Without its last space a line has
    // 194 to 200 characters: two lines make at most 401, three at least 584.
    std::string text;
    while (utf8_character_count(text) < 195) text += fmt::format("w{}x{} ", i, utf8_character_count(text));
    text.pop_back();
    lines.push_back(text);
    regions.push_back({text, 0.05, 0.9 - 0.03 * i, 0.9, 0.02});
  }
  const auto chunks = build_semantic_chunks(regions, "");
  ASSERT_EQ(chunks.size(), 3u) << describe(chunks);
  EXPECT_EQ(chunks[0].text, lines[0] + " " + lines[1]);
  EXPECT_EQ(chunks[1].text, lines[1] + " " + lines[2]);
  EXPECT_EQ(chunks[2].text, lines[2] + " " + lines[3]);
}

TEST(SemanticChunking, SplitLongTextMakesWordWindowsStartingWithEightWordsOfTheLast) {
  std::vector<std::string> words;
  std::string text;
  // Numbered words are all different, so the overlap check below can match only the right eight.
  for (int i = 0; text.size() < 900; ++i) {
    words.push_back(fmt::format("word{}", i));
    if (!text.empty()) text += ' ';
    text += words.back();
  }
  EXPECT_EQ(split_long_text("short text"), std::vector<std::string>{"short text"});
  const auto windows = split_long_text(text);
  // 900 characters cannot fit into two windows of 340, and the overlap adds to the total.
  ASSERT_GE(windows.size(), 3u);
  std::vector<std::string> previous;
  for (const auto& window : windows) {
    EXPECT_LE(utf8_character_count(window), 340u);
    std::vector<std::string> in_window;
    // Splits at single spaces. The condition is <= because s moves to one past the end after the
    // last word, and that ends the loop.
    for (std::size_t s = 0, e; s <= window.size(); s = e + 1) {
      e = window.find(' ', s);
      if (e == std::string::npos) e = window.size();
      in_window.push_back(window.substr(s, e - s));
    }
    // The first window has no predecessor. After that, the last eight words of one window must be
    // the first eight of the next.
    if (!previous.empty()) {
      EXPECT_TRUE(std::equal(previous.end() - 8, previous.end(), in_window.begin())) << window;
    }
    previous = in_window;
  }
  EXPECT_TRUE(windows.front().starts_with("word0 "));
  // The leading space makes sure that the whole last word is there and not just the end of a
  // longer one.
  EXPECT_TRUE(windows.back().ends_with(" " + words.back()));
  // A word longer than a window is never cut.
  const std::string giant(400, 'g');
  // The cut at 100 characters falls inside a word, which does not matter: what counts is that the
  // 400 letters stay together although a window holds 340.
  const auto with_giant = split_long_text(text.substr(0, 100) + " " + giant);
  EXPECT_TRUE(std::ranges::any_of(with_giant, [&](const std::string& w) { return w.ends_with(giant); }));
}

TEST(SemanticChunking, FinalizingKeepsTheSixteenLongestByBytesInTheirOrder) {
  // Twenty distinct texts; the four shortest by bytes go. "é" ten times is 20 bytes but 10
  // characters, so it stays while the 15 ASCII letters of "b" go: bytes decide, not characters.
  std::vector<std::string> texts;
  for (int i = 0; i < 15; ++i) texts.push_back(fmt::format("long{:02}-{}", i, std::string(30, 'x')));
  // These inserts spread the short texts among the long ones, so the result shows whether the
  // survivors keep their places or come out sorted by length.
  texts.insert(texts.begin() + 3, "éééééééééé");
  texts.insert(texts.begin() + 7, std::string(15, 'b'));
  texts.insert(texts.begin() + 1, "d");
  texts.push_back("ee");
  texts.insert(texts.begin() + 10, "fff");
  ASSERT_EQ(texts.size(), 20u);
  std::vector<SemanticChunk> chunks;
  for (const auto& text : texts) chunks.push_back(make_semantic_chunk(0, text, std::nullopt));
  chunks.insert(chunks.begin() + 5, chunks[0]);  // a repeat is dropped before counting
  std::vector<SemanticChunk> expected;
  for (const auto& text : texts) {
    // Leaves out the texts of 1, 2, 3 and 15 bytes; the b stands for the last of these, as no
    // other text starts with it.
    if (text != "d" && text != "ee" && text != "fff" && text[0] != 'b') {
      expected.push_back(make_semantic_chunk(0, text, std::nullopt));
    }
  }
  ASSERT_EQ(expected.size(), 16u);
  EXPECT_EQ(finalize_chunks(chunks), expected);
  // Up to 16 only repeats go.
  const std::vector<SemanticChunk> few(chunks.begin(), chunks.begin() + 6);
  EXPECT_EQ(finalize_chunks(few).size(), 5u);
}

TEST(SemanticChunking, NormalisingJoinsAtEveryUnicodeWhiteSpace) {
  // No-break, em and ideographic spaces count like a blank, a tab or a line end. Each run becomes
  // one blank, and the ends are trimmed.
  EXPECT_EQ(normalize_chunk_text("\u00a0 a\u2003\u2003b\tc\u3000\n"), "a b c");
  EXPECT_EQ(normalize_chunk_text("\u200bzero\u200bwidth"), "\u200bzero\u200bwidth") << "not White_Space";
  EXPECT_EQ(normalize_chunk_text(" \t "), "");
  // The byte 0xff never occurs in valid UTF-8; it must pass through unchanged. The blank after it
  // also ends the hex escape, which would otherwise swallow the b.
  EXPECT_EQ(normalize_chunk_text("bad \xff byte"), "bad \xff byte");
}

// A letter of any script will do, Greek and Japanese included, while digits and punctuation are
// not enough. The three "tab" rows mark out the top strip: from y 0.95 a region of height 0.034 is
// ignored and one of 0.035 is used, and at y 0.945 even 0.02 is enough.
TEST(SemanticChunking, RegionsNeedASizeAndALetter) {
  const struct {
    TextRegion region;
    bool indexable;
  } cases[] = {
      {{"word", 0.1, 0.5, 0.1, 0.02}, true},
      {{"Ωmega", 0.1, 0.5, 0.1, 0.02}, true},
      {{"日本", 0.1, 0.5, 0.1, 0.02}, true},
      {{"12:45 — 3.5%", 0.1, 0.5, 0.1, 0.02}, false},
      {{"word", 0.1, 0.5, 0.0, 0.02}, false},
      {{"word", 0.1, 0.5, 0.1, 0.0}, false},
      {{"tab", 0.1, 0.95, 0.1, 0.034}, false},
      {{"tab", 0.1, 0.95, 0.1, 0.035}, true},
      {{"tab", 0.1, 0.945, 0.1, 0.02}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(region_has_indexable_text(c.region), c.indexable) << c.region.text << " y=" << c.region.y;
  }
}

}  // namespace
}  // namespace vantrel::semantic
