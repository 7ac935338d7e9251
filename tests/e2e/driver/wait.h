#pragma once
// Bounded waiting: the driver never sleeps for a fixed time to let the program
// under test catch up. It looks again every few milliseconds until what it
// waits for has happened or a deadline has passed.
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace e2e {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

inline constexpr Millis kPollInterval{25};
// Long enough for a cold Wine start of the program; a run that needs more is
// stuck.
inline constexpr Millis kDefaultTimeout{15000};

// A step of the driver that could not be carried out: a window that never
// came, a control that is missing or disabled, a program that ended early.
class DriverError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Deadline {
 public:
  explicit Deadline(Millis timeout) : end_(Clock::now() + timeout) {}
  bool Passed() const { return Clock::now() >= end_; }
  Millis Left() const {
    auto left = std::chrono::duration_cast<Millis>(end_ - Clock::now());
    return left.count() > 0 ? left : Millis{0};
  }

 private:
  Clock::time_point end_;
};

// Asks `probe` until it answers with something true (a window handle, a
// filled optional, true) or the time is up, and returns its last answer.
template <typename Probe>
auto PollUntil(Probe&& probe, Millis timeout = kDefaultTimeout) {
  Deadline deadline(timeout);
  for (;;) {
    auto answer = probe();
    if (answer || deadline.Passed()) return answer;
    std::this_thread::sleep_for(kPollInterval);
  }
}

inline long long MillisSince(Clock::time_point start) {
  return std::chrono::duration_cast<Millis>(Clock::now() - start).count();
}

}  // namespace e2e
