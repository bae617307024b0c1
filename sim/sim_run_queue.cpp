#include "sim/sim_run_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace zentor::sim {

void RunQueueClock::Open() {
  Close();
  fd_ = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
}

void RunQueueClock::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// The file holds three numbers: time on a processor, time waiting for one (both in ns), and
// the number of time slices.
std::chrono::nanoseconds RunQueueClock::Waited() const {
  if (fd_ < 0) return {};
  char text[96];
  const ssize_t n = ::pread(fd_, text, sizeof text - 1, 0);
  if (n <= 0) return {};
  text[n] = 0;
  char* end = nullptr;
  std::strtoull(text, &end, 10);
  if (end == text) return {};
  return std::chrono::nanoseconds(static_cast<long long>(std::strtoull(end, nullptr, 10)));
}

}  // namespace zentor::sim
