/*
 * Keeps one entry per port, in the order each first appears, and shows them as a block of lines.
 * On a terminal the block is redrawn in place with ANSI escapes; otherwise each report is printed
 * as a whole line labelled with the port. Every public DeviceBoard method takes mutex_, so threads
 * for different devices can report at the same time; printing above the block erases the block,
 * writes the line and redraws the block. BoardDevice gives one device's work a DeviceOutput:
 * LineBuffer gathers its stdout and stderr text into whole lines for the board, and Lines and
 * Boxes send its progress and message boxes there.
 */
#include "cli/device_board.h"

#include <algorithm>
#include <iostream>

#include "cli/progress_bar.h"
#include "cli/terminal_report.h"
#include "cli/terminal_text.h"
#include "i18n/utf.h"

namespace zentorctl {
namespace {

// Width in characters of each device's progress bar.
constexpr int kBarWidth = 20;

}  // namespace

DeviceBoard::DeviceBoard(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}

// Creates the entry on first mention, so Step, Progress or DescribeTransfers may be the first call
// for a port; the search is linear over devices_.
DeviceBoard::Device& DeviceBoard::Find(const std::string& port) {
  const auto it = std::find_if(devices_.begin(), devices_.end(),
                               [&](const Device& d) { return d.port == port; });
  if (it != devices_.end()) return *it;
  Device& added = devices_.emplace_back();
  added.port = port;
  return added;
}

std::string DeviceBoard::LineOf(const Device& device) const {
  std::string line = TerminalText(device.port) + ": " + device.step;
  // The bar appears only once a transfer has a range and has moved past 0; rate and time left are
  // added only while it is incomplete, so a finished transfer shows just the full bar.
  if (device.range > 0 && device.position > 0) {
    line += (device.step.empty() ? "" : " ") + ProgressBarLine(device.range, device.position,
                                                                kBarWidth);
    if (device.position < device.range) {
      line += RateAndTimeLeft(device.range, device.position, device.seconds);
    }
  }
  return line;
}

void DeviceBoard::Erase() {
  if (drawn_ == 0) return;
  // Up to the block's first line, then everything from there down is cleared.
  out_ << "\033[" << drawn_ << "A\r\033[J";
  drawn_ = 0;
}

void DeviceBoard::Draw() {
  // \033[K clears the rest of each line, so a shorter line leaves no trace of the text drawn there
  // before; drawn_ counts the lines so that Erase moves up exactly that many (3 devices plus a
  // status gives "\033[4A").
  for (const Device& device : devices_) out_ << "\033[K" << LineOf(device) << '\n';
  drawn_ = static_cast<int>(devices_.size());
  if (!status_.empty()) {
    out_ << "\033[K" << status_ << '\n';
    ++drawn_;
  }
  out_ << std::flush;
}

void DeviceBoard::SetStatus(const std::string& text) {
  std::lock_guard lock(mutex_);
  // Off a terminal the status is never printed; an unchanged text is not redrawn.
  if (!terminal_ || text == status_) return;
  Erase();
  status_ = text;
  Draw();
}

void DeviceBoard::Step(const std::string& port, const std::string& text) {
  std::lock_guard lock(mutex_);
  Device& device = Find(port);
  device.step = text;
  // In a pipe each step becomes one whole line, flushed at once by endl.
  if (!terminal_) {
    out_ << TerminalText(port) << ": " << text << std::endl;
    return;
  }
  Erase();
  Draw();
}

void DeviceBoard::DescribeTransfers(const std::string& port, std::string firstLine,
                                    std::string verb) {
  std::lock_guard lock(mutex_);
  Device& device = Find(port);
  device.firstLine = std::move(firstLine);
  device.verb = std::move(verb);
}

void DeviceBoard::Progress(const std::string& port, std::int64_t range, std::int64_t position) {
  std::lock_guard lock(mutex_);
  Device& device = Find(port);
  // The clock's step says whether this update started, moved or finished a transfer, how many
  // seconds it has taken, and which tenth was newly reached.
  const TransferClock::Step step = device.clock.Update(range, position);
  const std::string label = TerminalText(port) + ": ";
  // firstLine is printed once, when the first transfer starts, and is then cleared so that later
  // transfers do not repeat it.
  if (step.started && !device.firstLine.empty()) {
    PrintAboveLocked(out_, label + device.firstLine + "\n");
    device.firstLine.clear();
  }
  device.range = range;
  device.position = position;
  device.seconds = step.seconds;
  if (!terminal_) {
    // Only a non-negative newTenth is printed, as that tenth times 10 percent: tenth 3 prints
    // "30%".
    if (step.moving && step.newTenth >= 0) {
      out_ << label << (device.step.empty() ? "" : device.step + " ") << step.newTenth * 10 << "%"
           << std::endl;
    }
  } else {
    Erase();
    Draw();
  }
  // The summary goes above the block, so it stays in the scrollback after the line is redrawn.
  if (step.finished) {
    PrintAboveLocked(out_, label + TransferSummary(device.verb, range, step.seconds) + "\n");
  }
}

void DeviceBoard::Remove(const std::string& port) {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(devices_.begin(), devices_.end(),
                               [&](const Device& d) { return d.port == port; });
  if (it == devices_.end()) return;
  // The block is erased while drawn_ still counts the entry being removed, then it is redrawn one
  // line shorter.
  if (terminal_) Erase();
  devices_.erase(it);
  if (terminal_) Draw();
}

void DeviceBoard::PrintAbove(std::ostream& where, const std::string& line) {
  std::lock_guard lock(mutex_);
  PrintAboveLocked(where, line);
}

// The caller holds mutex_. Flushing out_ after Erase puts the escapes on the terminal before
// where, which may be a different stream such as stdout, writes the line.
void DeviceBoard::PrintAboveLocked(std::ostream& where, const std::string& line) {
  if (terminal_) {
    Erase();
    out_ << std::flush;
  }
  where << line << std::flush;
  if (terminal_) Draw();
}

// Members are built in declaration order, so the buffers exist before out_ and err_ wrap them, and
// port_ exists before lines_ and boxes_ keep references to it; with quiet, notes go to discard_
// while errors still go to err_.
BoardDevice::BoardDevice(DeviceBoard& board, std::string port, bool keepResults,
                         Verbosity verbosity)
    : board_(board),
      port_(std::move(port)),
      outBuffer_([this, keepResults](const std::string& line) {
        // With keepResults the lines collect in kept_ for the caller; otherwise each line goes to
        // stdout above the block, labelled with the port.
        if (keepResults) {
          kept_ += line;
        } else {
          board_.PrintAbove(std::cout, TerminalText(port_) + ": " + line);
        }
      }),
      errBuffer_([this](const std::string& line) {
        board_.PrintAbove(std::cerr, TerminalText(port_) + ": " + line);
      }),
      out_(&outBuffer_),
      err_(&errBuffer_),
      lines_(board_, port_),
      boxes_(board_, port_),
      output_(out_, verbosity.quiet ? discard_ : err_, err_, lines_, boxes_, port_, verbosity) {}

// Flushes first, so that a last unterminated line reaches the board before the device's line is
// removed.
BoardDevice::~BoardDevice() {
  Flush();
  board_.Remove(port_);
}

void BoardDevice::Flush() {
  outBuffer_.Drain();
  errBuffer_.Drain();
}

void BoardDevice::LineBuffer::Drain() {
  if (pending_.empty()) return;
  // Adds the newline that the pending text lacks, so the callback still receives a whole line.
  line_(pending_ + "\n");
  pending_.clear();
}

BoardDevice::LineBuffer::int_type BoardDevice::LineBuffer::overflow(int_type c) {
  // eof only asks for a flush; not_eof reports success without storing a character.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

// Hands on each line, newline included, as soon as its '\n' arrives; the rest waits in pending_
// for more text or for Drain.
std::streamsize BoardDevice::LineBuffer::xsputn(const char* s, std::streamsize n) {
  for (std::streamsize i = 0; i < n; ++i) {
    pending_ += s[i];
    if (s[i] == '\n') {
      line_(pending_);
      pending_.clear();
    }
  }
  return n;
}

void BoardDevice::Lines::ShowProgressMessage(const std::u16string& text, int, bool) {
  if (text.empty()) return;  // clears the message line in the window; nothing to show here
  board_.Step(port_, TerminalText(CommandLineWording(Utf16ToUtf8(text))));
}

void BoardDevice::Lines::SetProgress(std::int64_t range, std::int64_t position) {
  board_.Progress(port_, range, position);
}

// Range 0 tells the board that no transfer is under way, so the next draw shows no bar.
void BoardDevice::Lines::Finish() { board_.Progress(port_, 0, 0); }

void BoardDevice::Boxes::MessageBox(const std::u16string& text, Icon) {
  // A box is kept whole above the block: the core's messages may quote file names.
  board_.PrintAbove(std::cerr, TerminalText(port_) + ": zentorctl: " +
                                   TerminalLines(CommandLineBox(Utf16ToUtf8(text))) + "\n");
}

}  // namespace zentorctl
