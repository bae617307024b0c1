// The output context of one device's work: where its result lines and its notes go, how its
// progress and the core's message boxes are shown, and what it learned about its device. A
// device command writes only through the context it is handed; whoever runs the command
// decides where that ends up (the terminal as it is for one device, whole lines labelled
// with the port for several at once) and reads the facts back when the command is over.
#pragma once

#include <ostream>
#include <string>

#include "cli/record_json.h"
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

// How much a device's work says on stderr.
struct Verbosity {
  bool quiet = false;    // errors only: no notes, warnings or progress
  bool verbose = false;  // also the ports tried, the device found and each step's time
  bool trace = false;    // also every write to and read from the port, in hexadecimal
};

// Progress that can be taken off the screen before the command prints its result.
class LineProgress : public ProgressOps {
 public:
  // Removes the bar (on a terminal), leaving the cursor at the start of an empty line.
  virtual void Finish() = 0;
  // What the transfers about to be shown are: the line said once as the first one starts
  // (empty: none) and the verb of the summary that closes each ("wrote", "read").
  virtual void DescribeTransfers(std::string firstLine, std::string verb) {
    (void)firstLine;
    (void)verb;
  }
};

class DeviceOutput {
 public:
  // label: the port that marks this device's lines among several devices' (empty for one
  // device alone). The streams and sinks must outlive the context.
  // errors: where the lines of errors go (err too, unless err is quiet).
  DeviceOutput(std::ostream& out, std::ostream& err, std::ostream& errors, LineProgress& progress,
               Prompts& prompts, std::string label, Verbosity verbosity)
      : out_(out),
        err_(err),
        errors_(errors),
        progress_(progress),
        prompts_(prompts),
        label_(std::move(label)),
        verbosity_(verbosity) {}
  DeviceOutput(const DeviceOutput&) = delete;
  DeviceOutput& operator=(const DeviceOutput&) = delete;

  // The command's result (stdout for one device).
  std::ostream& Out() { return out_; }
  // Its notes and warnings (stderr for one device; nothing with --quiet).
  std::ostream& Err() { return err_; }
  // Its errors (stderr for one device, with --quiet too).
  std::ostream& Errors() { return errors_; }
  const Verbosity& Says() const { return verbosity_; }
  LineProgress& Progress() { return progress_; }
  Prompts& Boxes() { return prompts_; }
  const std::string& Label() const { return label_; }

  // A connection found its device on port (again, after a restart).
  void NoteDevice(const DeviceIdentityBytes& identity, const std::string& port);
  // The command fails without throwing, for this reason.
  void NoteFailure(const std::string& reason) { facts_.failure = reason; }
  const DeviceFacts& Facts() const { return facts_; }
  // The command's result as typed fields, for --json: the runner prints them with the
  // device's facts, one object per device.
  Json& Result() { return result_; }

 private:
  std::ostream& out_;
  std::ostream& err_;
  std::ostream& errors_;
  LineProgress& progress_;
  Prompts& prompts_;
  std::string label_;
  Verbosity verbosity_;
  DeviceFacts facts_;
  Json result_ = Json::object();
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
