/*
 * Tests how media and app icon URIs are parsed and answered: first the parser by itself, then the
 * request functions over a real archive. Media has two roads. serve_media_from_archive may block,
 * reads the archive and fills the cache, and serve_media_from_cache answers from that cache or
 * returns an empty optional, which tells the caller to take the blocking road.
 * handle_prefetch_thumbnails fills the thumbnail part of the same cache ahead of requests. All of
 * them share the state's archive slot, media cache and app lock flag, so the order of calls within
 * a test decides what is a hit and what is a miss.
 */
#include "vantrel/shell/uri_schemes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "scripted_secret_store.hpp"
#include "shell_test_support.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::shell {
namespace {

using Kind = MediaKind;

// A table of URIs with the exact parse expected; an empty optional means the URI is refused as a
// whole, never partly read.
TEST(MediaUris, ParseByTheirSchemeHostAndTwoSegments) {
  const std::string letters255(255, 'a');
  struct Case {
    std::string uri;
    std::optional<MediaUri> expected;
  };
  // Takes the generation first, as in the URI path, while MediaUri holds the name first.
  const auto frame = [](std::uint64_t generation, std::string name) {
    return std::optional<MediaUri>(MediaUri{std::move(name), generation, Kind::Frame});
  };
  const auto thumb = [](std::uint64_t generation, std::string name) {
    return std::optional<MediaUri>(MediaUri{std::move(name), generation, Kind::Thumbnail});
  };
  // The generation is an unsigned 64-bit decimal. "+1" and "0001" both read as 1, and
  // 18446744073709551615, which is 2^64 - 1, still fits; one more is refused instead of wrapping
  // to 0. A name is taken as written and never percent-decoded, so "%41" is refused although it
  // would decode to a plain "A". Only one slash may stand between host, generation and name, and
  // none may follow the name.
  const std::vector<Case> cases = {
      {"vantrel-frame://localhost/1/a.webp", frame(1, "a.webp")},
      {"vantrel-thumb://localhost/1/a.webp", thumb(1, "a.webp")},
      {"http://vantrel-frame.localhost/1/a.webp", frame(1, "a.webp")},
      {"https://vantrel-thumb.localhost/1/a.webp", thumb(1, "a.webp")},
      // The URL Standard lowers schemes, and the host of http and https, but not a custom host.
      {"HTTP://VANTREL-FRAME.LOCALHOST/1/a.webp", frame(1, "a.webp")},
      {"VANTREL-FRAME://localhost/1/a.webp", frame(1, "a.webp")},
      {"vantrel-frame://LOCALHOST/1/a.webp", std::nullopt},
      {"vantrel-frame://localhost/1/a.webp/", std::nullopt},
      {"vantrel-frame://localhost/1", std::nullopt},
      {"vantrel-frame://localhost/", std::nullopt},
      {"vantrel-frame://localhost", std::nullopt},
      {"vantrel-frame://localhost/+1/a", frame(1, "a")},
      {"vantrel-frame://localhost/0001/a", frame(1, "a")},
      {"vantrel-frame://localhost/18446744073709551615/a", frame(18446744073709551615ull, "a")},
      {"vantrel-frame://localhost/18446744073709551616/a", std::nullopt},
      {"vantrel-frame://localhost/-1/a", std::nullopt},
      {"vantrel-frame://localhost/+/a", std::nullopt},
      {"vantrel-frame://localhost//a", std::nullopt},
      {"vantrel-frame://localhost/1x/a", std::nullopt},
      {"vantrel-frame://localhost/1/" + letters255, frame(1, letters255)},
      {"vantrel-frame://localhost/1/" + letters255 + "a", std::nullopt},
      {"vantrel-frame://localhost/1/a..b", std::nullopt},
      {"vantrel-frame://localhost/1/.", std::nullopt},
      {"vantrel-frame://localhost/1/%41", std::nullopt},
      {"vantrel-frame://localhost/1/a~b", std::nullopt},
      // Port, user information, query and fragment are not looked at.
      {"vantrel-frame://user@localhost:8080/1/a.webp?x=1#top", frame(1, "a.webp")},
      {"http://vantrel-thumb.localhost:1420/7/a_b-c.jpg", thumb(7, "a_b-c.jpg")},
      // Dot segments resolve before the path is split, as in a web view.
      {"http://vantrel-frame.localhost/1/x/../a.webp", frame(1, "a.webp")},
      {"http://vantrel-frame.localhost.example/1/a", std::nullopt},
      {"http://example.com/1/a", std::nullopt},
      {"vantrel-appicon://localhost/1/a", std::nullopt},
      {"file:///1/a", std::nullopt},
      {"not a url", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_media_uri(c.uri), c.expected) << c.uri;
}

TEST(MediaUris, SegmentsAreShortPlainAsciiNames) {
  for (const char* name : {"a", "1700000000_x.webp", "A-b_c.9", "a.b"}) EXPECT_TRUE(is_valid_media_segment(name)) << name;
  // Two dots in a row are refused anywhere in a name, not only as the whole of it, while "a.b"
  // above passes. The last entry is a single accented letter, two bytes in UTF-8, and falls to the
  // ASCII rule.
  for (const char* name : {"", ".", "..", "a..b", "a/b", "a\\b", "a b", "%41", "\xc3\xa9"}) {
    EXPECT_FALSE(is_valid_media_segment(name)) << name;
  }
  // The limit is inclusive: 255 characters pass and 256 do not.
  EXPECT_TRUE(is_valid_media_segment(std::string(255, 'z')));
  EXPECT_FALSE(is_valid_media_segment(std::string(256, 'z')));
}

// A real archive holding two frames with their thumbnails.
class MediaRoads : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::use_home(home_.path());
    state_ = DesktopAppState::create(home_.path() / "root", testing::services_with(secrets_));
    // The assertion must come before add_frame, which dereferences the open archive. A fatal
    // failure in SetUp also keeps the test body from running.
    ASSERT_TRUE(state_->archive.get()) << state_->archive_failure.get()->reason;
    for (const std::string name : {"a.webp", "b.webp", "c.webp"}) add_frame(name);
  }

  void add_frame(const std::string& name) {
    archive::NewSnapshot frame;
    frame.filename = name;
    frame.data = webp_;
    frame.thumbnail = jpeg_;
    // The first letter sets the time, so the frames get distinct ones: "a.webp" starts at
    // 1700000097, "b.webp" at 1700000098 and "c.webp" at 1700000099.
    frame.start_time = 1'700'000'000.0 + static_cast<double>(name[0]);
    ASSERT_TRUE(archive::insert_snapshot(*state_->archive.get(), frame));
  }
  // Dereferences the body, so it may only be given a response that has one.
  static std::string body(const SchemeResponse& response) { return {response.body->begin(), response.body->end()}; }
  // Generation 1 is the one the new archive answers to; a test passes another number to get a URI
  // that no longer fits. Frames use the custom scheme here and thumbnails the http form, so the
  // roads are exercised with both.
  static std::string frame_uri(const std::string& name, int generation = 1) {
    return "vantrel-frame://localhost/" + std::to_string(generation) + "/" + name;
  }
  static std::string thumb_uri(const std::string& name) { return "http://vantrel-thumb.localhost/1/" + name; }

  vantrel::testing::TempFolder home_{"vantrel-media"};
  std::shared_ptr<testing::ScriptedSecretStore> secrets_ = std::make_shared<testing::ScriptedSecretStore>();
  std::shared_ptr<DesktopAppState> state_;
  // The two contents differ in length and bytes, so a frame served in place of its thumbnail, or
  // the reverse, fails the comparison.
  const std::vector<std::uint8_t> webp_ = {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'E', 'B', 'P', 9};
  const std::vector<std::uint8_t> jpeg_ = {0xff, 0xd8, 0xff, 0xe0, 7};
};

TEST_F(MediaRoads, AMissIsReadOnTheBlockingRoadThenAnsweredFromTheCache) {
  EXPECT_FALSE(serve_media_from_cache(*state_, frame_uri("a.webp"))) << "nothing is cached yet";
  const SchemeResponse read = serve_media_from_archive(*state_, frame_uri("a.webp"));
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(read.content_type, "image/webp");
  // A year of caching (31536000 s is 365 days) goes with a URI that carries the archive's
  // generation: when the generation changes the URI does too, so an old copy is not asked for
  // again.
  EXPECT_EQ(read.cache_control, "private, max-age=31536000, immutable");
  EXPECT_EQ(*read.body, webp_);

  const auto cached = serve_media_from_cache(*state_, frame_uri("a.webp"));
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->status, 200);
  EXPECT_EQ(*cached->body, webp_);
  // Compares the two handles without dereferencing them, so equal bytes in a second buffer would
  // not be enough to pass.
  EXPECT_EQ(cached->body, read.body) << "the cached bytes themselves, not a copy";

  // The thumbnail of the same frame, through the http form, is a media item of its own.
  EXPECT_FALSE(serve_media_from_cache(*state_, thumb_uri("a.webp")));
  const SchemeResponse thumbnail = serve_media_from_archive(*state_, thumb_uri("a.webp"));
  EXPECT_EQ(thumbnail.status, 200);
  EXPECT_EQ(thumbnail.content_type, "image/jpeg");
  EXPECT_EQ(*thumbnail.body, jpeg_);
}

TEST_F(MediaRoads, FailuresAnswerTheirStatusAndPlainText) {
  struct Case {
    std::string uri;
    int status;
    std::string text;
    bool fast_road_answers;
  };
  // The fast road can refuse a malformed URI or a wrong generation by itself, because neither
  // needs a read. It cannot know that "missing.webp" is absent, so there it returns nothing and
  // leaves the 404 to the blocking road.
  const std::vector<Case> cases = {
      {frame_uri("missing.webp"), 404, "media not found", false},
      {frame_uri("a.webp", 2), 404, "media not found", true},  // another archive's generation
      {frame_uri("a..webp"), 400, "invalid media URI", true},
      {"vantrel-frame://localhost/x/a.webp", 400, "invalid media URI", true},
      {"vantrel-thumb://localhost/1/a.webp/", 400, "invalid media URI", true},
  };
  for (const Case& c : cases) {
    // The blocking road goes first on purpose: the fast road still has no answer for
    // "missing.webp" afterwards, which shows that a 404 is not kept in the cache.
    const SchemeResponse blocking = serve_media_from_archive(*state_, c.uri);
    EXPECT_EQ(blocking.status, c.status) << c.uri;
    EXPECT_EQ(body(blocking), c.text) << c.uri;
    EXPECT_EQ(blocking.content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(blocking.cache_control, "no-store");
    const auto fast = serve_media_from_cache(*state_, c.uri);
    ASSERT_EQ(fast.has_value(), c.fast_road_answers) << c.uri;
    if (fast) {
      EXPECT_EQ(body(*fast), c.text) << c.uri;
    }
  }
}

TEST_F(MediaRoads, WhileLockedEveryRequestIsRefusedAlsoACachedOne) {
  // Puts the thumbnail in the cache before the lock is engaged, so the first URI of the loop would
  // be a hit if the lock were not looked at.
  ASSERT_EQ(serve_media_from_archive(*state_, thumb_uri("a.webp")).status, 200);
  state_->app_lock_engaged.set(true);
  // The three URIs stand for a cached item, one not yet read and one that does not parse. The last
  // answers 423 and not 400, so the lock is checked before the URI is judged.
  for (const std::string& uri : {thumb_uri("a.webp"), frame_uri("b.webp"), std::string("not a url")}) {
    const auto fast = serve_media_from_cache(*state_, uri);
    ASSERT_TRUE(fast) << uri;
    EXPECT_EQ(fast->status, 423) << uri;
    EXPECT_EQ(body(*fast), "app lock active");
    EXPECT_EQ(serve_media_from_archive(*state_, uri).status, 423) << uri;
  }
  // The lookup would return an icon for any identifier, so the 423 can only come from the lock.
  const SchemeResponse icon = serve_app_icon(*state_, "http://vantrel-appicon.localhost/exe%3Aeditor",
                                             [](std::string_view) { return std::vector<std::uint8_t>{1}; });
  EXPECT_EQ(icon.status, 423);
}

TEST_F(MediaRoads, WithoutAnArchiveBothRoadsSaySo) {
  // An empty slot stands for a closed archive. The fast road answers this itself instead of
  // counting a miss, which is why its optional can be dereferenced directly in the next line.
  state_->archive.set(std::nullopt);
  EXPECT_EQ(body(*serve_media_from_cache(*state_, frame_uri("a.webp"))), "archive unavailable");
  const SchemeResponse blocking = serve_media_from_archive(*state_, frame_uri("a.webp"));
  EXPECT_EQ(blocking.status, 404);
  EXPECT_EQ(body(blocking), "archive unavailable");
  EXPECT_EQ(handle_prefetch_thumbnails(*state_, {"a.webp"}), 0u);
}

TEST_F(MediaRoads, AFailedArchiveReadIsAServerError) {
  // Dropping the thumbnail table makes the next thumbnail read fail inside the database. Both
  // returns spell out the same result type because the lambda's return type is deduced and must
  // agree.
  ASSERT_TRUE(archive::run_on_write_connection(*state_->archive.get(), [](archive::Connection& connection) {
    auto dropped = connection.execute_batch("DROP TABLE sqlar_thumbnails;");
    if (!dropped) return archive::ArchiveResult<void>(std::unexpected(archive::ArchiveError::sqlite(dropped.error().message)));
    return archive::ArchiveResult<void>();
  }));
  const SchemeResponse response = serve_media_from_archive(*state_, thumb_uri("a.webp"));
  // A read that fails must stay distinct from an item that is not there: 500 here, against the 404
  // for a missing name.
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(body(response), "archive read failed");
}

TEST_F(MediaRoads, TheFastRoadNeverWaitsForTheArchiveSlot) {
  // Two latches fix the order: `held` opens once the writer is inside the slot, and `release`
  // keeps it there until the fast road has been asked.
  std::latch held(1);
  std::latch release(1);
  std::thread writer([&] {
    state_->archive.write([&](std::optional<archive::ArchiveStore>&) {
      held.count_down();
      release.wait();
    });
  });
  held.wait();
  // While the archive is being replaced the fast road counts a miss; the blocking road waits.
  EXPECT_FALSE(serve_media_from_cache(*state_, frame_uri("a.webp")));
  std::atomic<int> blocking_status{0};
  // Started while the slot is still held. Whether it reaches the slot before or after the release,
  // it must end with 200, because the writer leaves the store as it was.
  std::thread blocking([&] { blocking_status = serve_media_from_archive(*state_, frame_uri("a.webp")).status; });
  release.count_down();
  writer.join();
  blocking.join();
  EXPECT_EQ(blocking_status.load(), 200);
}

TEST_F(MediaRoads, TheFrameCacheKeepsTheTwoMostRecentlyServed) {
  // With room for two frames the order of use decides: a and b are read, a is served again, and
  // then c pushes out b. A cache that went by insertion alone would drop a instead.
  ASSERT_EQ(serve_media_from_archive(*state_, frame_uri("a.webp")).status, 200);
  ASSERT_EQ(serve_media_from_archive(*state_, frame_uri("b.webp")).status, 200);
  ASSERT_TRUE(serve_media_from_cache(*state_, frame_uri("a.webp"))) << "a is served again, so b is older";
  ASSERT_EQ(serve_media_from_archive(*state_, frame_uri("c.webp")).status, 200);
  EXPECT_TRUE(serve_media_from_cache(*state_, frame_uri("a.webp")));
  EXPECT_FALSE(serve_media_from_cache(*state_, frame_uri("b.webp")));
  EXPECT_TRUE(serve_media_from_cache(*state_, frame_uri("c.webp")));
}

TEST_F(MediaRoads, APrefetchLooksAtTheFirst64NamesAndReadsEachOnce) {
  // Of five names two count: the repeated "a.webp" is read once, "bad..name" is not a valid
  // segment and "missing.webp" has no thumbnail. None of these stops the batch, so "b.webp" at the
  // end is still read.
  EXPECT_EQ(handle_prefetch_thumbnails(*state_, {"a.webp", "a.webp", "bad..name", "missing.webp", "b.webp"}), 2u);
  EXPECT_TRUE(serve_media_from_cache(*state_, thumb_uri("a.webp")));
  EXPECT_TRUE(serve_media_from_cache(*state_, thumb_uri("b.webp")));
  EXPECT_EQ(handle_prefetch_thumbnails(*state_, {"a.webp", "b.webp"}), 0u) << "both are cached already";

  // 64 names fill the examined part; the stored "c.webp" after them is never read.
  std::vector<std::string> names(64, "a.webp");
  // This is the 65th name. The limit counts names as given, before repeats are removed; otherwise
  // "c.webp" would be the second distinct name and would be read.
  names.push_back("c.webp");
  EXPECT_EQ(handle_prefetch_thumbnails(*state_, names), 0u);
  EXPECT_FALSE(serve_media_from_cache(*state_, thumb_uri("c.webp")));
}

TEST_F(MediaRoads, APrefetchUnderANewGenerationForgetsTheOldOnes) {
  ASSERT_EQ(handle_prefetch_thumbnails(*state_, {"a.webp"}), 1u);
  // Changes the generation while "a.webp" is still cached under generation 1, so the next prefetch
  // meets entries of an older one.
  state_->archive.get()->publish_database_generation(2);
  EXPECT_EQ(handle_prefetch_thumbnails(*state_, {"b.webp"}), 1u);
  // The cache is inspected directly, under its own mutex, because thumb_uri always names
  // generation 1, which the archive no longer answers to.
  std::lock_guard lock(state_->media_cache->thumbnails_mutex);
  EXPECT_EQ(state_->media_cache->thumbnails.database_generation(), 2u);
  EXPECT_FALSE(state_->media_cache->thumbnails.contains("a.webp"));
  EXPECT_TRUE(state_->media_cache->thumbnails.contains("b.webp"));
}

TEST_F(MediaRoads, AppIconsComeFromTheDecodedIdentifier) {
  struct Case {
    std::string uri;
    int status;
    std::string body_or_id;  // the looked-up identifier on success, else the answer's text
  };
  // The rows show the order of work. Query and fragment are cut and leading slashes dropped, then
  // the rest is percent-decoded, and only the decoded text is judged: "a%2Fb" becomes "a/b" and is
  // refused. An escape that is not two hex digits stays as written, and a byte that is not valid
  // UTF-8 becomes the replacement character, EF BF BD. That expected literal is split before "b"
  // because b is a hex digit and would otherwise be read as part of the escape.
  const std::vector<Case> cases = {
      {"http://vantrel-appicon.localhost/exe%3Anotepad.exe", 200, "exe:notepad.exe"},
      {"http://vantrel-appicon.localhost/exe%3anotepad.exe?size=2#top", 200, "exe:notepad.exe"},
      {"vantrel-appicon://localhost///aumid:org.example.App", 200, "aumid:org.example.App"},
      {"http://vantrel-appicon.localhost/50%zz%4", 200, "50%zz%4"},
      {"http://vantrel-appicon.localhost/a%FFb", 200, "a\xef\xbf\xbd" "b"},
      {"http://vantrel-appicon.localhost/exe%3Anothing", 404, "app icon unavailable"},
      {"http://vantrel-appicon.localhost///", 400, "invalid app id"},
      {"http://vantrel-appicon.localhost/a%2Fb", 400, "invalid app id"},
      {"http://vantrel-appicon.localhost/a%5Cb", 400, "invalid app id"},
      {"http://vantrel-appicon.localhost/a%2e%2Eb", 400, "invalid app id"},
      {"http://vantrel-appicon.localhost/a%00b", 400, "invalid app id"},
      {"no url at all", 400, "invalid app icon URI"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    // The lookup notes each identifier it is asked for and knows every one but "exe:nothing",
    // which leads to the 404 row.
    const SchemeResponse response = serve_app_icon(*state_, c.uri, [&](std::string_view id) {
      asked.emplace_back(id);
      return id == "exe:nothing" ? std::nullopt : std::optional<std::vector<std::uint8_t>>({0x89, 'P', 'N', 'G'});
    });
    EXPECT_EQ(response.status, c.status) << c.uri;
    if (c.status == 200) {
      // Comparing the whole list checks two things at once: the identifier arrived decoded, and it
      // was looked up exactly once.
      EXPECT_EQ(asked, std::vector<std::string>{c.body_or_id}) << c.uri;
      EXPECT_EQ(response.content_type, "image/png");
      // Icons may be kept for one day (86400 s) and are not marked immutable, unlike frames, whose
      // URI carries a generation.
      EXPECT_EQ(response.cache_control, "private, max-age=86400");
    } else {
      EXPECT_EQ(body(response), c.body_or_id) << c.uri;
      EXPECT_EQ(response.cache_control, "no-store");
    }
  }
}

}  // namespace
}  // namespace vantrel::shell
