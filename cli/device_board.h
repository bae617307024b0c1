// What several devices served at once show on stderr. On a terminal each device has one
// line (its port, its step and its progress) in a block redrawn in place under the lines
// already printed; in a pipe or a file every line is whole and begins with the port, with a
// line at each step and at every tenth of a transfer.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/device_output.h"
#include "cli/progress_bar.h"

#include "progress/report.h"

namespace zentorctl {

class DeviceBoard {
 public:
  // terminal: out is a terminal, so the block is drawn and redrawn in place.
  DeviceBoard(std::ostream& out, bool terminal);
  DeviceBoard(const DeviceBoard&) = delete;
  DeviceBoard& operator=(const DeviceBoard&) = delete;

  // The device on port is at a new step (a progress message of the core's).
  void Step(const std::string& port, const std::string& text);
  // Its transfer is at position of range (range 0: no transfer under way).
  void Progress(const std::string& port, std::int64_t range, std::int64_t position);
  // The device's transfers: firstLine is printed as the first starts, and each ends with a
  // summary line ("wrote 409,600 bytes in 35.9 s, 11.4 kB/s").
  void DescribeTransfers(const std::string& port, std::string firstLine, std::string verb);
  // The device's work is over: its line leaves the block.
  void Remove(const std::string& port);
  // Prints line (ending with a newline) whole on where, above the block, so that a result
  // on stdout never lands in the middle of it.
  void PrintAbove(std::ostream& where, const std::string& line);
  // On a terminal, the block's last line (a running count, say); empty: none. In a pipe
  // nothing is printed: the lines already say everything as it happens.
  void SetStatus(const std::string& text);

 private:
  struct Device {
    std::string port;
    std::string step;
    std::int64_t range = 0, position = 0;
    TransferClock clock;
    double seconds = 0;  // the transfer under way has taken so far
    std::string firstLine;
    std::string verb = "transferred";
  };
  void PrintAboveLocked(std::ostream& where, const std::string& line);
  Device& Find(const std::string& port);
  std::string LineOf(const Device& device) const;
  void Erase();  // removes the block from the terminal, cursor where it began
  void Draw();   // draws the block from the cursor

  std::mutex mutex_;
  std::ostream& out_;
  const bool terminal_;
  std::vector<Device> devices_;  // in the order they appeared
  std::string status_;
  int drawn_ = 0;                // lines of the block now on the terminal
};

// The output context of the device on port, on board: its result and note lines whole and
// labelled with the port (or its results kept for the caller), its steps and progress on
// its own line of the board. Its line leaves the board when the object ends.
class BoardDevice {
 public:
  // keepResults: the result lines are kept (Kept()) instead of printed.
  BoardDevice(DeviceBoard& board, std::string port, bool keepResults, Verbosity verbosity = {});
  ~BoardDevice();
  BoardDevice(const BoardDevice&) = delete;
  BoardDevice& operator=(const BoardDevice&) = delete;

  DeviceOutput& Output() { return output_; }
  // The result lines kept so far.
  const std::string& Kept() const { return kept_; }
  // Prints what is left of a last line that has no newline.
  void Flush();

 private:
  // An output stream that hands on whole lines.
  class LineBuffer final : public std::streambuf {
   public:
    explicit LineBuffer(std::function<void(const std::string&)> line) : line_(std::move(line)) {}
    void Drain();

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

   private:
    std::function<void(const std::string&)> line_;
    std::string pending_;
  };
  class Lines final : public LineProgress {
   public:
    Lines(DeviceBoard& board, const std::string& port) : board_(board), port_(port) {}
    void ShowProgressMessage(const std::u16string& text, int durationMs, bool wait) override;
    void SetProgress(std::int64_t range, std::int64_t position) override;
    void Finish() override;
    void DescribeTransfers(std::string firstLine, std::string verb) override {
      board_.DescribeTransfers(port_, std::move(firstLine), std::move(verb));
    }

   private:
    DeviceBoard& board_;
    const std::string& port_;
  };
  class Boxes final : public Prompts {
   public:
    Boxes(DeviceBoard& board, const std::string& port) : board_(board), port_(port) {}
    void MessageBox(const std::u16string& text, Icon icon) override;
    bool AskYesNo(const std::u16string&) override { return false; }
    void Beep(int, int) override {}
    std::string ChooseFile(const FileChoice&) override { return {}; }

   private:
    DeviceBoard& board_;
    const std::string& port_;
  };
  DeviceBoard& board_;
  const std::string port_;
  std::string kept_;
  LineBuffer outBuffer_, errBuffer_;
  std::ostream out_, err_;
  std::ostream discard_{nullptr};  // takes and drops everything (--quiet)
  Lines lines_;
  Boxes boxes_;
  DeviceOutput output_;
};

}  // namespace zentorctl
