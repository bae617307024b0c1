// Work on several devices at once, each on a thread of its own with an output context of its
// own on one board: used by the device commands given several ports and by the station.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "cli/device_board.h"
#include "cli/device_output.h"

namespace zentorctl {

// How one device's work ended, with what it learned about its device.
struct DeviceResult {
  std::string port;
  int code = 0;         // the exit code the work gave or its error carried
  std::string reason;   // the error's message when the work threw, else empty
  DeviceFacts facts;
  std::string kept;     // the result lines, when the runner keeps them
  Json result;          // the command's typed result fields (DeviceOutput::Result)
};

// A device's work: gives an exit code or throws CliError, writing only through its output.
using DeviceWork = std::function<int(DeviceOutput&)>;

// Runs work for the device on port with io as its output; an error it throws is said on
// io's lines ("zentorctl: ...") and ends up in the result with its exit code.
DeviceResult RunDeviceWork(const std::string& port, DeviceOutput& io, const DeviceWork& work);

class DeviceRunner {
 public:
  // keepResults: each device's result lines are kept in its DeviceResult instead of printed.
  DeviceRunner(DeviceBoard& board, bool keepResults, Verbosity verbosity = {});
  // Waits for the work still running.
  ~DeviceRunner();
  DeviceRunner(const DeviceRunner&) = delete;
  DeviceRunner& operator=(const DeviceRunner&) = delete;

  // Starts work for the device on port. An error it throws is said on its own lines
  // ("zentorctl: ...") and ends up in its result.
  void Start(const std::string& port, DeviceWork work);
  // The results of the work that has ended since the last call, in the order started.
  std::vector<DeviceResult> TakeFinished();
  // Waits for all the work and gives the results not taken yet, in the order started.
  std::vector<DeviceResult> JoinAll();

 private:
  struct Run {
    DeviceResult result;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  DeviceBoard& board_;
  const bool keepResults_;
  const Verbosity verbosity_;
  std::list<Run> runs_;
};

}  // namespace zentorctl
