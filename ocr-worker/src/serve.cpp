/*
 * Runs the request loop and the watchdog body, which share one done flag per request. The loop
 * reads a frame, hands a fresh flag to the watchdog, works out the answer, sets the flag and then
 * writes. The time limit therefore covers the simulated hang and the recognition, but not a slow
 * write.
 */
#include "serve.hpp"

#include <algorithm>
#include <chrono>

namespace vantrel::ocr {
namespace {

void sleep_ms(Clock& clock, std::uint64_t ms) {
  // In chunks, so that no duration overflows; the watchdog ends a long hang anyway.
  constexpr std::uint64_t kChunkMs = 3'600'000;
  // 9,000,000 ms is slept as 3,600,000, 3,600,000 and 1,800,000.
  while (ms > 0) {
    const std::uint64_t chunk = std::min(ms, kChunkMs);
    clock.sleep_for(std::chrono::milliseconds(chunk));
    ms -= chunk;
  }
}

OcrWorkerResponse answer(const OcrRequestFrame& request, const ServeHooks& hooks, bool& failed) {
  const std::uint64_t id = request.header.request_id;
  if (request.header.simulated_failure) {
    failed = true;
    return build_failed_response(id, kBackendSimulated, "simulated OCR failure");
  }
  auto recognition = hooks.recognize_image(request.image);
  if (!recognition) {
    failed = true;
    return build_failed_response(id, kBackendUnavailable,
                                 std::string(failure_prefix(recognition.error().kind)) + recognition.error().message);
  }
  failed = false;
  return build_ocr_response(id, recognition->backend, std::move(recognition->regions));
}

}  // namespace

int run_ocr_worker(ByteSource& input, ByteSink& output, const ServeHooks& hooks) {
  std::uint32_t consecutive_failures = 0;
  for (;;) {
    auto frame = read_request_frame(input);
    if (!frame) return 1;
    if (!frame->has_value()) return 0;
    const OcrRequestFrame& request = **frame;

    // A new flag per request keeps an earlier watchdog from following a later request; shared
    // ownership lets that watchdog outlive this iteration.
    auto done = std::make_shared<std::atomic<bool>>(false);
    hooks.start_watchdog(done);
    if (request.header.simulated_hang_ms) sleep_ms(*hooks.clock, *request.header.simulated_hang_ms);

    bool failed = false;
    const OcrWorkerResponse response = answer(request, hooks, failed);
    // One success clears the count, so scattered failures do not add up.
    consecutive_failures = failed ? consecutive_failures + 1 : 0;

    done->store(true);
    if (!write_response_frame(output, response)) return 1;
    // Checked after the write, so the request that reaches the limit still gets its answer.
    if (consecutive_failures >= kMaxConsecutiveFailures) return 1;
  }
}

void run_watchdog(const DoneFlag& done, std::uint64_t period_secs, Clock& clock, const std::function<void()>& expire) {
  constexpr std::uint64_t kStepMs = 50;
  // Saturates instead of wrapping; 60 s gives 60000 ms.
  const std::uint64_t period_ms = period_secs > UINT64_MAX / 1000 ? UINT64_MAX : period_secs * 1000;
  std::uint64_t elapsed_ms = 0;
  for (;;) {
    if (elapsed_ms >= period_ms) {
      // `done` may have been set during the last sleep.
      if (done->load()) return;
      expire();
      return;
    }
    if (done->load()) return;
    // Capping the step keeps elapsed_ms at or below period_ms, so the sum cannot wrap even at
    // UINT64_MAX.
    const std::uint64_t step = std::min(kStepMs, period_ms - elapsed_ms);
    clock.sleep_for(std::chrono::milliseconds(step));
    elapsed_ms += step;
  }
}

}  // namespace vantrel::ocr
