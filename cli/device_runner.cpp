/*
 * Runs each device's work on a thread of its own, with a BoardDevice on the shared board, and
 * turns the exit code or the caught error into a DeviceResult. Runs live in a std::list, so the
 * reference each thread holds to its Run stays valid while other runs are erased. done is set only
 * after the BoardDevice has flushed and left the board.
 */
#include "cli/device_runner.h"

#include <exception>

#include "cli/cli_error.h"

namespace zentorctl {

DeviceResult RunDeviceWork(const std::string& port, DeviceOutput& io, const DeviceWork& work) {
  DeviceResult result;
  result.port = port;
  try {
    // A CliError keeps its exit code; any other std::exception becomes kExitLocalFailure with its
    // message.
    result.code = work(io);
  } catch (const CliError& e) {
    result.code = e.code();
    result.reason = e.what();
  } catch (const std::exception& e) {
    result.code = kExitLocalFailure;
    result.reason = std::string("unexpected error: ") + e.what();
  }
  // The reason goes to Errors, so it is shown with --quiet too.
  if (!result.reason.empty()) io.Errors() << "zentorctl: " << result.reason << '\n';
  result.facts = io.Facts();
  result.result = io.Result();
  return result;
}

DeviceRunner::DeviceRunner(DeviceBoard& board, bool keepResults, Verbosity verbosity)
    : board_(board), keepResults_(keepResults), verbosity_(verbosity) {}

DeviceRunner::~DeviceRunner() {
  for (Run& run : runs_) {
    if (run.thread.joinable()) run.thread.join();
  }
}

void DeviceRunner::Start(const std::string& port, DeviceWork work) {
  Run& run = runs_.emplace_back();
  run.result.port = port;
  run.thread = std::thread([this, &run, work = std::move(work)] {
    {
      BoardDevice device(board_, run.result.port, keepResults_, verbosity_);
      run.result = RunDeviceWork(run.result.port, device.Output(), work);
      device.Flush();
      run.result.kept = device.Kept();
    }
    run.done = true;
  });
}

std::vector<DeviceResult> DeviceRunner::TakeFinished() {
  std::vector<DeviceResult> finished;
  for (auto it = runs_.begin(); it != runs_.end();) {
    if (!it->done) {
      ++it;
      continue;
    }
    // done is set just before the thread returns, so join still waits for it to end.
    it->thread.join();
    finished.push_back(std::move(it->result));
    it = runs_.erase(it);
  }
  return finished;
}

std::vector<DeviceResult> DeviceRunner::JoinAll() {
  for (Run& run : runs_) run.thread.join();
  std::vector<DeviceResult> results;
  for (Run& run : runs_) results.push_back(std::move(run.result));
  runs_.clear();
  return results;
}

}  // namespace zentorctl
