// Capture costs on a private Xvfb server: one 1920x1080 grab with its conversion to RGBA,
// and the CPU the capture loop spends over 10 s of an unchanging screen at 3 frames a second.

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "vantrel/bench/timing.hpp"
#include "vantrel/platform/capture_display.hpp"
#include "vantrel/testing/x11_test_server.hpp"

namespace {

using namespace std::chrono_literals;
using namespace vantrel::platform;

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double wall_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

bool never_blank(std::span<const std::uint8_t>, std::uint32_t, std::uint32_t) { return false; }

}  // namespace

int main() {
  vantrel::testing::XvfbServer server;
  vantrel::testing::PaintedWindow window(200, 200, 800, 500, 0x3366cc);

  auto display = make_x11_capture_display(vantrel::system_clock());
  auto monitors = display->list_monitors();
  if (!monitors) {
    std::fprintf(stderr, "no monitors: %s\n", monitors.error().c_str());
    return 1;
  }
  const std::uint64_t id = monitors->front().monitor.id;
  auto session = display->open_duplication(id);
  if (!session) {
    std::fprintf(stderr, "no duplication: %s\n", format_capture_error(session.error()).c_str());
    return 1;
  }
  std::vector<double> grabs;
  for (int i = 0; i < 41; ++i) {
    const double start = wall_seconds();
    const auto desc = (*session)->frame_desc();
    const auto mapped = (*session)->map_frame();
    if (!desc || !mapped) return 1;
    const auto rgba = convert_surface(*mapped, desc->width, desc->height);
    (*session)->unmap_frame();
    if (!rgba || rgba->size() != 1920u * 1080 * 4) return 1;
    grabs.push_back((wall_seconds() - start) * 1000);
  }
  session->reset();
  std::printf("grab_1080p_ms: %.2f ms\n", vantrel::bench::median(std::move(grabs)));

  auto backend = make_screen_capturer(display, vantrel::system_clock(), never_blank);
  auto frames = std::make_shared<std::atomic<int>>(0);
  auto callback = std::make_shared<std::function<void(CapturedFrame)>>([frames](CapturedFrame) { ++*frames; });
  if (!backend->start_screen_capture(id, 3, callback)) return 1;
  std::this_thread::sleep_for(1s);  // the first grab and its settle grab pass
  const int frames_before = frames->load();
  const double cpu_start = process_cpu_seconds();
  const double wall_start = wall_seconds();
  std::this_thread::sleep_for(10s);
  const double cpu = process_cpu_seconds() - cpu_start;
  const double wall = wall_seconds() - wall_start;
  (void)backend->stop_screen_capture();
  std::printf("idle_cpu_percent: %.3f %%\n", cpu / wall * 100);
  std::printf("idle_frames_delivered: %d frames\n", frames->load() - frames_before);
  return 0;
}
