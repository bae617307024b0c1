// How zentorctl shows what the core reports: progress messages as lines on stderr, the
// progress bar redrawn in place on one line when stderr is a terminal, message boxes as
// lines. Nothing is ever asked of the user.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cli/device_output.h"
#include "cli/progress_bar.h"
#include "progress/report.h"

namespace zentorctl {

// A progress message of the core's in zentorctl's words: the window says "Uploading file"
// while the device's logs are copied to the PC, which from the PC's side is a download.
std::string CommandLineWording(const std::string& text);

// A message box of the core's as zentorctl prints it: "MD5 Error" followed by the two
// digests run together (as the window shows it) becomes labelled lines.
std::string CommandLineBox(const std::string& text);

class TerminalProgress final : public LineProgress {
 public:
  // With drawBar the bar is drawn and redrawn in place (a terminal); without it the bar is
  // left out, so a log file gets only the message lines.
  TerminalProgress(std::ostream& out, bool drawBar);

  // Prints the text as a line. A terminal keeps every line, so a message never has to stay
  // up for a while: the wait is not honoured.
  void ShowProgressMessage(const std::u16string& text, int durationMs, bool wait) override;
  // On a terminal the bar, with the rate and the time left; elsewhere a line at every tenth.
  // A line closes each transfer with its size, time and rate.
  void SetProgress(std::int64_t range, std::int64_t position) override;
  void DescribeTransfers(std::string firstLine, std::string verb) override;

  // Prints a line above the bar.
  void PrintLine(const std::string& line);
  // Removes the bar, leaving the cursor at the start of an empty line.
  void Finish() override;

 private:
  void EraseBar();
  void DrawBar();

  std::ostream& out_;
  bool drawBar_;
  std::int64_t range_ = 0;
  std::int64_t position_ = 0;
  std::string drawn_;  // the bar line now on screen, empty when none
  TransferClock clock_;
  double seconds_ = 0;  // the transfer under way has taken so far
  std::string firstLine_;
  std::string verb_ = "transferred";
};

class TerminalPrompts final : public Prompts {
 public:
  // Prints through lines, so a box never lands in the middle of the bar.
  explicit TerminalPrompts(TerminalProgress& lines) : lines_(lines) {}

  // Prints "zentorctl: <text>".
  void MessageBox(const std::u16string& text, Icon icon) override;
  bool AskYesNo(const std::u16string&) override { return false; }
  void Beep(int, int) override {}
  std::string ChooseFile(const FileChoice&) override { return {}; }

 private:
  TerminalProgress& lines_;
};

// Progress that shows nothing (--quiet).
class QuietProgress final : public LineProgress {
 public:
  void ShowProgressMessage(const std::u16string&, int, bool) override {}
  void SetProgress(std::int64_t, std::int64_t) override {}
  void Finish() override {}
};

// One device alone: stdout and stderr as they are, the progress bar redrawn in place when
// stderr is a terminal.
class TerminalDevice {
 public:
  // discardResults: the result lines are dropped (the command's --json result is printed
  // from its typed fields instead).
  explicit TerminalDevice(bool discardResults = false, Verbosity verbosity = {});
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  DeviceOutput& Output() { return output_; }

 private:
  std::ostream discard_{nullptr};  // a stream without a buffer takes and drops everything
  TerminalProgress progress_;
  TerminalPrompts prompts_;
  QuietProgress quietProgress_;
  DeviceOutput output_;
};

}  // namespace zentorctl
