#pragma once
// The custom URI schemes through which the web UI shows stored frames ("vantrel-frame"),
// their thumbnails ("vantrel-thumb") and application icons ("vantrel-appicon"): the URI
// formats and their checks, the fast road that answers a frame or thumbnail from the media
// cache on the receiving thread, the blocking road that reads the archive, the icon road,
// and the thumbnail prefetch.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vantrel/archive/error.hpp"
#include "vantrel/archive/store.hpp"
#include "vantrel/common/result.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/shell/host.hpp"
#include "vantrel/shell/media_cache.hpp"

namespace vantrel::shell {

inline constexpr std::string_view kFrameScheme = "vantrel-frame";
inline constexpr std::string_view kThumbScheme = "vantrel-thumb";
inline constexpr std::string_view kAppIconScheme = "vantrel-appicon";

inline constexpr std::string_view kMediaCacheControl = "private, max-age=31536000, immutable";
inline constexpr std::string_view kAppIconCacheControl = "private, max-age=86400";

enum class MediaKind { Frame, Thumbnail };

// "vantrel-frame://localhost/<generation>/<file name>", the same under "vantrel-thumb", or
// "http(s)://vantrel-frame.localhost/…" and "http(s)://vantrel-thumb.localhost/…".
struct MediaUri {
  std::string file_name;
  std::uint64_t database_generation = 0;
  MediaKind kind = MediaKind::Frame;
  friend bool operator==(const MediaUri&, const MediaUri&) = default;
};

// Nothing when the URI names no media: another scheme or host (the custom form's host must be
// "localhost" as written), not exactly two path segments, a generation that is not an unsigned
// 64-bit decimal (one leading "+" allowed), or a file name that is no valid segment.
std::optional<MediaUri> parse_media_uri(std::string_view uri);

// 1 to 255 bytes of ASCII letters, digits, ".", "-" and "_", not "." and without "..".
bool is_valid_media_segment(std::string_view segment);

// The cache of the URI's kind under the open archive's generation.
struct MediaStale {};
struct MediaMiss {};
using CacheLookup = std::variant<CachedMedia, MediaStale, MediaMiss>;
CacheLookup cached_media(MediaCache& cache, std::uint64_t archive_generation, const MediaUri& uri);

// The cache first, then the archive's media read lane, filling the cache; nothing for another
// generation or when no such frame or thumbnail is stored. No cache lock is held while reading.
Result<std::optional<CachedMedia>, archive::ArchiveError> cached_frame_or_read(MediaCache& cache,
                                                                             const archive::ArchiveStore& archive,
                                                                             const MediaUri& uri);

// Caches the thumbnails of the first 64 names that are valid, not cached yet and not repeated,
// read in one query; answers how many were added. A failed read adds nothing and answers 0.
std::uint64_t prefetch_thumbnail_cache(MediaCache& cache, const archive::ArchiveStore& archive,
                                       const std::vector<std::string>& file_names);

// The body of `prefetch_thumbnails`: against the open archive, 0 without one. Not refused
// while the app lock is engaged: the schemes refuse to serve then.
std::uint64_t handle_prefetch_thumbnails(const DesktopAppState& state, const std::vector<std::string>& file_names);

// Content-Type "text/plain; charset=utf-8", Cache-Control "no-store", the text as the body.
SchemeResponse plain_text_response(int status, std::string_view text);

// The fast road, on the thread that received the request: 423 while the app lock is engaged,
// 400 for a URI that names no media, 404 without an archive or for another generation, the
// cached bytes; nothing on a miss, also while the archive slot is held for writing, so the
// receiving thread never waits for the archive.
std::optional<SchemeResponse> serve_media_from_cache(const DesktopAppState& state, std::string_view uri);

// The blocking road: the same checks again, then the cache or the archive; 404 "media not
// found" when nothing is stored, 500 "archive read failed".
SchemeResponse serve_media_from_archive(const DesktopAppState& state, std::string_view uri);

// The PNG icon of an application id, or nothing.
using IconLookup = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view app_id)>;

// The application icon for a "vantrel-appicon" URI, on the blocking pool: 423 while locked,
// 400 "invalid app icon URI" or "invalid app id", 404 "app icon unavailable", or the PNG.
SchemeResponse serve_app_icon(const DesktopAppState& state, std::string_view uri, const IconLookup& icon_for_app);

}  // namespace vantrel::shell
