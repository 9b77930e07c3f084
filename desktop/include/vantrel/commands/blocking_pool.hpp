#pragma once
// The pool of threads on which asynchronous commands do their blocking work: a fixed number
// of threads and one first-in, first-out queue, never a thread per task. Shutting it down
// cancels what is queued and waits for nothing: a task still running when the program quits
// cannot hold the exit up.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace vantrel::commands {

struct BlockingTask {
  std::string name;  // names the task in the description of a task that did not finish
  std::function<void()> run;
  // Called instead of a finished `run` with the pool's description, when `run` ended by an
  // unhandled failure or the task was cancelled before it started.
  std::function<void(std::string description)> did_not_finish;
};

class BlockingPool {
 public:
  // From the hardware's concurrency, within 2 to 8.
  static std::size_t default_thread_count();

  explicit BlockingPool(std::size_t threads = default_thread_count());
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;
  // Shuts down.
  ~BlockingPool();

  // Queues the task; after shutdown it is cancelled at once, on the calling thread.
  void submit(BlockingTask task);
  // Cancels every queued task (on the calling thread, in queue order) and lets each thread end
  // after its current task. Returns at once; later calls do nothing.
  void shutdown();

  [[nodiscard]] std::size_t thread_count() const { return thread_count_; }

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::size_t thread_count_;
};

// "task T was cancelled", "task T ended by an unhandled failure: what".
std::string cancelled_task_description(std::string_view task);
std::string failed_task_description(std::string_view task, std::string_view failure);

}  // namespace vantrel::commands
