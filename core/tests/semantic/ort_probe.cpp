// Asks for the process-wide ONNX Runtime environment from two threads at once and once more
// afterwards, then prints "ok" or "error: " with the text. Given package folders instead, loads
// the semantic embedder from them and prints "loaded" or "absent". Run in prepared folders by
// the tests, so each run is a fresh process with its own program folder.

#include <cstdio>
#include <latch>
#include <thread>

#include <filesystem>
#include <vector>

#include "vantrel/semantic/embedder.hpp"
#include "vantrel/semantic/onnxruntime.hpp"

// ONNX Runtime keeps a few bytes of its own for the life of the process; in sanitizer builds
// the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so\n"; }

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::vector<std::filesystem::path> folders(argv + 1, argv + argc);
    std::puts(vantrel::semantic::load_semantic_embedder(folders) ? "loaded" : "absent");
    return 0;
  }
  using vantrel::semantic::onnxruntime_environment;
  std::latch start(2);
  decltype(onnxruntime_environment()) first, second;
  std::thread other([&] {
    start.arrive_and_wait();
    second = onnxruntime_environment();
  });
  start.arrive_and_wait();
  first = onnxruntime_environment();
  other.join();
  const auto third = onnxruntime_environment();

  const bool same = first.has_value() ? second.has_value() && third.has_value() && *first == *second && *first == *third
                                      : !second.has_value() && !third.has_value() && first.error() == second.error() &&
                                            first.error() == third.error();
  if (!same) {
    std::puts("inconsistent");
    return 1;
  }
  if (first) {
    std::puts("ok");
  } else {
    std::printf("error: %s\n", first.error().c_str());
  }
  return 0;
}
