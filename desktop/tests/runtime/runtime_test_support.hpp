#pragma once
// Fixtures of the runtime's tests: private folders, the stand-in worker behind a wrapper that
// notes every start, a check that no child process is left, and pictures of rendered text.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vantrel::runtime::testing {

inline const std::filesystem::path kRealWorker = std::filesystem::path(VANTREL_PROGRAM_DIR) / "vantrel-ocr-worker";

class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vantrel-runtime-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_text(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A worker program in `folder` that notes "<pid> <arguments>" in folder/starts and then
// becomes the stand-in worker with `behaviour` (its pid stays the same).
inline std::filesystem::path fake_worker(const std::filesystem::path& folder, const std::string& behaviour) {
  const std::filesystem::path script = folder / "fake-worker";
  std::ofstream(script) << "#!/bin/sh\necho \"$$ $*\" >> '" << (folder / "starts").string() << "'\nexec '"
                        << VANTREL_FAKE_WORKER << "' " << behaviour << " \"$@\"\n";
  ::chmod(script.c_str(), 0755);
  return script;
}

// Process ids of this process's children, living or zombie.
inline std::vector<int> child_processes() {
  std::vector<int> children;
  const int self = ::getpid();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_text(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    char state = 0;
    int parent = 0;
    fields >> state >> parent;
    if (parent == self) children.push_back(std::stoi(name));
  }
  return children;
}

inline bool process_exists(int pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

// A white picture with black DejaVu Sans text, in `format` ("png", or "rgba" for raw pixels).
inline std::vector<std::uint8_t> render_text(int width, int height, const std::string& text,
                                             const std::string& format = "png") {
  const std::string command = "convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                              " xc:white -font DejaVu-Sans -fill black -pointsize 40 -annotate +20+" +
                              std::to_string(height / 2 + 15) + " '" + text + "' -depth 8 " + format +
                              ":- 2>/dev/null";
  std::vector<std::uint8_t> bytes;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    ::pclose(pipe);
  }
  return bytes;
}

}  // namespace vantrel::runtime::testing
