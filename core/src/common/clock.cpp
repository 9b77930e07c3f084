/*
 * Gives the program its time through one interface, with a real clock and one that moves only when
 * told to. Wall time serves for timestamps and monotonic time for measuring waits.
 */
#include "vantrel/common/clock.hpp"

#include <time.h>

#include <algorithm>
#include <thread>

namespace vantrel {
namespace {

std::int64_t read_clock(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  // Seconds are widened before the multiplication so that the product is computed in 64 bits.
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

class SystemClock final : public Clock {
 public:
  std::int64_t wall_unix_ns() override { return read_clock(CLOCK_REALTIME); }
  std::int64_t monotonic_ns() override { return read_clock(CLOCK_MONOTONIC); }
  void sleep_for(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }
  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                std::chrono::nanoseconds timeout, const std::function<bool()>& done) override {
    return cv.wait_for(lock, timeout, done);
  }
};

}  // namespace

double Clock::unix_seconds() {
  const std::int64_t ns = wall_unix_ns();
  // A wall time before 1970 is replaced by a fixed fallback, here and in the whole-second version.
  if (ns < 0) return kFallbackUnixSeconds;
  return static_cast<double>(ns) / 1e9;
}

std::int64_t Clock::unix_seconds_whole() {
  const std::int64_t ns = wall_unix_ns();
  if (ns < 0) return static_cast<std::int64_t>(kFallbackUnixSeconds);
  return ns / 1'000'000'000;
}

Clock& system_clock() {
  // Built on the first call and shared by all callers afterwards.
  static SystemClock clock;
  return clock;
}

ManualClock::ManualClock(std::int64_t wall_unix_ns, std::int64_t monotonic_ns)
    : wall_ns_(wall_unix_ns), mono_ns_(monotonic_ns) {}

std::int64_t ManualClock::wall_unix_ns() {
  std::lock_guard guard(mutex_);
  return wall_ns_;
}

std::int64_t ManualClock::monotonic_ns() {
  std::lock_guard guard(mutex_);
  return mono_ns_;
}

void ManualClock::sleep_for(std::chrono::nanoseconds duration) { advance(duration); }

void ManualClock::advance(std::chrono::nanoseconds duration) {
  std::lock_guard guard(mutex_);
  wall_ns_ += duration.count();
  mono_ns_ += duration.count();
}

// Leaves monotonic time alone, so a jump in wall time does not end a running wait.
void ManualClock::set_wall_unix_ns(std::int64_t value) {
  std::lock_guard guard(mutex_);
  wall_ns_ = value;
}

// The caller must hold the lock, as with a condition variable. The timeout counts in manual time.
bool ManualClock::wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           std::chrono::nanoseconds timeout, const std::function<bool()>& done) {
  const std::int64_t deadline = monotonic_ns() + timeout.count();
  while (!done()) {
    if (monotonic_ns() >= deadline) return false;
    // advance() does not notify cv, so the wait wakes after about a real millisecond to look at
    // the manual time again.
    cv.wait_for(lock, std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace vantrel
