// How long the calling thread has waited for a processor: the kernel's per-thread count of
// time spent runnable but not running. The paced line uses it to tell when input reached the
// device side, which is earlier than the moment a busy machine let the device thread wake up.
#pragma once

#include <chrono>

namespace zentor::sim {

class RunQueueClock {
 public:
  RunQueueClock() = default;
  ~RunQueueClock() { Close(); }
  RunQueueClock(const RunQueueClock&) = delete;
  RunQueueClock& operator=(const RunQueueClock&) = delete;

  // Opens the statistics of the calling thread (call it on the thread to be measured).
  // Without them (another system, a kernel without the count) Waited() stays 0.
  void Open();
  void Close();
  // Total time the thread has waited to run since it started.
  std::chrono::nanoseconds Waited() const;

 private:
  int fd_ = -1;
};

}  // namespace zentor::sim
