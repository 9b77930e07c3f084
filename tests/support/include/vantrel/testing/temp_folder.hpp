#pragma once
// A fresh folder under $TMPDIR (or /tmp) for one test, removed with everything in it afterwards.
// Each folder has a unique name, so tests running in parallel never share one.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace vantrel::testing {

class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "vantrel") {
    const char* base = std::getenv("TMPDIR");
    const std::string pattern = (std::filesystem::path(base && *base ? base : "/tmp") / (prefix + "-XXXXXX")).string();
    std::string name = pattern;
    if (!::mkdtemp(name.data())) {
      // Going on without the folder would point the test at a path that is not its own.
      std::fprintf(stderr, "cannot create a temporary folder %s: %s\n", pattern.c_str(), std::strerror(errno));
      std::abort();
    }
    path_ = name;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vantrel::testing
