#pragma once
// The command line of the benchmarks that build a synthetic archive, and their clean-up:
//   --frames N --out DIR --key-hex HEX [--reuse] [--queries FILE]

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vantrel/common/crypto.hpp"
#include "vantrel/common/hex.hpp"

namespace vantrel::bench {

struct ArchiveBenchOptions {
  std::uint64_t frames = 0;
  std::filesystem::path out;
  std::array<std::uint8_t, 32> key{};  // the caller wipes it once the archive is open
  bool reuse = false;
  std::filesystem::path queries;  // search queries, one a line, for the benchmarks that search
};

// False for a malformed command line. The key's text is wiped either way.
inline bool parse_archive_bench_options(int argc, char** argv, ArchiveBenchOptions& options) {
  std::string key_hex;
  bool well_formed = true;
  for (int i = 1; i < argc && well_formed; ++i) {
    const std::string flag = argv[i];
    if (flag == "--reuse") {
      options.reuse = true;
    } else if (i + 1 >= argc) {
      well_formed = false;
    } else if (flag == "--frames") {
      options.frames = std::strtoull(argv[++i], nullptr, 10);
    } else if (flag == "--out") {
      options.out = argv[++i];
    } else if (flag == "--queries") {
      options.queries = argv[++i];
    } else if (flag == "--key-hex") {
      key_hex = argv[++i];
    } else {
      well_formed = false;
    }
  }
  well_formed = well_formed && options.frames > 0 && !options.out.empty() && from_hex_into(key_hex, options.key);
  crypto::wipe(key_hex);
  return well_formed;
}

// Removes an archive file with its -wal and -shm companions, where they exist.
inline void remove_archive_files(const std::filesystem::path& path) {
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix, ignored);
}

}  // namespace vantrel::bench
