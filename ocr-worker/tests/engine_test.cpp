/*
 * Tests the path from a decoded picture to regions: the tile plan, the calls to the engine, the
 * mapping of words back to the picture, and the fallback to the external program. A scripted
 * engine stands in for the system one and records the bitmaps it gets, so both the input and the
 * output of a recognition can be checked. For the fallback, a shell script in a temporary folder
 * plays tesseract and leaves files that show whether and how it was run. Expected regions are
 * fractions of the picture with y measured from the bottom edge, while engine and TSV boxes are
 * pixels from the top.
 */
#include "engine.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "child_process.hpp"
#include "tesseract_program.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"
#include "vantrel/testing/text_image.hpp"

namespace vantrel::ocr {
namespace {

using testing::TempFolder;

// An engine that reports what the test scripts and remembers the bitmaps it was given.
class FakeEngine final : public OcrEngine {
 public:
  using Script = std::function<Result<std::vector<EngineLine>, std::string>(const RgbaView&, std::size_t call)>;
  // The defaults describe an engine that works and finds nothing; a test replaces just what it
  // needs.
  Result<std::uint32_t, std::string> max_dimension = 2600u;
  Script script = [](const RgbaView&, std::size_t) { return std::vector<EngineLine>{}; };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
  std::vector<std::vector<std::uint8_t>> bitmaps;

  Result<std::uint32_t, std::string> max_image_dimension() override { return max_dimension; }
  Result<std::vector<EngineLine>, std::string> recognize(const RgbaView& bitmap) override {
    calls.emplace_back(bitmap.width, bitmap.height);
    // The pixels are copied, so a test can look at a tile after the recognition has ended.
    bitmaps.emplace_back(bitmap.pixels.begin(), bitmap.pixels.end());
    // The call was recorded just above, so the script sees 0 for the first tile.
    return script(bitmap, calls.size() - 1);
  }
};

// The box is in pixels of the tile the engine was given, after any enlargement, not of the whole
// picture.
EngineWord word(std::string text, float x, float y, float w, float h) {
  return {std::move(text), EngineWordBox{x, y, w, h}};
}

// The engine cache over a fake that the test keeps a pointer to.
struct FakeEngines {
  // Null until the cache first creates the engine. The cache owns it, so the pointer is good for
  // as long as this struct lives. The lambda holds `this`, so the struct must stay where it was
  // built.
  FakeEngine* engine = nullptr;
  OcrEngineCache cache{[this]() -> Result<std::unique_ptr<OcrEngine>, std::string> {
    auto created = std::make_unique<FakeEngine>();
    engine = created.get();
    return std::unique_ptr<OcrEngine>(std::move(created));
  }};
  // Forces the creation, so that a test can set the script or the maximum before the first
  // recognition. Later calls return the same engine.
  FakeEngine& get() {
    (void)cache.shared_ocr_engine();
    return *engine;
  }
};

// `y` is the distance from the bottom of the picture to the bottom of the box. A box at top 20
// with height 10 in a picture 100 high has y = 1 - 0.2 - 0.1 = 0.7.
void expect_region(const TextRegion& r, std::string_view text, double x, double y, double w, double h) {
  EXPECT_EQ(r.text, text);
  EXPECT_DOUBLE_EQ(r.x, x) << text;
  EXPECT_DOUBLE_EQ(r.y, y) << text;
  EXPECT_DOUBLE_EQ(r.width, w) << text;
  EXPECT_DOUBLE_EQ(r.height, h) << text;
}

// A white, opaque picture. `pixels` must be declared before `view`, which points into it; a copy
// of the struct would still view the first one's buffer.
struct Picture {
  std::vector<std::uint8_t> pixels;
  RgbaView view;
  Picture(std::uint32_t w, std::uint32_t h) : pixels(std::size_t{w} * h * 4, 255), view{pixels, w, h} {}
};

// A column lists the pixels it covers, then the range of word centres it owns. For 1920 x 500 the
// scale is 2, so a tile covers 2600 / 2 = 1300 pixels. The next starts at 1236, 64 before that
// end, and the cut lies midway at 1268. The last range ends at the width plus one, so a centre on
// the right edge still has an owner.
TEST(TilePlan, ReproducesTheWorkedPlans) {
  struct Case {
    std::uint32_t w, h;
    bool whole;
    std::uint32_t scale;
    std::vector<TileColumn> columns;
    std::vector<TileSpan> rows;
  };
  const Case cases[] = {
      {1920, 1080, true, 1, {{{0, 1920}, 0, 1921}}, {{0, 1080}}},
      {1280, 720, false, 2, {{{0, 1280}, 0, 1281}}, {{0, 720}}},
      {1920, 500, false, 2, {{{0, 1300}, 0, 1268}, {{1236, 1920}, 1268, 1921}}, {{0, 500}}},
      {3840, 2160, false, 1, {{{0, 2600}, 0, 2568}, {{2536, 3840}, 2568, 3841}}, {{0, 2160}}},
      // Tall: rows follow each other without overlap.
      {1000, 6000, false, 1, {{{0, 1000}, 0, 1001}}, {{0, 2600}, {2600, 5200}, {5200, 6000}}},
      // Small and short: enlarged, tiles at least 256 wide and high but never past the picture.
      {100, 50, false, 2, {{{0, 100}, 0, 101}}, {{0, 50}}},
      // Three columns, the last one short.
      {3000, 400, false, 2, {{{0, 1300}, 0, 1268}, {{1236, 2536}, 1268, 2504}, {{2472, 3000}, 2504, 3001}}, {{0, 400}}},
      // 2 x 1300 = 2600 still fits the engine, so it is enlarged.
      {1000, 959, false, 2, {{{0, 1000}, 0, 1001}}, {{0, 959}}},
      {1000, 960, true, 1, {{{0, 1000}, 0, 1001}}, {{0, 960}}},
  };
  // 2600 is the largest engine dimension for all the cases. The last two show the height limit:
  // 959 is enlarged, 960 is passed on as a whole.
  for (const Case& c : cases) {
    const TilePlan plan = plan_tiles(c.w, c.h, 2600);
    EXPECT_EQ(plan.whole_picture, c.whole) << c.w << "x" << c.h;
    EXPECT_EQ(plan.scale, c.scale) << c.w << "x" << c.h;
    EXPECT_EQ(plan.columns, c.columns) << c.w << "x" << c.h;
    EXPECT_EQ(plan.rows, c.rows) << c.w << "x" << c.h;
  }
}

TEST(TilePlan, NoCallExceedsTheLargestDimension) {
  // Sizes on both sides of the points where a plan can change, such as 960 for the scale, 1300 for
  // an enlarged tile and 2600 for a plain one.
  const std::uint32_t sizes[] = {1, 2, 255, 256, 257, 511, 512, 513, 959, 960, 1299, 1300, 1301, 2599, 2600, 2601, 5000, 9999};
  for (std::uint32_t max : {1024u, 2600u}) {
    for (std::uint32_t w : sizes) {
      for (std::uint32_t h : sizes) {
        const TilePlan plan = plan_tiles(w, h, max);
        std::uint64_t covered = 0;
        for (const TileColumn& c : plan.columns) {
          // The limit applies to the enlarged tile, so the span is multiplied by the scale, in 64
          // bits.
          EXPECT_LE(std::uint64_t{c.span.end - c.span.start} * plan.scale, max) << w << "x" << h;
          covered = std::max<std::uint64_t>(covered, c.span.end);
        }
        // The farthest column must end exactly at the picture's width, neither short of it nor
        // past it; the last row is held to the same for the height.
        EXPECT_EQ(covered, w) << w << "x" << h;
        EXPECT_EQ(plan.rows.back().end, h) << w << "x" << h;
        for (const TileSpan& r : plan.rows) EXPECT_LE(std::uint64_t{r.end - r.start} * plan.scale, max) << w << "x" << h;
      }
    }
  }
}

TEST(TilePlan, ReportedMaximumIsRaisedTo1024AndDefaultsTo2600) {
  using R = Result<std::uint32_t, std::string>;
  // Values below 1024 are raised, 1024 and above are kept, and an error gives 2600.
  EXPECT_EQ(effective_max_dimension(R(800u)), 1024u);
  EXPECT_EQ(effective_max_dimension(R(1024u)), 1024u);
  EXPECT_EQ(effective_max_dimension(R(4096u)), 4096u);
  EXPECT_EQ(effective_max_dimension(R(std::unexpected<std::string>("unreadable"))), 2600u);

  FakeEngines engines;
  // Set after the engine exists and before the recognition, so the reported value has to be read
  // from the engine itself.
  engines.get().max_dimension = 800u;
  Picture picture(1920, 500);
  ASSERT_TRUE(recognize_with_winrt(engines.cache, picture.view).has_value());
  for (auto [w, h] : engines.engine->calls) {
    EXPECT_LE(w, 1024u);
    EXPECT_LE(h, 1024u);
  }
  // The raised limit of 1024 allows 512 source pixels per tile at scale 2, so the first tile is
  // 1024 wide and 500 x 2 = 1000 high.
  EXPECT_EQ(engines.engine->calls.front(), (std::pair<std::uint32_t, std::uint32_t>{1024, 1000}));
}

TEST(SystemPath, WordsInTheOverlapAreReportedOnceByTheColumnOwningTheirCentre) {
  // 3840 x 2160: columns [0, 2600) and [2536, 3840), cut at 2568.
  FakeEngines engines;
  engines.get().script = [](const RgbaView&, std::size_t call) -> Result<std::vector<EngineLine>, std::string> {
    // The second tile starts at picture column 2536, so a word at 2540 appears there at x = 4.
    const float offset = call == 0 ? 0.0f : 2536.0f;  // both tiles see the same words
    auto at = [&](std::string text, float global_x, float w) { return word(std::move(text), global_x - offset, 100, w, 20); };
    std::vector<EngineWord> words;
    if (call == 0) words.push_back(at("left", 100, 50));
    // Both tiles report this word. Its centre is below the cut at 2568, so the left column keeps
    // it and the right one drops it.
    words.push_back(at("overlap", 2540, 20));  // wholly in the overlap, centre 2550
    // 2558 + 10 = 2568. The left range ends before the cut and the right one starts on it, so the
    // right column owns this word.
    words.push_back(at("oncut", 2558, 20));    // centre exactly on the cut
    if (call == 1) words.push_back(at("right", 3000, 50));
    return std::vector<EngineLine>{{words}};
  };
  Picture picture(3840, 2160);
  auto regions = recognize_with_winrt(engines.cache, picture.view);
  ASSERT_TRUE(regions.has_value());
  std::vector<std::string> texts;
  for (const auto& r : *regions) texts.push_back(r.text);
  // Regions come in the order of the tiles, and within a tile in the order of the engine's words.
  EXPECT_EQ(texts, (std::vector<std::string>{"left", "overlap", "oncut", "right"}));
  EXPECT_DOUBLE_EQ((*regions)[2].x, 2558.0 / 3840);  // taken from the right column, mapped back
  // The second tile has 3840 - 2536 = 1304 columns.
  EXPECT_EQ(engines.engine->calls,
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2600, 2160}, {1304, 2160}}));
}

TEST(SystemPath, EnlargedTilesAreMappedBackToThePicture) {
  FakeEngines engines;
  engines.get().script = [](const RgbaView&, std::size_t) -> Result<std::vector<EngineLine>, std::string> {
    // Given in pixels of the enlarged tile: halved, the box is 100, 50, 40, 20 in the picture.
    return std::vector<EngineLine>{{std::vector<EngineWord>{word("word", 200, 100, 80, 40)}}};
  };
  Picture picture(1280, 720);
  auto regions = recognize_with_winrt(engines.cache, picture.view);
  ASSERT_TRUE(regions.has_value());
  EXPECT_EQ(engines.engine->calls, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2560, 1440}}));
  ASSERT_EQ(regions->size(), 1u);
  // The top edge at 50 and the height of 20 are both taken from 1, because y counts from the
  // bottom: 650 / 720.
  expect_region(regions->front(), "word", 100.0 / 1280, 1.0 - 50.0 / 720 - 20.0 / 720, 40.0 / 1280, 20.0 / 720);
}

TEST(SystemPath, TilesAreCutFromThePictureInRowThenColumnOrder) {
  FakeEngines engines;
  (void)engines.get();
  Picture picture(3840, 2160);
  // Mark each pixel's column and row band so the tiles' contents can be told apart.
  for (std::uint32_t y = 0; y < 2160; ++y) {
    for (std::uint32_t x = 0; x < 3840; ++x) {
      std::uint8_t* p = picture.pixels.data() + (std::size_t{y} * 3840 + x) * 4;
      // Shifted by 4 so that the largest values, 3839 >> 4 = 239 and 2159 >> 4 = 134, fit in a
      // byte.
      p[0] = static_cast<std::uint8_t>(x >> 4);
      p[1] = static_cast<std::uint8_t>(y >> 4);
    }
  }
  ASSERT_TRUE(recognize_with_winrt(engines.cache, picture.view).has_value());
  // At a height of 2160 the scale is 1, so the tiles hold the picture's own bytes and the marks
  // can be compared exactly.
  ASSERT_EQ(engines.engine->bitmaps.size(), 2u);
  const auto& second = engines.engine->bitmaps[1];
  EXPECT_EQ(second[0], 2536 >> 4);                                   // starts at column 2536
  // The second tile is packed with its own row length of 1304 pixels, not the picture's 3840; this
  // is its last pixel.
  EXPECT_EQ(second[(std::size_t{2159} * 1304 + 1303) * 4], 3839 >> 4);  // ends at the last pixel
  EXPECT_EQ(second[(std::size_t{2159} * 1304 + 1303) * 4 + 1], 2159 >> 4);
}

TEST(SystemPath, UnreadableEmptyAndFlatWordsAreSkipped) {
  FakeEngines engines;
  engines.get().script = [](const RgbaView&, std::size_t) -> Result<std::vector<EngineLine>, std::string> {
    // One bad line or word must not stop the rest, hence the good word at the very end. "hi" shows
    // that an ideographic space is trimmed like a blank, and the next word that a no-break space
    // alone counts as empty. The word of 4097 characters is dropped whole, not shortened.
    return std::vector<EngineLine>{
        {std::nullopt},  // a line whose words cannot be read
        {std::vector<EngineWord>{
            {std::nullopt, EngineWordBox{0, 0, 10, 10}},
            word(" \t hi\u3000", 10, 10, 10, 10),
            word(" \u00a0", 10, 10, 10, 10),
            {std::string("nobox"), std::nullopt},
            word("flat", 10, 10, 0, 10),
            word("thin", 10, 10, 10, 0),
            word(std::string(4097, 'x'), 10, 10, 10, 10),
            word("after", 30, 10, 10, 10),
        }},
    };
  };
  Picture picture(100, 100);
  auto regions = recognize_with_winrt(engines.cache, picture.view);
  ASSERT_TRUE(regions.has_value());
  ASSERT_EQ(regions->size(), 2u);
  EXPECT_EQ((*regions)[0].text, "hi");
  EXPECT_EQ((*regions)[1].text, "after");
}

TEST(SystemPath, AFailingTileFailsTheWholePictureAndDropsItsRegions) {
  FakeEngines engines;
  engines.get().script = [](const RgbaView&, std::size_t call) -> Result<std::vector<EngineLine>, std::string> {
    // The first tile has already given a region when the second one fails. The result must be the
    // error alone, since a partial list would look like a complete one.
    if (call == 1) return std::unexpected<std::string>("RecognizeAsync: out of memory");
    return std::vector<EngineLine>{{std::vector<EngineWord>{word("first", 10, 10, 50, 20)}}};
  };
  Picture picture(3840, 2160);
  auto regions = recognize_with_winrt(engines.cache, picture.view);
  ASSERT_FALSE(regions.has_value());
  EXPECT_EQ(regions.error(),
            (RecognitionFailure{RecognitionFailureKind::RecognitionFailed, "RecognizeAsync: out of memory"}));
}

TEST(SystemPath, ATiledPictureWithAShortBufferIsRefused) {
  FakeEngines engines;
  (void)engines.get();
  // One byte less than the 33,177,600 that 3840 x 2160 pixels of 4 bytes need.
  std::vector<std::uint8_t> pixels(3840u * 2160u * 4 - 1);
  auto regions = recognize_with_winrt(engines.cache, RgbaView{pixels, 3840, 2160});
  ASSERT_FALSE(regions.has_value());
  EXPECT_EQ(regions.error(),
            (RecognitionFailure{RecognitionFailureKind::RecognitionFailed, "invalid RGBA buffer for WinRT OCR"}));
  // The size is checked before the first tile, so the engine sees nothing of a short buffer.
  EXPECT_TRUE(engines.engine->calls.empty());
}

TEST(EngineCache, KeepsTheEngineButNotAFailedCreation) {
  int attempts = 0;
  OcrEngineCache cache([&]() -> Result<std::unique_ptr<OcrEngine>, std::string> {
    // Fails on the first attempt and succeeds from the second on.
    if (++attempts == 1) return std::unexpected<std::string>("no language installed");
    return std::unique_ptr<OcrEngine>(std::make_unique<FakeEngine>());
  });
  auto first = cache.shared_ocr_engine();
  ASSERT_FALSE(first.has_value());
  // The cache puts its own text in front of the creator's message.
  EXPECT_EQ(first.error(), (RecognitionFailure{RecognitionFailureKind::BackendUnavailable,
                                               "WinRT OcrEngine unavailable: no language installed"}));
  auto second = cache.shared_ocr_engine();
  auto third = cache.shared_ocr_engine();
  ASSERT_TRUE(second.has_value() && third.has_value());
  // The same engine is returned again, so two attempts cover three requests: the failed one and
  // the one that was kept.
  EXPECT_EQ(*second, *third);
  EXPECT_EQ(attempts, 2);
}

TEST(SystemPath, ShortTilesReachTheEngineEnlargedWithTriangleWeights) {
  // A 2 x 2 picture is recognised at 4 x 4; every sample is 3/4 of its nearest source sample
  // and 1/4 of the next one in each direction, the border sample standing in past the edge.
  const std::uint8_t source[2][2] = {{0, 100}, {200, 40}};
  std::vector<std::uint8_t> pixels;
  for (auto& row : source)
    for (std::uint8_t v : row) pixels.insert(pixels.end(), {v, static_cast<std::uint8_t>(255 - v), 7, 255});
  FakeEngines engines;
  (void)engines.get();
  ASSERT_TRUE(recognize_with_winrt(engines.cache, RgbaView{pixels, 2, 2}).has_value());
  ASSERT_EQ(engines.engine->calls, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{4, 4}}));
  const std::vector<std::uint8_t>& out = engines.engine->bitmaps.front();
  ASSERT_EQ(out.size(), 4u * 4u * 4u);
  // Gives the nearest source index and its neighbour for output index `o`. 0 gives (0, 0), clamped
  // at the edge, 1 gives (0, 1), 2 gives (1, 0) and 3 gives (1, 1), clamped again.
  auto weights = [](int o) {
    const int k = o / 2;
    const int other = o % 2 == 0 ? std::max(k - 1, 0) : std::min(k + 1, 1);
    return std::pair{k, other};
  };
  for (int oy = 0; oy < 4; ++oy) {
    for (int ox = 0; ox < 4; ++ox) {
      const auto [ky, oy2] = weights(oy);
      const auto [kx, ox2] = weights(ox);
      // At column 1, row 1 the two source rows give 0.75 * 0 + 0.25 * 100 = 25 and 0.75 * 200 +
      // 0.25 * 40 = 160, so the value is 0.75 * 25 + 0.25 * 160 = 58.75.
      const double v = 0.75 * (0.75 * source[ky][kx] + 0.25 * source[ky][ox2]) +
                       0.25 * (0.75 * source[oy2][kx] + 0.25 * source[oy2][ox2]);
      const std::uint8_t* p = out.data() + (oy * 4 + ox) * 4;
      // Half a unit allows for rounding to a byte. The sum below gets a whole unit, as red and
      // green are rounded separately.
      EXPECT_NEAR(p[0], v, 0.5) << ox << "," << oy;
      EXPECT_NEAR(p[0] + p[1], 255, 1) << ox << "," << oy;
      EXPECT_EQ(p[2], 7);
      EXPECT_EQ(p[3], 255);
    }
  }
}

TEST(TesseractTsv, ReadsWordRowsAndSkipsTheRest) {
  // Apart from the page row, each skipped row has one defect, so each test in the parser is met on
  // its own. The "world" row is odd but readable: blanks around the numbers, a plus sign, a
  // fraction, confidence 0 and extra fields.
  const std::string tsv =
      "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n"
      "1\t1\t0\t0\t0\t0\t0\t0\t200\t100\t-1\t\n"                 // page row
      "5\t1\t1\t1\t1\t1\t10\t20\t30\t10\t96.5\tHello\r\n"        // CRLF
      "5\t1\t1\t1\t1\t2\t10\t20\t30\t10\t96.5\n"                 // 11 fields
      "5\t1\t1\t1\t1\t3\t10\t20\t30\t10\t96.5\t   \n"            // empty text
      "5\t1\t1\t1\t1\t4\t10\t20\t30\t10\t-1\tnot-a-word\n"
      "5\t1\t1\t1\t1\t5\tten\t20\t30\t10\t90\tbadleft\n"
      "5\t1\t1\t1\t1\t6\t10\t20\t0\t10\t90\tnowidth\n"
      "5\t1\t1\t1\t1\t7\t10\t20\t30\t0\t90\tnoheight\n"
      "5\t1\t1\t1\t1\t8\t10\t20\t30\t10\tx\tbadconf\n"
      "5\t1\t1\t1\t1\t9\t 100 \t+50\t50.5\t25\t 0 \t world \textra\tfields\n"
      "5\t1\t1\t1\t1\t10\t0\t0\t20\t20\t50\tlast";              // no newline at the end
  const auto regions = parse_tesseract_tsv(tsv, 200, 100);
  // Hello: 10 / 200 = 0.05 across, 1 - 20 / 100 - 10 / 100 = 0.7 up, 30 / 200 = 0.15 wide and 10 /
  // 100 = 0.1 high.
  ASSERT_EQ(regions.size(), 3u);
  expect_region(regions[0], "Hello", 0.05, 0.7, 0.15, 0.1);
  expect_region(regions[1], "world", 0.5, 0.25, 50.5 / 200, 0.25);
  expect_region(regions[2], "last", 0.0, 0.8, 0.1, 0.2);

  EXPECT_TRUE(parse_tesseract_tsv("level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n",
                                  200, 100).empty());
  EXPECT_TRUE(parse_tesseract_tsv("", 200, 100).empty());
  // Without a header row the first word row is taken for one and skipped.
  EXPECT_TRUE(parse_tesseract_tsv("5\t1\t1\t1\t1\t1\t10\t20\t30\t10\t96.5\tHello", 200, 100).empty());
}

TEST(SearchPath, OnlyAbsoluteEntriesWithAnExecutableFileCount) {
  TempFolder temp;
  const auto& root = temp.path();
  // "folder/tesseract" is a folder with the program's name, and "plain" gets a file without
  // execute permission; both must be passed over.
  for (const char* d : {"plain", "folder/tesseract", "good", "later"}) std::filesystem::create_directories(root / d);
  std::ofstream(root / "plain" / "tesseract") << "not executable";
  testing::put_script(root / "good" / "tesseract", "exit 0\n");
  testing::put_script(root / "later" / "tesseract", "exit 0\n");
  // Relative entries would resolve in the working folder, which holds a tesseract too.
  struct RestoreWorkingFolder {
    // The destructor restores the folder even when the test ends early. Declared after `temp`, it
    // runs first, so the process has left the temporary folder before `temp` is destroyed.
    std::filesystem::path saved = std::filesystem::current_path();
    ~RestoreWorkingFolder() { std::filesystem::current_path(saved); }
  } restore;
  std::filesystem::current_path(root);
  testing::put_script(root / "tesseract", "exit 0\n");

  const std::string base = root.string();
  struct Case {
    std::string path;
    std::optional<std::filesystem::path> expected;
  };
  // The first three cases find nothing although the working folder has a match. The fourth passes
  // over two unusable entries and takes the earlier of two good ones. In the last, the trailing
  // colon adds an empty entry, which is ignored.
  const Case cases[] = {
      {"", std::nullopt},
      {".:good::later", std::nullopt},
      {"::.", std::nullopt},
      {base + "/plain:" + base + "/folder:" + base + "/good:" + base + "/later", root / "good" / "tesseract"},
      {"good:" + base + "/later", root / "later" / "tesseract"},
      {base + "/missing:" + base + "/later:", root / "later" / "tesseract"},
  };
  for (const Case& c : cases) EXPECT_EQ(find_on_search_path("tesseract", c.path), c.expected) << c.path;
}

// Images and stand-in tesseract programs for recognize_image.
class RecognizeImage : public ::testing::Test {
 protected:
  void SetUp() override { ignore_sigpipe_process_wide(); }
  TempFolder temp;
  ChildRegistry children;
  // A picture of 200 x 100 without text, used where the image only has to decode.
  std::vector<std::uint8_t> png = testing::render_text_image(200, 100, {});

  // A tesseract that records its arguments and input, then prints `tsv` and exits with `status`.
  TesseractProgram fake_tesseract(const std::string& tsv, int status = 0) {
    // The stream is a temporary, so the file is complete and closed before the program can run.
    std::ofstream(temp.path() / "out.tsv") << tsv;
    // The script finds its folder through $0, so it works from any working folder. It reads all
    // its input before it answers, and writes "args" first, which fallback_ran takes as the sign
    // of a run.
    testing::put_script(temp.path() / "tesseract",
                          "d=\"$(dirname \"$0\")\"\n"
                          "printf '%s\\n' \"$*\" > \"$d/args\"\n"
                          "cat > \"$d/input\"\n"
                          "cat \"$d/out.tsv\"\n"
                          "exit " + std::to_string(status) + "\n");
    // The relative entry in front must be skipped for the program to be found.
    return TesseractProgram("relative:" + temp.path().string(), children);
  }
  bool fallback_ran() const { return std::filesystem::exists(temp.path() / "args"); }
  // Creation fails on each attempt, as on a system without OCR languages.
  static OcrEngineCache no_engine() {
    return OcrEngineCache([]() -> Result<std::unique_ptr<OcrEngine>, std::string> {
      return std::unexpected<std::string>("no OCR language is installed");
    });
  }
};

TEST_F(RecognizeImage, BytesThatAreNotAnImageFailToDecodeWithoutFallback) {
  auto engines = no_engine();
  const TesseractProgram tesseract = fake_tesseract("header\n");
  const std::vector<std::uint8_t> junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  auto result = recognize_image(junk, engines, tesseract);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, RecognitionFailureKind::Decode);
  EXPECT_FALSE(result.error().message.empty());
  // A usable program was on the path, so its absence here shows that a decoding error ends the
  // work before any fallback.
  EXPECT_FALSE(fallback_ran());
}

TEST_F(RecognizeImage, ABlankPictureIsASystemEngineSuccessWithoutFallback) {
  FakeEngines engines;
  const TesseractProgram tesseract = fake_tesseract("header\n");
  ASSERT_FALSE(png.empty());
  auto result = recognize_image(png, engines.cache, tesseract);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->backend, "winrt-ocr");
  // Finding no text is a valid answer. If it counted as a failure, each blank image would start
  // the external program.
  EXPECT_TRUE(result->regions.empty());
  EXPECT_FALSE(fallback_ran());
  // A height of 100 is below the limit of 960, so the picture reaches the engine at twice its
  // size.
  EXPECT_EQ(engines.engine->calls, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{400, 200}}));
}

TEST_F(RecognizeImage, WithoutEngineOrTesseractTheEngineFailureIsReported) {
  auto engines = no_engine();
  // An empty search path has no absolute entry, so the lookup finds no program.
  const TesseractProgram nowhere("", children);
  auto result = recognize_image(png, engines, nowhere);
  ASSERT_FALSE(result.has_value());
  // The caller gets the engine's reason, not the fallback's "not found".
  EXPECT_EQ(result.error(), (RecognitionFailure{RecognitionFailureKind::BackendUnavailable,
                                                "WinRT OcrEngine unavailable: no OCR language is installed"}));
}

TEST_F(RecognizeImage, WithoutEngineTesseractReadsTheBytesAsTheyCame) {
  auto engines = no_engine();
  const TesseractProgram tesseract =
      fake_tesseract("level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n"
                     "5\t1\t1\t1\t1\t1\t20\t10\t40\t20\t91.0\tfound\n");
  auto result = recognize_image(png, engines, tesseract);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->backend, "tesseract-tsv");
  ASSERT_EQ(result->regions.size(), 1u);
  // The TSV box 20, 10, 40, 20 gives 20 / 200, 1 - 10 / 100 - 20 / 100, 40 / 200 and 20 / 100.
  expect_region(result->regions[0], "found", 0.1, 0.7, 0.2, 0.2);  // fractions of 200 x 100
  // The program gets the encoded file byte for byte, not the decoded pixels.
  EXPECT_EQ(testing::file_bytes(temp.path() / "input"), png);
  EXPECT_EQ(testing::file_bytes(temp.path() / "args"),
            (std::vector<std::uint8_t>{'s', 't', 'd', 'i', 'n', ' ', 's', 't', 'd', 'o', 'u', 't', ' ', '-', '-', 'p',
                                       's', 'm', ' ', '3', ' ', 't', 's', 'v', '\n'}));
}

TEST_F(RecognizeImage, WhenTesseractFailsTooTheEngineFailureStands) {
  FakeEngines engines;
  // Here the engine exists and fails while recognising, which leads to the fallback just as a
  // missing engine does.
  engines.get().script = [](const RgbaView&, std::size_t) -> Result<std::vector<EngineLine>, std::string> {
    return std::unexpected<std::string>("OcrResult::Lines: unavailable");
  };
  // The TSV holds a readable word, but the exit status of 1 makes the run a failure, so that word
  // must not appear.
  const TesseractProgram tesseract = fake_tesseract("level\n5\t1\t1\t1\t1\t1\t20\t10\t40\t20\t91.0\tfound\n", 1);
  auto result = recognize_image(png, engines.cache, tesseract);
  ASSERT_FALSE(result.has_value());
  // Shows that the program was really tried before the engine's error was returned.
  EXPECT_TRUE(fallback_ran());
  EXPECT_EQ(result.error(),
            (RecognitionFailure{RecognitionFailureKind::RecognitionFailed, "OcrResult::Lines: unavailable"}));
}

}  // namespace
}  // namespace vantrel::ocr
