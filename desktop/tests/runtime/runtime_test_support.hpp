#pragma once
// Fixtures of the runtime's tests: private folders, the stand-in worker behind a wrapper that
// notes every start, a check that no child process is left, and pictures of rendered text.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"
#include "vantrel/testing/text_image.hpp"

namespace vantrel::runtime::testing {

using vantrel::testing::file_text;
using vantrel::testing::TempFolder;

// A bound for waits that normally end within a second; real recognition on a loaded machine
// can take much longer, and a passing test never waits it out.
constexpr auto kBoundedWait = std::chrono::seconds(90);

inline const std::filesystem::path kRealWorker = std::filesystem::path(VANTREL_PROGRAM_DIR) / "vantrel-ocr-worker";

inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(file_text(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A worker program in `folder` that notes "<pid> <arguments>" in folder/starts and then
// becomes the stand-in worker with `behaviour` (its pid stays the same).
inline std::filesystem::path fake_worker(const std::filesystem::path& folder, const std::string& behaviour) {
  const std::filesystem::path script = folder / "fake-worker";
  vantrel::testing::put_script(script, "echo \"$$ $*\" >> '" + (folder / "starts").string() + "'\nexec '" + VANTREL_FAKE_WORKER +
                         "' " + behaviour + " \"$@\"\n");
  return script;
}

// Process ids of this process's children, living or zombie. Each thread lists the children
// it started; a thread that ends meanwhile is skipped (its children move to another thread).
// Read through the stream, not its buffer, so a vanished file reads as nothing instead of
// throwing.
inline std::vector<int> child_processes() {
  std::vector<int> children;
  std::error_code ec;
  for (std::filesystem::directory_iterator task("/proc/self/task", ec), end; !ec && task != end; task.increment(ec)) {
    std::ifstream listing(task->path() / "children");
    for (int pid = 0; listing >> pid;) children.push_back(pid);
  }
  return children;
}

inline bool process_exists(int pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

// Whether the process exists and has not ended (a zombie has ended).
inline bool process_running(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Text at 40 points, vertically centred, in `format` ("png", or "rgba" for raw pixels).
inline std::vector<std::uint8_t> render_text(int width, int height, const std::string& text,
                                             const std::string& format = "png") {
  return vantrel::testing::render_text_image(width, height, {{20, height / 2 + 15, text, 40}}, format);
}

}  // namespace vantrel::runtime::testing
