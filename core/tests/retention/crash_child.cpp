// A child process for the crash tests. It opens the archive with the key read from standard
// input, sets a hook on its write connection, and runs one operation; when the hook fires it
// writes "ready" to standard output and waits there, inside the transaction, to be killed.
//
//   retention-crash-child ARCHIVE retention CUTOFF DELETIONS
//       finite retention at CUTOFF; stops inside the frame deletion number DELETIONS
//   retention-crash-child ARCHIVE compaction WORD
//       one compaction pass; stops while a statement whose text contains WORD runs

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "connection_hooks.hpp"
#include "vantrel/archive/store.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/retention/retention.hpp"

namespace {

using namespace vantrel;

[[noreturn]] void signal_and_wait() {
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  for (;;) ::pause();
}

int usage() {
  std::fputs("usage: retention-crash-child ARCHIVE (retention CUTOFF DELETIONS | compaction WORD)\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string mode = argv[2];
  std::string key_hex;
  std::getline(std::cin, key_hex);
  std::array<std::uint8_t, 32> key{};
  if (!from_hex_into(key_hex, key)) return usage();
  auto store = archive::open_archive(argv[1], key);
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().display().c_str());
    return 1;
  }
  retention::StorageMaintenance maintenance;
  std::optional<retention::testing::RunningStatementWatch> watch;
  if (mode == "retention" && argc == 5) {
    const long deletions = std::strtol(argv[4], nullptr, 10);
    auto hooked = archive::run_on_write_connection(*store, [&](archive::Connection& c) -> archive::ArchiveResult<void> {
      long seen = 0;
      if (!retention::testing::add_sql_function(c.raw(), "crash_point", [deletions, seen]() mutable {
            if (++seen == deletions) signal_and_wait();
          })) {
        return fail(archive::ArchiveError::sqlite("cannot add crash_point"));
      }
      if (auto r = c.execute_batch("CREATE TEMP TRIGGER crash_in_batch AFTER DELETE ON main.snapshot_index "
                                   "BEGIN SELECT crash_point(); END");
          !r) {
        return fail(archive::ArchiveError::sqlite(r.error().message));
      }
      return {};
    });
    if (!hooked) return 1;
    auto receipt = retention::review_finite_retention(maintenance, *store, std::strtod(argv[3], nullptr));
    if (!receipt) return 1;
    auto applied = retention::apply_reviewed_retention(maintenance, *store, *receipt);
    std::fprintf(stderr, "%s\n", applied ? "finished without reaching the crash point" : applied.error().display().c_str());
    return 1;
  }
  if (mode == "compaction" && argc == 4) {
    (void)archive::run_on_write_connection(*store, [&](archive::Connection& c) -> archive::ArchiveResult<void> {
      watch.emplace(c.raw(), argv[3], [] { signal_and_wait(); });
      return {};
    });
    const std::atomic<bool> never{false};
    std::lock_guard hold(maintenance.lock);
    auto report = retention::run_storage_compaction(*store, never, false);
    std::fprintf(stderr, "%s\n", report ? "finished without reaching the crash point" : report.error().display().c_str());
    return 1;
  }
  return usage();
}
