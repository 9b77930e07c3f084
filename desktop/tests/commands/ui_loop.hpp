#pragma once
// The tests' own UI thread: closures posted from any thread, run in order by the test's thread
// when it asks; and how answers print in failed expectations.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>

#include "vantrel/commands/catalogue.hpp"

namespace vantrel::commands {

// Failed expectations show the answer as the UI would receive it.
inline void PrintTo(const CommandAnswer& answer, std::ostream* out) {
  *out << (answer.ok ? "value " : "error ") << answer.body;
}

}  // namespace vantrel::commands

namespace vantrel::commands::testing {

class UiLoop {
 public:
  UiPoster poster() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
      wake_.notify_all();
    };
  }

  // Runs posted closures on this thread until `done()` holds; false after a generous bound.
  bool run_until(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      if (done()) return true;
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        if (!wake_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) return done();
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }

  // Waits, without running anything, until `count` closures are waiting.
  bool wait_for_posted(std::size_t count, std::chrono::seconds bound = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, bound, [&] { return queue_.size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace vantrel::commands::testing
