// Runs one export or one restore and stops at a chosen step: it says "ready" on its standard
// output and then waits on its standard input until the test kills it.
//
//   backup-crash-child export ARCHIVE KEY_HEX BACKUP KEY_FILE JOURNAL STEP COUNT
//   backup-crash-child import ARCHIVE KEY_HEX BACKUP KEY_FILE STEP COUNT
//
// STEP is a step's number; COUNT is how many times it is reached before the stop (rows).

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "probe.hpp"
#include "vantrel/archive/store.hpp"
#include "vantrel/common/hex.hpp"

namespace {

using namespace vantrel;
using namespace vantrel::backup;

[[noreturn]] void hold() {
  static const char kReady[] = "ready\n";
  (void)!::write(STDOUT_FILENO, kReady, sizeof(kReady) - 1);
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  std::_Exit(3);  // the test ended without killing us
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) return 2;
  const std::string mode = argv[1];
  std::array<std::uint8_t, 32> key{};
  if (!from_hex_into(argv[3], key)) return 2;
  auto store = archive::open_archive(argv[2], key);
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().display().c_str());
    return 1;
  }
  const int stop_step = std::atoi(argv[mode == "export" ? 7 : 6]);
  long remaining = std::atol(argv[mode == "export" ? 8 : 7]);
  const BackupProbe probe = [&](BackupStep step) -> BackupResult<void> {
    if (static_cast<int>(step) == stop_step && --remaining <= 0) hold();
    return {};
  };
  if (mode == "export" && argc >= 9) {
    BackupExportRequest request;
    request.backup_path = argv[4];
    request.key_path = argv[5];
    request.journal_folder = std::filesystem::path(argv[6]);
    request.machine_name = "crash-test";
    request.program_version = "2.3.2";
    request.build_number = 248;
    auto r = create_backup_probed(*store, request, probe);
    if (!r) std::fprintf(stderr, "%s\n", describe_backup_error(r.error()).c_str());
    return r ? 0 : 1;
  }
  if (mode == "import") {
    auto r = restore_backup_file_probed(*store, argv[4], argv[5], probe);
    if (!r) std::fprintf(stderr, "%s\n", describe_backup_error(r.error()).c_str());
    return r ? 0 : 1;
  }
  return 2;
}
