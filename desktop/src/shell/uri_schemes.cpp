#include "vantrel/shell/uri_schemes.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "scheme_uri.hpp"
#include "vantrel/archive/media.hpp"
#include "vantrel/common/text.hpp"

namespace vantrel::shell {

namespace {

constexpr std::string_view kAppLockActiveText = "app lock active";
constexpr std::string_view kInvalidMediaUri = "invalid media URI";
constexpr std::string_view kArchiveUnavailable = "archive unavailable";
constexpr std::string_view kMediaNotFound = "media not found";

bool is_media_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

// One optional "+", then one or more ASCII digits, at most 2^64 - 1.
std::optional<std::uint64_t> parse_generation(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<MediaKind> media_kind_of(const SchemeUri& uri) {
  if (!uri.host) return std::nullopt;
  if (uri.scheme == "http" || uri.scheme == "https") {
    if (*uri.host == "vantrel-frame.localhost") return MediaKind::Frame;
    if (*uri.host == "vantrel-thumb.localhost") return MediaKind::Thumbnail;
    return std::nullopt;
  }
  if (*uri.host != "localhost") return std::nullopt;
  if (uri.scheme == kFrameScheme) return MediaKind::Frame;
  if (uri.scheme == kThumbScheme) return MediaKind::Thumbnail;
  return std::nullopt;
}

struct KindCache {
  std::mutex& mutex;
  MediaLruCache& lru;
};
KindCache cache_of(MediaCache& cache, MediaKind kind) {
  if (kind == MediaKind::Thumbnail) return {cache.thumbnails_mutex, cache.thumbnails};
  return {cache.frames_mutex, cache.frames};
}

CachedMedia cached_from(archive::Bytes bytes) {
  const std::string_view mime = sniff_image_mime_type(bytes);
  return CachedMedia{std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), mime};
}

SchemeResponse media_response(const CachedMedia& media) {
  return SchemeResponse{200, std::string(media.mime_type), std::string(kMediaCacheControl), media.bytes, {}};
}

// Steps shared by both roads: the lock, the URI and the archive. A response ends the request.
struct MediaRequest {
  MediaUri uri;
  archive::ArchiveStore archive;
};
using MediaCheck = std::variant<MediaRequest, SchemeResponse, MediaMiss>;

MediaCheck check_media_request(const DesktopAppState& state, std::string_view text, bool wait_for_archive) {
  if (state.app_lock_engaged.get()) return plain_text_response(423, kAppLockActiveText);
  auto uri = parse_media_uri(text);
  if (!uri) return plain_text_response(400, kInvalidMediaUri);
  const auto copy = [](const std::optional<archive::ArchiveStore>& open) { return open; };
  std::optional<std::optional<archive::ArchiveStore>> slot;
  if (wait_for_archive) {
    slot = state.archive.read(copy);
  } else {
    slot = state.archive.try_read(copy);
    if (!slot) return MediaMiss{};  // the slot is being replaced: the blocking road waits for it
  }
  if (!*slot) return plain_text_response(404, kArchiveUnavailable);
  return MediaRequest{std::move(*uri), std::move(**slot)};
}

}  // namespace

std::optional<MediaUri> parse_media_uri(std::string_view text) {
  const auto uri = split_scheme_uri(text);
  if (!uri) return std::nullopt;
  const auto kind = media_kind_of(*uri);
  if (!kind) return std::nullopt;
  std::string_view path = uri->path;
  if (!path.starts_with('/')) return std::nullopt;
  path.remove_prefix(1);
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view file_name = path.substr(slash + 1);
  if (file_name.find('/') != std::string_view::npos) return std::nullopt;
  const auto generation = parse_generation(path.substr(0, slash));
  if (!generation || !is_valid_media_segment(file_name)) return std::nullopt;
  return MediaUri{std::string(file_name), *generation, *kind};
}

bool is_valid_media_segment(std::string_view segment) {
  return !segment.empty() && segment.size() <= 255 && segment != "." && segment.find("..") == std::string_view::npos &&
         std::all_of(segment.begin(), segment.end(), is_media_byte);
}

CacheLookup cached_media(MediaCache& cache, std::uint64_t archive_generation, const MediaUri& uri) {
  if (uri.database_generation != archive_generation) return MediaStale{};
  KindCache kind = cache_of(cache, uri.kind);
  std::lock_guard lock(kind.mutex);
  if (auto hit = kind.lru.get(archive_generation, uri.file_name)) return std::move(*hit);
  return MediaMiss{};
}

Result<std::optional<CachedMedia>, archive::ArchiveError> cached_frame_or_read(MediaCache& cache,
                                                                             const archive::ArchiveStore& archive,
                                                                             const MediaUri& uri) {
  const std::uint64_t generation = archive.database_generation();
  if (uri.database_generation != generation) return std::optional<CachedMedia>();
  KindCache kind = cache_of(cache, uri.kind);
  {
    std::lock_guard lock(kind.mutex);
    if (auto hit = kind.lru.get(generation, uri.file_name)) return hit;
  }
  auto bytes = uri.kind == MediaKind::Thumbnail ? archive::read_thumbnail(archive, uri.file_name)
                                                : archive::read_frame_bytes(archive, uri.file_name);
  if (!bytes) return fail(std::move(bytes.error()));
  if (!*bytes) return std::optional<CachedMedia>();
  CachedMedia media = cached_from(std::move(**bytes));
  std::lock_guard lock(kind.mutex);
  kind.lru.insert(generation, uri.file_name, media);
  return std::optional<CachedMedia>(std::move(media));
}

std::uint64_t prefetch_thumbnail_cache(MediaCache& cache, const archive::ArchiveStore& archive,
                                       const std::vector<std::string>& file_names) {
  const std::uint64_t generation = archive.database_generation();
  std::vector<std::string> wanted;
  {
    std::lock_guard lock(cache.thumbnails_mutex);
    cache.thumbnails.adopt(generation);
    std::unordered_set<std::string_view> kept;
    const std::size_t examined = std::min(file_names.size(), archive::kMaxThumbnailBatch);
    for (std::size_t i = 0; i < examined; ++i) {
      const std::string& name = file_names[i];
      if (!is_valid_media_segment(name) || cache.thumbnails.contains(name) || !kept.insert(name).second) continue;
      wanted.push_back(name);
    }
  }
  if (wanted.empty()) return 0;
  auto read = archive::read_thumbnails_batch(archive, wanted);
  if (!read) return 0;
  std::uint64_t added = 0;
  std::lock_guard lock(cache.thumbnails_mutex);
  for (auto& [name, bytes] : *read) {
    cache.thumbnails.insert(generation, name, cached_from(std::move(bytes)));
    ++added;
  }
  return added;
}

std::uint64_t handle_prefetch_thumbnails(const DesktopAppState& state, const std::vector<std::string>& file_names) {
  const auto archive = state.archive.get();
  if (!archive) return 0;
  return prefetch_thumbnail_cache(*state.media_cache, *archive, file_names);
}

SchemeResponse plain_text_response(int status, std::string_view text) {
  return SchemeResponse{status, "text/plain; charset=utf-8", "no-store",
                        std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end()), {}};
}

std::optional<SchemeResponse> serve_media_from_cache(const DesktopAppState& state, std::string_view uri) {
  MediaCheck check = check_media_request(state, uri, false);
  if (auto* answer = std::get_if<SchemeResponse>(&check)) return std::move(*answer);
  auto* request = std::get_if<MediaRequest>(&check);
  if (request == nullptr) return std::nullopt;
  const CacheLookup found = cached_media(*state.media_cache, request->archive.database_generation(), request->uri);
  if (std::holds_alternative<MediaStale>(found)) return plain_text_response(404, kMediaNotFound);
  if (const auto* hit = std::get_if<CachedMedia>(&found)) return media_response(*hit);
  return std::nullopt;
}

SchemeResponse serve_media_from_archive(const DesktopAppState& state, std::string_view uri) {
  MediaCheck check = check_media_request(state, uri, true);
  if (auto* answer = std::get_if<SchemeResponse>(&check)) return std::move(*answer);
  auto& request = std::get<MediaRequest>(check);
  auto media = cached_frame_or_read(*state.media_cache, request.archive, request.uri);
  if (!media) return plain_text_response(500, "archive read failed");
  if (!*media) return plain_text_response(404, kMediaNotFound);
  return media_response(**media);
}

SchemeResponse serve_app_icon(const DesktopAppState& state, std::string_view text, const IconLookup& icon_for_app) {
  if (state.app_lock_engaged.get()) return plain_text_response(423, kAppLockActiveText);
  const auto uri = split_scheme_uri(text);
  if (!uri) return plain_text_response(400, "invalid app icon URI");
  std::string_view path = uri->path;
  while (path.starts_with('/')) path.remove_prefix(1);
  const std::string app_id = replace_invalid_utf8(percent_decode(path));
  const bool invalid = app_id.empty() || app_id.find("..") != std::string::npos ||
                       app_id.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos;
  if (invalid) return plain_text_response(400, "invalid app id");
  auto png = icon_for_app(app_id);
  if (!png) return plain_text_response(404, "app icon unavailable");
  return SchemeResponse{200, "image/png", std::string(kAppIconCacheControl),
                        std::make_shared<const std::vector<std::uint8_t>>(std::move(*png)), {}};
}

}  // namespace vantrel::shell
