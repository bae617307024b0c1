// The output context of one device's work: where its result lines and its notes go, how its
// progress and the core's message boxes are shown, and what it learned about its device. A
// device command writes only through the context it is handed; whoever runs the command
// decides where that ends up (the terminal as it is for one device, whole lines labelled
// with the port for several at once) and reads the facts back when the command is over.
#pragma once

#include <ostream>
#include <string>

#include "link/xmit.h"
#include "progress/report.h"

namespace zentorctl {

// What a device's work learned about its device, for the summary of several devices.
struct DeviceFacts {
  bool found = false;            // a device answered
  std::string port;              // where it answered last
  DeviceIdentityBytes identity{};
  std::string failure;           // why the command failed, when it said so without throwing
};

// Progress that can be taken off the screen before the command prints its result.
class LineProgress : public ProgressOps {
 public:
  // Removes the bar (on a terminal), leaving the cursor at the start of an empty line.
  virtual void Finish() = 0;
};

class DeviceOutput {
 public:
  // label: the port that marks this device's lines among several devices' (empty for one
  // device alone). The streams and sinks must outlive the context.
  DeviceOutput(std::ostream& out, std::ostream& err, LineProgress& progress, Prompts& prompts,
               std::string label)
      : out_(out), err_(err), progress_(progress), prompts_(prompts), label_(std::move(label)) {}
  DeviceOutput(const DeviceOutput&) = delete;
  DeviceOutput& operator=(const DeviceOutput&) = delete;

  // The command's result (stdout for one device).
  std::ostream& Out() { return out_; }
  // Its notes, warnings and errors (stderr for one device).
  std::ostream& Err() { return err_; }
  LineProgress& Progress() { return progress_; }
  Prompts& Boxes() { return prompts_; }
  const std::string& Label() const { return label_; }

  // A connection found its device on port (again, after a restart).
  void NoteDevice(const DeviceIdentityBytes& identity, const std::string& port);
  // The command fails without throwing, for this reason.
  void NoteFailure(const std::string& reason) { facts_.failure = reason; }
  const DeviceFacts& Facts() const { return facts_; }

 private:
  std::ostream& out_;
  std::ostream& err_;
  LineProgress& progress_;
  Prompts& prompts_;
  std::string label_;
  DeviceFacts facts_;
};

// Makes an output context's progress and boxes the core's sinks on the calling thread while
// it lives; the bar is taken off the screen when it ends.
class ReportScope {
 public:
  explicit ReportScope(DeviceOutput& io);
  ~ReportScope();
  ReportScope(const ReportScope&) = delete;
  ReportScope& operator=(const ReportScope&) = delete;

  // Removes the bar before the command prints its result.
  void Finish() { io_.Progress().Finish(); }

 private:
  DeviceOutput& io_;
};

}  // namespace zentorctl
