#include "cli/terminal_report.h"

#include <unistd.h>

#include <iostream>

#include "cli/progress_bar.h"
#include "cli/terminal_text.h"
#include "i18n/utf.h"

namespace zentorctl {
namespace {

constexpr int kBarWidth = 30;
constexpr const char* kEraseLine = "\r\033[K";

}  // namespace

TerminalProgress::TerminalProgress(std::ostream& out, bool drawBar)
    : out_(out), drawBar_(drawBar) {}

void TerminalProgress::ShowProgressMessage(const std::u16string& text, int, bool) {
  if (text.empty()) return;  // clears the message line in the window; nothing to print here
  PrintLine(Utf16ToUtf8(text));
}

void TerminalProgress::PrintLine(const std::string& line) {
  EraseBar();
  out_ << line << std::endl;
  DrawBar();
}

void TerminalProgress::SetProgress(std::int64_t range, std::int64_t position) {
  range_ = range;
  position_ = position;
  DrawBar();
}

void TerminalProgress::Finish() {
  EraseBar();
  range_ = 0;
}

void TerminalProgress::EraseBar() {
  if (drawn_.empty()) return;
  out_ << kEraseLine << std::flush;
  drawn_.clear();
}

void TerminalProgress::DrawBar() {
  if (!drawBar_) return;
  // An empty bar says nothing on a terminal: the workflows empty the bar when a transfer
  // ends, and set it to 0 when they read a package that may never be sent.
  const std::string line =
      position_ > 0 ? ProgressBarLine(range_, position_, kBarWidth) : std::string();
  if (line == drawn_) return;
  if (line.empty()) {
    EraseBar();
    return;
  }
  out_ << kEraseLine << line << std::flush;
  drawn_ = line;
}

void TerminalPrompts::MessageBox(const std::u16string& text, Icon) {
  // The core's messages may quote file names (a package's digest, a log file's path).
  lines_.PrintLine("zentorctl: " + TerminalLines(Utf16ToUtf8(text)));
}

TerminalDevice::TerminalDevice()
    : progress_(std::cerr, isatty(STDERR_FILENO) == 1),
      prompts_(progress_),
      output_(std::cout, std::cerr, progress_, prompts_, std::string()) {}

}  // namespace zentorctl
