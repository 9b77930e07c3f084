// The repair of an unreadable 1 GiB archive as the command runs it: the file streamed into a
// quarantine copy, read back and verified, removed, and a fresh archive created and installed.
// Prints "name: value unit"; no figure when the repair or its copy is not what it should be.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "vantrel/bench/memory.hpp"
#include "vantrel/bench/timing.hpp"
#include "vantrel/platform/biometric.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/shell/archive_recovery.hpp"

namespace {
namespace fs = std::filesystem;

constexpr std::uint64_t kArchiveBytes = 1ULL << 30;

// A data root of its own below the build's temporary folder, removed at the end.
struct Scratch {
  fs::path root;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "vantrel-recovery-bench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) root = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
  }
};

// Bytes no key opens: what the repair is for.
bool write_unreadable_archive(const fs::path& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<char> block(1 << 20);
  std::uint32_t x = 2463534242u;
  for (char& c : block) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  for (std::uint64_t written = 0; written < kArchiveBytes && out; written += block.size()) {
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  return static_cast<bool>(out.flush());
}

}  // namespace

int main() {
  using namespace vantrel;
  Scratch scratch;
  const fs::path root = scratch.root / "data";
  std::error_code made;
  fs::create_directories(root, made);
  if (scratch.root.empty() || made || !write_unreadable_archive(root / "vantrel.db")) {
    std::fprintf(stderr, "quarantine_mb_per_s: not measured, the archive could not be written\n");
    return 1;
  }
  shell::ShellServices services;
  services.secret_store = platform::make_ephemeral_secret_store();
  const std::vector<std::uint8_t> key(32, 9);
  (void)services.secret_store->write_secret(shell::kArchiveKeyService, shell::kArchiveKeyAccount, key);
  services.biometric_verifier = platform::make_system_biometric_verifier();
  services.http_transport = std::make_shared<platform::CurlHttpTransport>();
  const auto state = shell::DesktopAppState::create(root, std::move(services));
  if (state->archive.get() || !state->archive_failure.get()) {
    std::fprintf(stderr, "quarantine_mb_per_s: not measured, the archive was not unreadable\n");
    return 1;
  }

  const bench::PeakGrowth growth;
  const auto start = bench::Timer::now();
  const auto repaired = shell::quarantine_and_recreate_archive(*state, "RESET");
  const double ms = bench::ms_since(start);
  const double growth_mib = growth.mib();

  std::uint64_t copied = 0;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.path().filename().string().starts_with(shell::kQuarantineFolderPrefix)) {
      copied = fs::file_size(entry.path() / "vantrel.db", made);
    }
  }
  if (!repaired || copied != kArchiveBytes || !state->archive.get()) {
    std::fprintf(stderr, "quarantine_mb_per_s: not measured, the repair failed: %s\n",
                 repaired ? "the copy is incomplete" : repaired.error().c_str());
    return 1;
  }
  std::printf("quarantine_mb_per_s: %.1f MB/s\n", static_cast<double>(kArchiveBytes) / 1e6 / (ms / 1000.0));
  std::printf("quarantine_peak_rss_growth_mib: %.1f MiB\n", growth_mib);
  return 0;
}
