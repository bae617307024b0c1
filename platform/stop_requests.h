// Requests from outside to stop the program: Ctrl-C, and the requests that end a session
// or a service (SIGTERM and SIGHUP on POSIX systems; Ctrl-Break and the console closing
// on Windows). While they are watched, such a request does not end the program: it is
// counted, and the program decides where its work may stop without harm.
#pragma once

#include <functional>

namespace zentor {

// Runs once per request with the number of requests so far (1 for the first), on a
// thread of the watcher's own, never inside a signal handler: it may print and lock.
using StopRequestHandler = std::function<void(int count)>;

// Watches for stop requests for its lifetime; one at a time. A hang-up the program was
// started to ignore (nohup) stays ignored. At its end the requests get their usual effect
// again.
class StopRequestWatch {
 public:
  explicit StopRequestWatch(StopRequestHandler onRequest);
  ~StopRequestWatch();
  StopRequestWatch(const StopRequestWatch&) = delete;
  StopRequestWatch& operator=(const StopRequestWatch&) = delete;
};

// How many stop requests arrived while a watch was active (0: none); kept after it ends.
int StopRequestCount();

}  // namespace zentor
