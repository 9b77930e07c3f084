#pragma once
// Recently served frame and thumbnail bytes, kept in memory so the media schemes can answer a
// repeated request without the archive. Entries belong to one database generation: a cache
// asked under another generation forgets what it holds, so it never answers for another archive.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantrel::shell {

class Host;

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

  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] std::uint64_t database_generation() const { return generation_; }

 private:
  void adopt(std::uint64_t generation);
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
};

// Empties both caches; their generations stay.
void clear_media_caches(MediaCache& cache);
// The same, then the web view's memory cache when there is a host, so no decoded image of a
// deleted or hidden frame outlives the change on the page either.
void clear_media_caches(MediaCache& cache, Host* host);

// "image/webp", "image/jpeg", "image/png", "image/heic" or "application/octet-stream".
std::string_view sniff_image_mime_type(std::span<const std::uint8_t> bytes);

}  // namespace vantrel::shell
