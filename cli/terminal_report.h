// How zentorctl shows what the core reports: progress messages as lines on stderr, the
// progress bar redrawn in place on one line when stderr is a terminal, message boxes as
// lines. Nothing is ever asked of the user.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cli/device_output.h"
#include "progress/report.h"

namespace zentorctl {

class TerminalProgress final : public LineProgress {
 public:
  // With drawBar the bar is drawn and redrawn in place (a terminal); without it the bar is
  // left out, so a log file gets only the message lines.
  TerminalProgress(std::ostream& out, bool drawBar);

  // Prints the text as a line. A terminal keeps every line, so a message never has to stay
  // up for a while: the wait is not honoured.
  void ShowProgressMessage(const std::u16string& text, int durationMs, bool wait) override;
  void SetProgress(std::int64_t range, std::int64_t position) override;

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

// One device alone: stdout and stderr as they are, the progress bar redrawn in place when
// stderr is a terminal.
class TerminalDevice {
 public:
  TerminalDevice();
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  DeviceOutput& Output() { return output_; }

 private:
  TerminalProgress progress_;
  TerminalPrompts prompts_;
  DeviceOutput output_;
};

}  // namespace zentorctl
