// The pause used by everything that waits between polls or attempts. Passed
// in, so that tests can count pauses instead of waiting through them.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace timing {

using SleepFunc = std::function<void(std::chrono::milliseconds)>;

// Sleeps the calling thread for the duration.
inline SleepFunc RealSleep() {
  return [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
}

}  // namespace timing
