#pragma once
// Recently served frame and thumbnail bytes, kept in memory so the media schemes can answer a
// repeated request without the archive. Entries belong to one database generation: a cache
// asked under another generation forgets what it holds, so it never answers for another archive.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantrel::shell {

inline constexpr std::size_t kThumbnailCacheEntries = 384;
inline constexpr std::size_t kFrameCacheEntries = 2;

struct CachedMedia {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::string_view mime_type;  // one of sniff_image_mime_type's texts
};

// One least-recently-used cache; capacity counts entries. The caller holds its mutex.
class MediaLruCache {
 public:
  explicit MediaLruCache(std::size_t capacity);

  std::optional<CachedMedia> get(std::uint64_t generation, const std::string& file_name);
  void insert(std::uint64_t generation, const std::string& file_name, CachedMedia value);
  void clear();
  // Takes `generation` as the cache's, emptying it when that is another one.
  void adopt(std::uint64_t generation);
  // Whether the name is cached, without making it more recent.
  [[nodiscard]] bool contains(std::string_view file_name) const;

  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] std::uint64_t database_generation() const { return generation_; }

 private:
  void forget_in_order(const std::string& file_name);

  std::size_t capacity_;
  std::uint64_t generation_ = 0;
  std::deque<std::string> order_;  // least recently used first
  std::unordered_map<std::string, CachedMedia> entries_;
};

// Each cache locks itself; a caller holds one at a time, except clear_media_caches, which takes
// thumbnails before frames.
struct MediaCache {
  std::mutex thumbnails_mutex;
  MediaLruCache thumbnails{kThumbnailCacheEntries};
  std::mutex frames_mutex;
  MediaLruCache frames{kFrameCacheEntries};

  // The web view keeps images it was served, marked cacheable for a year, in a memory cache of
  // its own; the running program hands in how to empty it (never waiting for the UI thread).
  void set_web_view_purge(std::function<void()> purge);

 private:
  friend void clear_media_caches(MediaCache& cache);
  std::mutex purge_mutex_;
  std::function<void()> purge_web_view_;
};

// Empties both caches, their generations staying, and then the web view's memory cache, so no
// image outlives a lock, a deletion or a change of archive.
void clear_media_caches(MediaCache& cache);

// "image/webp", "image/jpeg", "image/png", "image/heic" or "application/octet-stream".
std::string_view sniff_image_mime_type(std::span<const std::uint8_t> bytes);

}  // namespace vantrel::shell
