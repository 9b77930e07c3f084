/*
 * Runs submitted tasks on a fixed number of detached threads that draw from one first-in,
 * first-out queue. The pool and its threads share the queue, its mutex and the stop flag through a
 * shared_ptr, so that state outlives the pool while a thread still uses it. After shutdown, queued
 * and newly submitted tasks are told they were cancelled, while a running task goes on to its end.
 */
#include "vantrel/commands/blocking_pool.hpp"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include <fmt/format.h>

namespace vantrel::commands {

struct BlockingPool::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<BlockingTask> queue;
  bool stopping = false;
};

namespace {

void run_one(BlockingTask& task) {
  // Commands answer through results, not exceptions; one that escapes a body anyway must not
  // end the program or the thread, only its own command.
  try {
    task.run();
  } catch (const std::exception& failure) {
    task.did_not_finish(failed_task_description(task.name, failure.what()));
  } catch (...) {
    task.did_not_finish(failed_task_description(task.name, ""));
  }
}

void serve(const std::shared_ptr<BlockingPool::Shared>& shared) {
  for (;;) {
    BlockingTask task;
    {
      std::unique_lock lock(shared->mutex);
      // The predicate is tested under the mutex, so a notification sent before this wait is not
      // lost and a spurious wake-up is ignored.
      shared->wake.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
      if (shared->queue.empty()) return;  // stopping
      task = std::move(shared->queue.front());
      shared->queue.pop_front();
    }
    run_one(task);
  }
}

}  // namespace

std::size_t BlockingPool::default_thread_count() {
  // hardware_concurrency may report 0 when the count is unknown; 0 or 1 becomes 2, and 16 becomes
  // 8.
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
}

BlockingPool::BlockingPool(std::size_t threads) : shared_(std::make_shared<Shared>()), thread_count_(threads) {
  for (std::size_t i = 0; i < thread_count_; ++i) {
    // Detached, holding the shared half: the pool's owner never waits for a running task.
    std::thread([shared = shared_, i] {
      const std::string os_name = fmt::format("vt-blocking-{}", i);
      ::pthread_setname_np(::pthread_self(), os_name.substr(0, 15).c_str());
      serve(shared);
    }).detach();
  }
}

BlockingPool::~BlockingPool() { shutdown(); }

void BlockingPool::submit(BlockingTask task) {
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->stopping) {
      shared_->queue.push_back(std::move(task));
      shared_->wake.notify_one();
      return;
    }
  }
  // Told after the lock is released, so the callback may itself call submit without a deadlock.
  task.did_not_finish(cancelled_task_description(task.name));
}

void BlockingPool::shutdown() {
  std::deque<BlockingTask> cancelled;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping) return;
    shared_->stopping = true;
    // Taking the whole queue under the lock lets the callbacks run outside it.
    cancelled.swap(shared_->queue);
  }
  shared_->wake.notify_all();
  for (BlockingTask& task : cancelled) task.did_not_finish(cancelled_task_description(task.name));
}

std::string cancelled_task_description(std::string_view task) { return fmt::format("task {} was cancelled", task); }

std::string failed_task_description(std::string_view task, std::string_view failure) {
  if (failure.empty()) return fmt::format("task {} ended by an unhandled failure", task);
  return fmt::format("task {} ended by an unhandled failure: {}", task, failure);
}

}  // namespace vantrel::commands
