// Reads what a recording run left in a data root, for the recording-cost benchmark: opens the
// archive with the key the program stored in the session's secret store, then answers
//   frames                 one line per stored frame: "id start_time indexed_at" (indexed_at
//                          "-" while the frame has no text yet)
//   sizes                  "frame_bytes thumbnail_bytes used_bytes empty_bytes": the stored
//                          images in all, the archive's pages in use, and the pages in use of
//                          a new, empty archive (made beside the data root, then removed)
//   words                  for each word on standard input, its exact search through the
//                          archive's keyword search: "word first_indexed_at hits" (the earliest
//                          time a frame holding the word got its text, "-" when none did)
// Nothing is written to the archive. Words and frame times go to standard output only.
//
//   vantrel-recording-cost-probe DATA_ROOT frames|sizes|words

#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "vantrel/archive/search.hpp"
#include "vantrel/archive/store.hpp"
#include "vantrel/shell/archive_opening.hpp"

namespace {

using namespace vantrel;

std::string time_text(const std::optional<double>& seconds) {
  if (!seconds) return "-";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", *seconds);
  return buffer;
}

// Runs `body` on a leased read connection; false (with the reason on standard error) when the
// archive could not be read.
template <typename Body>
bool with_connection(const archive::ArchiveStore& store, Body body) {
  auto lease = store.lease_read(archive::ReadLane::Background);
  if (!lease) {
    std::fprintf(stderr, "archive read failed: %s\n", lease.error().display().c_str());
    return false;
  }
  auto connection = lease->connection();
  if (!connection) {
    std::fprintf(stderr, "archive read failed: %s\n", connection.error().c_str());
    return false;
  }
  return body(**connection);
}

bool print_frames(const archive::ArchiveStore& store) {
  return with_connection(store, [](archive::Connection& connection) {
    auto statement = connection.prepare("SELECT id, start_time, indexed_at FROM snapshot_index ORDER BY id");
    if (!statement) {
      std::fprintf(stderr, "frame list failed: %s\n", statement.error().message.c_str());
      return false;
    }
    while (true) {
      auto row = statement->step();
      if (!row) {
        std::fprintf(stderr, "frame list failed: %s\n", row.error().message.c_str());
        return false;
      }
      if (!*row) return true;
      const std::optional<double> indexed =
          statement->is_null(2) ? std::nullopt : std::optional<double>(statement->column_double(2));
      std::printf("%lld %.3f %s\n", static_cast<long long>(statement->column_int(0)), statement->column_double(1),
                  time_text(indexed).c_str());
    }
  });
}

// Bytes of the pages in use (the WAL's newest pages included, as a reader sees them).
std::optional<std::int64_t> used_bytes(const archive::ArchiveStore& store) {
  std::optional<std::int64_t> used;
  (void)with_connection(store, [&](archive::Connection& connection) {
    auto pages = connection.query_int("PRAGMA page_count");
    auto free = connection.query_int("PRAGMA freelist_count");
    auto size = connection.query_int("PRAGMA page_size");
    if (pages && free && size) used = (*pages - *free) * *size;
    return true;
  });
  return used;
}

std::optional<std::int64_t> empty_archive_bytes(const std::filesystem::path& root) {
  const std::filesystem::path path = root.parent_path() / "empty-archive-probe" / "vantrel.db";
  std::error_code ignored;
  std::filesystem::remove_all(path.parent_path(), ignored);
  const std::array<std::uint8_t, 32> key{};  // holds nothing: only its size is measured
  std::optional<std::int64_t> used;
  if (auto store = archive::create_archive(path, key)) used = used_bytes(*store);
  std::filesystem::remove_all(path.parent_path(), ignored);
  return used;
}

bool print_sizes(const archive::ArchiveStore& store, const std::filesystem::path& root) {
  const auto used = used_bytes(store);
  const auto empty = empty_archive_bytes(root);
  if (!used || !empty) {
    std::fprintf(stderr, "size read failed: the page counts could not be read\n");
    return false;
  }
  return with_connection(store, [&](archive::Connection& connection) {
    auto statement =
        connection.prepare("SELECT sqlar_total_bytes, sqlar_thumb_total_bytes FROM storage_counters WHERE id = 1");
    if (!statement) {
      std::fprintf(stderr, "size read failed: %s\n", statement.error().message.c_str());
      return false;
    }
    auto row = statement->step();
    if (!row || !*row) {
      std::fprintf(stderr, "size read failed: %s\n", row ? "no counters" : row.error().message.c_str());
      return false;
    }
    std::printf("%lld %lld %lld %lld\n", static_cast<long long>(statement->column_int(0)),
                static_cast<long long>(statement->column_int(1)), static_cast<long long>(*used),
                static_cast<long long>(*empty));
    return true;
  });
}

std::optional<double> indexed_at(archive::Connection& connection, std::int64_t id) {
  auto statement = connection.prepare("SELECT indexed_at FROM snapshot_index WHERE id = ?1");
  if (!statement || !statement->bind(1, id)) return std::nullopt;
  auto row = statement->step();
  if (!row || !*row || statement->is_null(0)) return std::nullopt;
  return statement->column_double(0);
}

bool print_words(const archive::ArchiveStore& store) {
  std::string word;
  while (std::getline(std::cin, word)) {
    if (word.empty()) continue;
    auto hits = archive::search_archive(store, word, archive::TimelineFilterSpec{}, archive::kMaxSearchRows);
    if (!hits) {
      std::fprintf(stderr, "search failed: %s\n", hits.error().display().c_str());
      return false;
    }
    std::optional<double> first;
    const bool read = with_connection(store, [&](archive::Connection& connection) {
      for (const archive::ArchiveSearchHit& hit : *hits) {
        const auto at = indexed_at(connection, hit.snapshot_id);
        if (at && (!first || *at < *first)) first = at;
      }
      return true;
    });
    if (!read) return false;
    std::printf("%s %s %zu\n", word.c_str(), time_text(first).c_str(), hits->size());
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc == 3 ? argv[2] : "";
  if (command != "frames" && command != "sizes" && command != "words") {
    std::fprintf(stderr, "usage: vantrel-recording-cost-probe DATA_ROOT frames|sizes|words\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  if (!std::filesystem::is_regular_file(root / shell::kArchiveFileName)) {
    std::fprintf(stderr, "no archive in %s\n", root.c_str());
    return 1;
  }
  auto secrets = platform::make_system_secret_store(std::string(platform::kCredentialPrefix),
                                                    root / platform::kAuthoritiesFolderName);
  auto store = shell::open_or_create_archive(root, *secrets);
  if (!store) {
    std::fprintf(stderr, "archive open failed: %s\n", store.error().c_str());
    return 1;
  }
  const bool ok = command == "frames"  ? print_frames(*store)
                  : command == "sizes" ? print_sizes(*store, root)
                                       : print_words(*store);
  return ok ? 0 : 1;
}
