#pragma once
// One clock for the whole program: wall time, a monotonic nanosecond clock shared by
// capture and attribution, and sleeps and waits that tests can drive without real delays.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace vantrel {

inline constexpr double kFallbackUnixSeconds = 1700000000.0;

class Clock {
 public:
  virtual ~Clock() = default;

  // Nanoseconds since the Unix epoch; negative when the system clock reads before 1970.
  virtual std::int64_t wall_unix_ns() = 0;
  // CLOCK_MONOTONIC in nanoseconds.
  virtual std::int64_t monotonic_ns() = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
  // Waits on `cv` until `done()` holds or `timeout` has passed on this clock; returns done().
  virtual bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                        std::chrono::nanoseconds timeout, const std::function<bool()>& done) = 0;

  // Unix seconds as a double; 1700000000.0 when the clock reads before 1970.
  double unix_seconds();
  // Whole Unix seconds with the same fallback.
  std::int64_t unix_seconds_whole();
};

// The real clocks of the machine.
Clock& system_clock();

// A clock that moves only when told. Waits poll briefly in real time so that a test's
// advance() is seen promptly by a thread waiting on any condition variable.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t wall_unix_ns = 1'750'000'000'000'000'000, std::int64_t monotonic_ns = 1'000'000'000);

  std::int64_t wall_unix_ns() override;
  std::int64_t monotonic_ns() override;
  // Advances both clocks by `duration` at once (the caller's sleep is the test's time).
  void sleep_for(std::chrono::nanoseconds duration) override;
  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                std::chrono::nanoseconds timeout, const std::function<bool()>& done) override;

  void advance(std::chrono::nanoseconds duration);
  void set_wall_unix_ns(std::int64_t value);

 private:
  std::mutex mutex_;
  std::int64_t wall_ns_;
  std::int64_t mono_ns_;
};

}  // namespace vantrel
