/*
 * Shows the core's reports on a stream. TerminalProgress prints every message through PrintLine,
 * which erases the bar, writes the line and redraws the bar, so text never lands inside it.
 * SetProgress passes each update through TransferClock to learn when a transfer starts, crosses a
 * tenth or finishes. It prints the described first line once at the start and a summary at the
 * end. TerminalDevice wires streams, prompts and progress together.
 */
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
  PrintLine(CommandLineWording(Utf16ToUtf8(text)));
}

std::string CommandLineBox(const std::string& text) {
  constexpr std::string_view kMd5 = "MD5 Error";
  const auto hex = [](std::string_view s) {
    return s.find_first_not_of("0123456789ABCDEFabcdef") == std::string_view::npos;
  };
  // A prefix test: rfind at position 0 matches only at the start.
  if (text.rfind(kMd5, 0) == 0) {
    const std::string digests = text.substr(kMd5.size());
    // For "MD5 Error" followed by 32 hex digits A and then 32 hex digits B, B is reported as
    // expected and A as actual.
    if (digests.size() == 64 && hex(digests)) {
      return "MD5 Error: a firmware package's content does not match the MD5 digest in its "
             "name\n  expected (its name):  " +
             digests.substr(32) + "\n  actual (its content): " + digests.substr(0, 32);
    }
    if (digests.size() == 32 && hex(digests)) {  // the name holds no digest at all
      return "MD5 Error: a firmware package's name holds no MD5 digest\n  actual (its "
             "content): " + digests;
    }
  }
  return text;
}

std::string CommandLineWording(const std::string& text) {
  constexpr std::string_view kUploading = "Uploading file ";
  if (text.rfind(kUploading, 0) == 0) return "Downloading file " + text.substr(kUploading.size());
  return text;
}

void TerminalProgress::PrintLine(const std::string& line) {
  EraseBar();
  out_ << line << std::endl;
  DrawBar();
}

void TerminalProgress::DescribeTransfers(std::string firstLine, std::string verb) {
  firstLine_ = std::move(firstLine);
  verb_ = std::move(verb);
}

void TerminalProgress::SetProgress(std::int64_t range, std::int64_t position) {
  const TransferClock::Step step = clock_.Update(range, position);
  // The first line is cleared after printing, so it appears again only after another
  // DescribeTransfers.
  if (step.started && !firstLine_.empty()) {
    PrintLine(firstLine_);
    firstLine_.clear();
  }
  range_ = range;
  position_ = position;
  seconds_ = step.seconds;
  // Without a bar, one line is printed per tenth crossed, e.g. newTenth 3 prints "30% (…)"; the
  // position is clamped so an overshoot never shows more than the total.
  if (step.moving && !drawBar_ && step.newTenth >= 0) {
    out_ << step.newTenth * 10 << "% (" << GroupedNumber(std::min(position, range)) << " of "
         << GroupedNumber(range) << " bytes)" << std::endl;
  }
  DrawBar();
  // The summary is printed after the final draw; PrintLine erases that bar before writing it.
  if (step.finished) PrintLine(TransferSummary(verb_, range, step.seconds));
}

void TerminalProgress::Finish() {
  EraseBar();
  range_ = 0;
}

void TerminalProgress::EraseBar() {
  // drawn_ is filled only when drawBar_ is set, so a stream without a bar never receives erase
  // codes.
  if (drawn_.empty()) return;
  out_ << kEraseLine << std::flush;
  drawn_.clear();
}

void TerminalProgress::DrawBar() {
  if (!drawBar_) return;
  // An empty bar says nothing on a terminal: the workflows empty the bar when a transfer
  // ends, and set it to 0 when they read a package that may never be sent.
  std::string line =
      position_ > 0 ? ProgressBarLine(range_, position_, kBarWidth) : std::string();
  // Rate and time left are added only while the transfer is incomplete.
  if (!line.empty() && position_ < range_) line += RateAndTimeLeft(range_, position_, seconds_);
  // An unchanged line is not written again.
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
  lines_.PrintLine("zentorctl: " + TerminalLines(CommandLineBox(Utf16ToUtf8(text))));
}

// The bar is drawn only when stderr is a terminal. With quiet, the second stream and the progress
// go to discard_ and quietProgress_, while the third stream stays stderr. discard_ is declared
// before output_, so it is built before output_ binds to it.
TerminalDevice::TerminalDevice(bool discardResults, Verbosity verbosity)
    : progress_(std::cerr, isatty(STDERR_FILENO) == 1),
      prompts_(progress_),
      output_(discardResults ? discard_ : std::cout, verbosity.quiet ? discard_ : std::cerr,
              std::cerr, verbosity.quiet ? static_cast<LineProgress&>(quietProgress_) : progress_,
              prompts_, std::string(), verbosity) {}

}  // namespace zentorctl
