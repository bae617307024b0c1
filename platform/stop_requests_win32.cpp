// Stop requests on Windows: the console's Ctrl-C and Ctrl-Break, and its closing, the
// user logging off or the system shutting down. The console runs its control handler on
// a thread of its own, which runs the program's handler directly.
#include "platform/stop_requests.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace zentor {
namespace {

std::atomic<int> gRequests{0};
std::mutex gMutex;
std::condition_variable gEnded;
StopRequestHandler* gHandler = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
  std::unique_lock lock(gMutex);
  if (gHandler == nullptr) return FALSE;
  (*gHandler)(++gRequests);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // The console ends the process as soon as this returns (and after its own time limit at
  // the latest): give the work the time there is.
  gEnded.wait(lock, [] { return gHandler == nullptr; });
  return TRUE;
}

}  // namespace

StopRequestWatch::StopRequestWatch(StopRequestHandler onRequest) {
  std::lock_guard lock(gMutex);
  if (gHandler != nullptr) throw std::logic_error("stop requests are already watched");
  gHandler = new StopRequestHandler(std::move(onRequest));
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

StopRequestWatch::~StopRequestWatch() {
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  std::lock_guard lock(gMutex);
  delete gHandler;
  gHandler = nullptr;
  gEnded.notify_all();
}

int StopRequestCount() { return gRequests; }

}  // namespace zentor
