// The blocking pool: a fixed set of threads over one queue, failures contained in their task,
// and a shutdown that cancels what waits and waits for nothing.

#include "vantrel/commands/blocking_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "vantrel/testing/eventually.hpp"

namespace vantrel::commands {
namespace {

// A gate the tasks wait at until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// What the tasks of one test report, waited for within a generous bound.
class Outcomes {
 public:
  void add(std::string outcome) {
    std::lock_guard lock(mutex_);
    outcomes_.push_back(std::move(outcome));
    cv_.notify_all();
  }
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return outcomes_.size() >= count; });
    return outcomes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> outcomes_;
};

BlockingTask task(std::string name, Outcomes& outcomes, std::function<void()> work = {}) {
  return BlockingTask{name,
                      [&outcomes, name, work] {
                        if (work) work();
                        outcomes.add(name + " done");
                      },
                      [&outcomes](std::string description) { outcomes.add(description); }};
}

TEST(BlockingPool, AFewThreadsServeManyTasksInQueueOrder) {
  EXPECT_GE(BlockingPool::default_thread_count(), 2u);
  EXPECT_LE(BlockingPool::default_thread_count(), 8u);

  Outcomes outcomes;
  std::mutex ids_mutex;
  std::set<std::thread::id> threads;
  {
    BlockingPool pool(1);
    for (int i = 0; i < 40; ++i) {
      pool.submit(task("t" + std::to_string(i), outcomes, [&] {
        std::lock_guard lock(ids_mutex);
        threads.insert(std::this_thread::get_id());
      }));
    }
    const auto done = outcomes.wait_for(40);
    ASSERT_EQ(done.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(done[static_cast<std::size_t>(i)], "t" + std::to_string(i) + " done");
  }
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(BlockingPool, AFailingTaskDidNotFinishAndTheThreadServesTheNext) {
  Outcomes outcomes;
  BlockingPool pool(1);
  pool.submit(task("thrower", outcomes, [] { throw std::runtime_error("disk on fire"); }));
  pool.submit(task("odd", outcomes, [] { throw 42; }));
  pool.submit(task("after", outcomes));
  EXPECT_EQ(outcomes.wait_for(3), (std::vector<std::string>{"task thrower ended by an unhandled failure: disk on fire",
                                                            "task odd ended by an unhandled failure", "after done"}));
}

TEST(BlockingPool, ShutdownCancelsWhatWaitsAndWaitsForNothing) {
  Outcomes outcomes;
  Gate gate;
  std::atomic<bool> started{false};
  auto pool = std::make_unique<BlockingPool>(1);
  pool->submit(task("running", outcomes, [&] {
    started = true;
    gate.wait();
  }));
  pool->submit(task("queued-1", outcomes));
  pool->submit(task("queued-2", outcomes));
  ASSERT_TRUE(vantrel::testing::eventually([&] { return started.load(); }, std::chrono::seconds(30)));

  pool->shutdown();  // returns with the running task still held at the gate
  EXPECT_EQ(outcomes.wait_for(2), (std::vector<std::string>{"task queued-1 was cancelled", "task queued-2 was cancelled"}));
  pool->submit(task("late", outcomes));
  EXPECT_EQ(outcomes.wait_for(3).back(), "task late was cancelled");
  pool.reset();  // the owner goes while the task still runs

  gate.open();
  EXPECT_EQ(outcomes.wait_for(4).back(), "running done");
}

}  // namespace
}  // namespace vantrel::commands
