/*
 * Checks the in-memory media caches and the detection of image types from leading bytes. Entries
 * are stored under a database generation and a name, and a lookup both returns an entry and marks
 * it as recently used. The two caches have separate locks and generations, and clearing them
 * together also calls the hook that empties the web view's cache.
 */
#include "vantrel/shell/media_cache.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel::shell {
namespace {

// The single byte serves as a tag, so a test can tell which insert a lookup returned.
CachedMedia media(std::uint8_t tag) {
  return {std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{tag}), "image/webp"};
}

std::optional<std::uint8_t> tag_of(const std::optional<CachedMedia>& cached) {
  if (!cached) return std::nullopt;
  return cached->bytes->front();
}

TEST(MediaCache, EvictsTheLeastRecentlyUsedEntry) {
  // The steps below rely on this limit being 2: the third insert already has to push one out.
  MediaLruCache frames(kFrameCacheEntries);
  frames.insert(7, "a", media(1));
  frames.insert(7, "b", media(2));
  frames.insert(7, "c", media(3));
  EXPECT_EQ(tag_of(frames.get(7, "a")), std::nullopt) << "the first of three is gone";

  EXPECT_EQ(tag_of(frames.get(7, "b")), 2) << "b becomes the most recent";
  frames.insert(7, "d", media(4));
  EXPECT_EQ(tag_of(frames.get(7, "c")), std::nullopt) << "so c goes next";
  EXPECT_EQ(tag_of(frames.get(7, "b")), 2);

  frames.insert(7, "b", media(5));
  EXPECT_EQ(frames.size(), 2u) << "replacing a present name evicts nothing";
  EXPECT_EQ(tag_of(frames.get(7, "b")), 5);
  EXPECT_EQ(tag_of(frames.get(7, "d")), 4);
}

TEST(MediaCache, ANewGenerationEmptiesOnlyTheCacheThatSeesIt) {
  MediaCache cache;
  cache.thumbnails.insert(1, "t", media(1));
  cache.frames.insert(1, "f", media(2));
  // The lookup itself moves the cache to generation 2 and drops what it held, so an entry of one
  // database is not served for another.
  EXPECT_EQ(tag_of(cache.thumbnails.get(2, "t")), std::nullopt);
  EXPECT_EQ(cache.thumbnails.database_generation(), 2u);
  EXPECT_EQ(tag_of(cache.frames.get(1, "f")), 2) << "the other cache keeps its entries until used under the new one";

  cache.thumbnails.insert(2, "t", media(3));
  clear_media_caches(cache);
  EXPECT_EQ(cache.thumbnails.size(), 0u);
  EXPECT_EQ(cache.frames.size(), 0u);
  EXPECT_EQ(cache.thumbnails.database_generation(), 2u) << "clearing keeps the generations";
  EXPECT_EQ(cache.frames.database_generation(), 1u);
}

TEST(MediaCache, ClearingAlsoEmptiesTheWebViewsCacheWithNoCacheLockHeld) {
  MediaCache cache;
  cache.thumbnails.insert(1, "t", media(1));
  int purges = 0;
  cache.set_web_view_purge([&] {
    ++purges;
    // The web view is told only once both caches are empty and free again.
    const std::unique_lock thumbnails(cache.thumbnails_mutex, std::try_to_lock);
    const std::unique_lock frames(cache.frames_mutex, std::try_to_lock);
    EXPECT_TRUE(thumbnails.owns_lock() && frames.owns_lock());
    EXPECT_EQ(cache.thumbnails.size(), 0u);
  });
  clear_media_caches(cache);
  EXPECT_EQ(purges, 1);
  // An empty function takes the hook away. Calling it would throw, so clearing has to check for it
  // first.
  cache.set_web_view_purge({});
  clear_media_caches(cache);
  EXPECT_EQ(purges, 1);
}

TEST(MediaCache, SniffsTheImageKinds) {
  using namespace std::literals;
  // The length comes from the view, so zero bytes in the samples are kept where a plain C string
  // would end.
  const auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string_view expected;
  };
  // WebP needs 12 bytes: "RIFF", four length bytes of any value, then "WEBP". With 11 the general
  // type is given, as it is for two bytes of a JPEG and for no bytes at all. The HEIC sample is
  // split in two literals because the "f" of "ftyp" would otherwise be read as part of the hex
  // escape.
  const Case cases[] = {
      {bytes("RIFF\x01\x02\x03\x04WEBPVP8 "sv), "image/webp"},
      {bytes("RIFF\x01\x02\x03\x04WEBP"sv), "image/webp"},
      {bytes("RIFF\x01\x02\x03\x04WEB"sv), "application/octet-stream"},
      {bytes("\xff\xd8\xff"sv), "image/jpeg"},
      {bytes("\xff\xd8"sv), "application/octet-stream"},
      {bytes("\x89PNG\r\n\x1a\n"sv), "image/png"},
      {bytes("\x00\x00\x00\x18" "ftypheic"sv), "image/heic"},
      {bytes("ab"sv), "application/octet-stream"},
      {{}, "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(sniff_image_mime_type(c.bytes), c.expected);
}

}  // namespace
}  // namespace vantrel::shell
