#pragma once
// Serving requests: read a frame, recognise, answer, one at a time, under a per-request
// watchdog and a limit of five failed requests in a row.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "vantrel/common/clock.hpp"
#include "vantrel/ocr/protocol.hpp"
#include "vantrel/ocr_worker/recognition.hpp"

namespace vantrel::ocr {

using DoneFlag = std::shared_ptr<std::atomic<bool>>;

struct ServeHooks {
  // Recognises one encoded image.
  std::function<Result<Recognition, RecognitionFailure>(std::span<const std::uint8_t>)> recognize_image;
  // Starts the watchdog of one request, which watches `done` (set before the answer is written).
  std::function<void(DoneFlag done)> start_watchdog;
  // Sleeps of the simulated hang.
  Clock* clock = nullptr;
};

// Serves until the input ends (0) or a frame is broken, the answer cannot be written or five
// requests in a row failed (1). Returns the exit code.
int run_ocr_worker(ByteSource& input, ByteSink& output, const ServeHooks& hooks);

// The watchdog's body: counts only its own sleeps (steps of at most 50 ms) and calls `expire`
// when `period_secs` have passed without `done` being set; returns as soon as it sees `done`.
void run_watchdog(const DoneFlag& done, std::uint64_t period_secs, Clock& clock, const std::function<void()>& expire);

}  // namespace vantrel::ocr
