// Stop requests on POSIX systems: SIGINT, SIGTERM and SIGHUP. The signal handler only
// writes the signal's number into a pipe (the one thing it may safely do); a watcher
// thread reads the pipe, counts the request and runs the program's handler.
#include "platform/stop_requests.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <thread>

namespace zentor {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr unsigned char kEndWatch = 0;  // not a signal number: the watch is ending

std::atomic<int> gRequests{0};
int gPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int signal) {
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  // The write end does not block: with the pipe full, requests are already waiting.
  [[maybe_unused]] const ssize_t n = write(gPipe[1], &byte, 1);
  errno = savedErrno;
}

struct Watch {
  StopRequestHandler onRequest;
  std::thread watcher;
  struct sigaction previous[std::size(kSignals)] = {};
  bool caught[std::size(kSignals)] = {};
};
Watch* gWatch = nullptr;

void WatchPipe(Watch& watch) {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = read(gPipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == kEndWatch) return;
    watch.onRequest(++gRequests);
  }
}

}  // namespace

StopRequestWatch::StopRequestWatch(StopRequestHandler onRequest) {
  if (gWatch != nullptr) throw std::logic_error("stop requests are already watched");
  if (pipe(gPipe) != 0) throw std::runtime_error("no pipe for the stop requests");
  for (const int fd : gPipe) fcntl(fd, F_SETFD, FD_CLOEXEC);
  fcntl(gPipe[1], F_SETFL, fcntl(gPipe[1], F_GETFL) | O_NONBLOCK);
  gWatch = new Watch{std::move(onRequest), {}, {}, {}};
  gWatch->watcher = std::thread(WatchPipe, std::ref(*gWatch));
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    // A hang-up ignored from the start (nohup) stays ignored. SIGINT is taken even when a
    // shell without job control started the program ignoring it in the background: a
    // request only ever stops the work where that is safe, and ignored it would be lost.
    struct sigaction current = {};
    sigaction(kSignals[i], nullptr, &current);
    if (kSignals[i] == SIGHUP && current.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    gWatch->caught[i] = sigaction(kSignals[i], &action, &gWatch->previous[i]) == 0;
  }
}

StopRequestWatch::~StopRequestWatch() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (gWatch->caught[i]) sigaction(kSignals[i], &gWatch->previous[i], nullptr);
  }
  const unsigned char end = kEndWatch;
  // A full pipe empties as the watcher reads it.
  while (write(gPipe[1], &end, 1) < 0 && (errno == EINTR || errno == EAGAIN)) usleep(1000);
  gWatch->watcher.join();
  close(gPipe[0]);
  close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
  delete gWatch;
  gWatch = nullptr;
}

int StopRequestCount() { return gRequests; }

}  // namespace zentor
