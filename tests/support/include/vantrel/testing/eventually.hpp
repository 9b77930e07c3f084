#pragma once
// Waits in real time, within a bound, until a condition holds on state that another thread or
// process changes.

#include <chrono>
#include <thread>

namespace vantrel::testing {

template <class Predicate>
bool eventually(Predicate done, std::chrono::milliseconds within = std::chrono::seconds(5),
                std::chrono::milliseconds step = std::chrono::milliseconds(1)) {
  for (auto waited = std::chrono::milliseconds(0); waited < within; waited += step) {
    if (done()) return true;
    std::this_thread::sleep_for(step);
  }
  return done();
}

}  // namespace vantrel::testing
