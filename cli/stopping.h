// Ctrl-C, SIGTERM and SIGHUP while zentorctl changes a device. The first request says at
// once what happens: work that is safe to cut stops at its next safe point; work that
// must not be cut (a firmware image under way, a configuration write) is finished, and
// a second request stops it at its next safe point. A command cut short ends with exit
// code 130 and says what state the device is left in.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "link/stop_check.h"

namespace zentor {
class StopRequestWatch;
}

namespace zentorctl {

// How many requests each kind of stop point needs before the work stops there.
struct StopPolicy {
  int beforeChange = 1;
  int betweenSteps = 1;
  int inTransfer = 1;
  int Needed(StopStage stage) const;
};

// What a device's work is, for the lines said on a stop request.
enum class StopTask {
  Firmware,       // a firmware installation
  Logs,           // copying the device's logs
  Write,          // a configuration write and read-back
  Defaults,       // storing the device's defaults (and its logo)
};

// Watches the stop requests for the lifetime of a command that changes devices; the lines
// said on a request name the work of every StopScope alive.
class StopWatch {
 public:
  // headline (when not empty) is said first on the first request.
  explicit StopWatch(std::string headline = {});
  ~StopWatch();
  StopWatch(const StopWatch&) = delete;
  StopWatch& operator=(const StopWatch&) = delete;

 private:
  std::unique_ptr<zentor::StopRequestWatch> watch_;
};

// How many stop requests arrived so far.
int StopRequests();

// One device's work that stop requests may cut short; registered for its lifetime. Its
// check goes to the core's workflows.
class StopScope {
 public:
  // label prefixes its lines (the port when several devices run at once; may be empty).
  StopScope(std::string label, StopTask task, StopPolicy policy);
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

  // Now doing task (the same policy).
  void Doing(StopTask task);
  // The check for the workflows: true once enough requests arrived for the point's stage.
  StopCheck Check();
  // Whether a check said stop.
  bool Stopped() const;
  // Asks the check directly at a point of the command's own.
  bool StopHere(StopStage stage);

  // The line said on the count-th request.
  std::string Said(int count) const;

 private:
  bool Ask(const StopPoint& point);

  mutable std::mutex mutex_;
  std::string label_;
  StopTask task_;
  StopPolicy policy_;
  bool stopped_ = false;
  bool started_ = false;     // a check said go on: the work is changing the device
  bool inTransfer_ = false;
  StopPoint last_;
  std::chrono::steady_clock::time_point transferStart_;
  std::int64_t transferStartDone_ = 0;
};

}  // namespace zentorctl
