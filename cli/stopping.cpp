/*
 * Keeps a process-wide registry of live StopScope objects and a headline, so the callback given to
 * the stop-request watch can print one line per scope on each request. Workflows call a scope's
 * check at stop points; Ask compares the request count with the policy's threshold for that stage
 * and records how far the work got. Said turns that recorded state into the line for the count-th
 * request. StopWatch sets the headline before installing SayOnRequest, and scopes add and remove
 * themselves in their constructor and destructor under gScopesMutex.
 */
#include "cli/stopping.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>

#include "platform/stop_requests.h"

namespace zentorctl {
namespace {

// The last firmware block (the image's commit follows it at once) is no safe point.
constexpr std::int64_t kLargestImageBlock = 2048;

// Guards gScopes and gHeadline; SayOnRequest holds it while each scope's Said takes that scope's
// own mutex, so the lock order is always this one first, then the scope's.
std::mutex gScopesMutex;
std::set<StopScope*> gScopes;
std::string gHeadline;

// The lines said on a request: every scope's, else one for the command as a whole.
void SayOnRequest(int count) {
  std::string lines;
  {
    std::lock_guard lock(gScopesMutex);
    // The headline is said only on the first request; later requests get only the scope lines.
    if (count == 1 && !gHeadline.empty()) lines = "zentorctl: " + gHeadline + "\n";
    for (const StopScope* scope : gScopes) lines += "zentorctl: " + scope->Said(count) + "\n";
  }
  // With no scope alive and no headline, the fallback line depends on whether this is the first
  // request.
  if (lines.empty() && count > 1) {
    lines = "zentorctl: stopping\n";
  } else if (lines.empty()) {
    lines = "zentorctl: stopping before the device is changed\n";
  }
  // On a terminal the lines start over the progress bar, which is drawn again after them.
  if (isatty(2)) lines.insert(0, "\r\033[K");
  std::cerr << lines << std::flush;
}

// Extrapolates linearly from the bytes sent since the transfer was first seen: 10 s for 40000
// bytes with 20000 left gives 5 s, and 4.2 s is rounded up to "5 s left".
std::string SecondsLeft(std::chrono::steady_clock::duration elapsed, std::int64_t sent,
                        std::int64_t left) {
  // Zero bytes sent so far would divide by zero, so no estimate is made.
  if (sent <= 0) return "the transfer has just begun";
  const double seconds =
      std::chrono::duration<double>(elapsed).count() * static_cast<double>(left) /
      static_cast<double>(sent);
  return std::to_string(static_cast<long long>(std::ceil(seconds))) + " s left";
}

}  // namespace

int StopPolicy::Needed(StopStage stage) const {
  switch (stage) {
    case StopStage::BeforeChange:
      return beforeChange;
    case StopStage::BetweenSteps:
      return betweenSteps;
    case StopStage::InTransfer:
      return inTransfer;
  }
  // Reached only for a value outside the enumerators, which is treated like a transfer point.
  return inTransfer;
}

StopWatch::StopWatch(std::string headline) {
  {
    std::lock_guard lock(gScopesMutex);
    gHeadline = std::move(headline);
  }
  // The headline is stored before the watch exists, so even an immediate request sees it.
  watch_ = std::make_unique<zentor::StopRequestWatch>(SayOnRequest);
}
StopWatch::~StopWatch() = default;

int StopRequests() { return zentor::StopRequestCount(); }

StopScope::StopScope(std::string label, StopTask task, StopPolicy policy)
    : label_(std::move(label)), task_(task), policy_(policy) {
  std::lock_guard lock(gScopesMutex);
  gScopes.insert(this);
}

StopScope::~StopScope() {
  std::lock_guard lock(gScopesMutex);
  gScopes.erase(this);
}

void StopScope::Doing(StopTask task) {
  std::lock_guard lock(mutex_);
  task_ = task;
  started_ = false;
  inTransfer_ = false;
}

StopCheck StopScope::Check() {
  return [this](const StopPoint& point) { return Ask(point); };
}

bool StopScope::Stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

bool StopScope::StopHere(StopStage stage) { return Ask(StopPoint{stage, 0, 0}); }

bool StopScope::Ask(const StopPoint& point) {
  std::lock_guard lock(mutex_);
  // The first transfer point fixes the start time and bytes done, so the rate counts only bytes
  // moved while this scope watched.
  if (point.stage == StopStage::InTransfer && !inTransfer_) {
    inTransfer_ = true;
    transferStart_ = std::chrono::steady_clock::now();
    transferStartDone_ = point.done;
  }
  last_ = point;
  // With inTransfer = 2, the first request lets a transfer point go on and the second stops it.
  if (StopRequests() >= policy_.Needed(point.stage)) {
    stopped_ = true;
    return true;
  }
  // started_ stays true until Doing resets it, so later lines know the device is already being
  // changed.
  started_ = true;
  return false;
}

std::string StopScope::Said(int count) const {
  std::lock_guard lock(mutex_);
  const std::string who = label_.empty() ? "" : label_ + ": ";
  // again is true while more requests are needed before a transfer point stops.
  const bool again = count < policy_.Needed(StopStage::InTransfer);
  const char* orAgain = again ? ", Ctrl-C again to stop now" : "";
  switch (task_) {
    case StopTask::Firmware: {
      if (!started_ && count >= policy_.beforeChange) {
        return who + "stopping before the firmware installation begins; the device is not "
                     "changed";
      }
      if (!inTransfer_) {
        return who + "finishing the firmware installation; the device must not lose power" +
               orAgain;
      }
      const std::int64_t left = last_.total - last_.done;
      // With 2048 bytes or fewer left, the remaining data fits in the last block, which is
      // followed at once by the commit.
      if (left <= kLargestImageBlock) {
        return who + "the last firmware block is under way and the image is then committed; "
                     "the device must not lose power";
      }
      if (again) {
        return who + "finishing the firmware block transfer; the device must not lose power: " +
               SecondsLeft(std::chrono::steady_clock::now() - transferStart_,
                           last_.done - transferStartDone_, left) +
               orAgain;
      }
      // The count has reached the transfer threshold, so the next block point stops the work.
      return who + "stopping before the next firmware block; the device keeps the firmware it "
                   "runs (the new image is not committed)";
    }
    case StopTask::Logs:
      return who + "stopping after the log block under way; the device is not changed";
    case StopTask::Write:
      if (!started_ && count >= policy_.beforeChange) {
        return who + "stopping before the configuration is written; the device is not changed";
      }
      return who + "finishing the configuration write and its read-back (it cannot be cut "
                   "halfway), then stopping";
    case StopTask::Defaults:
      return who + "finishing storing the device's defaults and its logo (it cannot be cut "
                   "halfway); the device must not lose power";
  }
  return who + "stopping";
}

}  // namespace zentorctl
